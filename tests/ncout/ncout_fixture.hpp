/*
 * Builds the writer's input in memory and on disk, runs the writer, and reads the result back. A
 * test describes records as FieldRec values; make_var turns them into a Variable and writes the
 * scratch file that the Variable names. NcWriteTest holds the lists and passes them to
 * write_netcdf inside a temporary working directory, so the relative file names resolve there.
 * NcRead then opens the output for the checks.
 */
#pragma once
// Helpers for the writer tests: scratch files written with the record
// library, small coordinate and variable records, and read-back of the
// output through the netCDF C API.
#include <gtest/gtest.h>
#include <netcdf.h>

#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "krynd_builder.hpp"
#include "model/run_context.hpp"
#include "driver/netcdf_output.hpp"
#include "recio/record_io.hpp"
#include "test_support.hpp"

namespace kry::test {

// One record: the label fields and its values. Tests fill it by position, so the order of the
// members matters. Nothing here checks that v holds ilg * ilat values.
struct FieldRec {
    std::string kind = "GRID";
    int32_t step = 0;
    std::string name = "  ST";
    int32_t level = 1;
    int32_t ilg = 0, ilat = 0;
    std::vector<double> v;

    Label label() const { return make_label(kind, step, name, level, ilg, ilat); }
};

// Writes the records unpacked (64-bit values), so they read back exactly.
inline void write_scratch(const std::string& path, const std::vector<FieldRec>& recs) {
    std::vector<KryndField> fields;
    for (const auto& r : recs) fields.push_back({r.label(), r.v});
    write_krynd_fields(path, fields);
}

// Uses the same text for both names. The copy into nc_name and the count in nval must come before
// the moves, which leave their sources unspecified. Level codes, steps and coefficients are left
// for the caller.
inline Coord make_coord(int id, std::string name, std::vector<double> vals) {
    Coord c;
    c.id = id;
    c.nc_name = name;
    c.name = std::move(name);
    c.nval = static_cast<int>(vals.size());
    c.val = std::move(vals);
    return c;
}

// A variable over the given records, with its scratch file written.
inline Variable make_var(const std::string& file, const std::vector<FieldRec>& recs,
                         std::string nc_name, int x_id, int y_id, int z_id, int t_id) {
    // Kind, name and sizes come from the first record, so recs must not be empty and its records
    // should agree. The caller sets nzdim and ntdim where a test needs them.
    Variable v;
    v.kind = record_kind(recs.front().label());
    v.name = recs.front().name;
    // A zonal record has no longitudes: its first size counts latitudes, so it goes to nydim and
    // nxdim becomes 0.
    v.nxdim = v.kind == RecordKind::zonal ? 0 : recs.front().ilg;
    v.nydim = v.kind == RecordKind::zonal ? recs.front().ilg : recs.front().ilat;
    v.file_name = file;
    v.x_id = x_id;
    v.y_id = y_id;
    v.z_id = z_id;
    v.t_id = t_id;
    v.nrec = static_cast<int>(recs.size());
    for (const auto& r : recs) v.labels.push_back(r.label());
    v.nc_name = std::move(nc_name);
    write_scratch(file, recs);
    return v;
}

inline TextRecord make_text_rec(std::string name, std::string nc_name, std::vector<std::string> lines) {
    TextRecord c;
    c.name = std::move(name);
    c.nc_name = std::move(nc_name);
    // The count has to be taken before the lines are moved away in the next statement.
    c.lines = static_cast<int>(lines.size());
    c.text = std::move(lines);
    return c;
}

// Counts up by one from start: ramp(4, 200) gives 200, 201, 202, 203. Whole numbers of this size
// are exact in float too, so tests can compare them after a round trip.
inline std::vector<double> ramp(std::size_t n, double start) {
    std::vector<double> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = start + static_cast<double>(i);
    return v;
}

// Read-only view of a netCDF file.
class NcRead {
public:
    // A failed open is recorded as a test failure but doesn't stop the test; the later calls then
    // work on an invalid id and fail as well.
    explicit NcRead(const std::string& path) { EXPECT_EQ(nc_open(path.c_str(), NC_NOWRITE, &id_), NC_NOERR); }
    ~NcRead() { nc_close(id_); }
    // Copying is ruled out because two objects would close the same netCDF id.
    NcRead(const NcRead&) = delete;
    NcRead& operator=(const NcRead&) = delete;

    int id() const { return id_; }
    int var(const std::string& name) const {
        // Missing variables are reported as -2 because -1 is NC_GLOBAL. With -1, an attribute
        // lookup on a missing variable would quietly read the attributes of the file.
        int v = -2;
        return nc_inq_varid(id_, name.c_str(), &v) == NC_NOERR ? v : -2;
    }
    bool has_var(const std::string& name) const { return var(name) != -2; }
    bool has_dim(const std::string& name) const {
        int d;
        return nc_inq_dimid(id_, name.c_str(), &d) == NC_NOERR;
    }
    std::vector<std::string> dim_names() const {
        int n = 0;
        nc_inq_ndims(id_, &n);
        std::vector<std::string> v;
        for (int d = 0; d < n; ++d) v.push_back(dim_name(d));
        return v;
    }
    std::string dim_name(int d) const {
        char name[NC_MAX_NAME + 1] = {};
        nc_inq_dimname(id_, d, name);
        return name;
    }
    std::size_t dim_len(const std::string& name) const {
        int d = -1;
        std::size_t len = 0;
        EXPECT_EQ(nc_inq_dimid(id_, name.c_str(), &d), NC_NOERR) << name;
        nc_inq_dimlen(id_, d, &len);
        return len;
    }
    std::string unlimited() const {
        int d = -1;
        nc_inq_unlimdim(id_, &d);
        // The library sets the id to -1 when the file has no unlimited dimension, and that becomes
        // an empty string here.
        return d < 0 ? "" : dim_name(d);
    }
    std::vector<std::string> var_dims(const std::string& name) const {
        int nd = 0;
        int dims[NC_MAX_VAR_DIMS];
        nc_inq_varndims(id_, var(name), &nd);
        nc_inq_vardimid(id_, var(name), dims);
        std::vector<std::string> v;
        for (int i = 0; i < nd; ++i) v.push_back(dim_name(dims[i]));
        return v;
    }
    nc_type var_type(const std::string& name) const {
        nc_type t = NC_NAT;
        nc_inq_vartype(id_, var(name), &t);
        return t;
    }
    std::vector<std::string> var_names() const {
        int n = 0;
        nc_inq_nvars(id_, &n);
        std::vector<std::string> v;
        for (int i = 0; i < n; ++i) {
            char name[NC_MAX_NAME + 1] = {};
            nc_inq_varname(id_, i, name);
            v.push_back(name);
        }
        return v;
    }
    std::size_t var_size(const std::string& name) const {
        // The product of the dimension lengths: time 3, Z 2, lat 3 and lon 4 give 72. A scalar has
        // no dimensions and keeps the 1.
        std::size_t n = 1;
        for (const auto& d : var_dims(name)) n *= dim_len(d);
        return n;
    }
    template <class T>
    std::vector<T> get(const std::string& name) const {
        // T selects the type to read into, not the stored type: netCDF converts between numeric
        // types, so a float variable can be read as double. Text needs T = char.
        std::vector<T> v(var_size(name));
        if constexpr (std::is_same_v<T, double>)
            EXPECT_EQ(nc_get_var_double(id_, var(name), v.data()), NC_NOERR);
        else if constexpr (std::is_same_v<T, float>)
            EXPECT_EQ(nc_get_var_float(id_, var(name), v.data()), NC_NOERR);
        else
            EXPECT_EQ(nc_get_var_text(id_, var(name), v.data()), NC_NOERR);
        return v;
    }
    // Attribute of a variable ("" for the file); "<none>" when absent.
    std::string att_text(const std::string& var_name, const std::string& att) const {
        int v = var_name.empty() ? NC_GLOBAL : var(var_name);
        std::size_t len = 0;
        if (nc_inq_attlen(id_, v, att.c_str(), &len) != NC_NOERR) return "<none>";
        std::string s(len, '\0');
        nc_get_att_text(id_, v, att.c_str(), s.data());
        return s;
    }
    std::vector<float> att_float(const std::string& var_name, const std::string& att) const {
        std::size_t len = 0;
        if (nc_inq_attlen(id_, var(var_name), att.c_str(), &len) != NC_NOERR) return {};
        std::vector<float> v(len);
        nc_get_att_float(id_, var(var_name), att.c_str(), v.data());
        return v;
    }
    int format() const {
        int f = 0;
        nc_inq_format(id_, &f);
        return f;
    }

private:
    int id_ = -1;
};

// A run of write_netcdf in a fresh directory. Tests fill the context through
// `setup` and the lists through the members.
class NcWriteTest : public ::testing::Test {
protected:
    // dir must be declared before cd, which is built from its path. Destruction runs the other way
    // round, so cd goes before the directory object does.
    TempDir dir;
    ChangeDir cd{dir.path()};
    std::vector<Variable> vars;
    std::vector<TextRecord> char_recs;
    // Not derived from char_recs: a test that adds text records has to set this count as well.
    int ncrecs = 0;
    CoordTables coords;

    RunResult write(const std::function<void(RunContext&)>& setup = {}) {
        return run_with([&](RunContext& ctx) {
            ctx.opt.files.kryfile = "in.kry";
            ctx.opt.files.outfile = "out.nc";
            ctx.coords = coords;
            // Runs after the defaults, so a test can override the file names or coordinates too.
            // The check is needed because calling an empty std::function throws.
            if (setup) setup(ctx);
            write_netcdf(ctx, vars, char_recs, ncrecs);
        });
    }
};

}  // namespace kry::test
