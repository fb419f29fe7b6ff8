#include "ncout/write_data.hpp"

#include "ncout/nc_write.hpp"
#include "ncout/record_placement.hpp"
#include "ncout/variable_fields.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <unordered_map>

#include "core/run_end.hpp"
#include "core/termination.hpp"
#include "core/text.hpp"
#include "recio/packing.hpp"
#include "recio/open_or_end.hpp"
#include "recio/record_io.hpp"

namespace kry {

namespace {

// The record in `buf` as 32-bit floats into `f`, as unpack_field_float
// gives them; `unpacked`, when not empty, holds them already (all nwds of
// them).
void unpack_into(Out& out, std::span<float> f, const FieldBuffer& buf, std::span<const float> unpacked) {
    if (unpacked.empty() || f.size() < unpacked.size()) {
        unpack_field_float(out, f, buf);
        return;
    }
    std::copy(unpacked.begin(), unpacked.end(), f.begin());
    std::fill(f.begin() + static_cast<std::ptrdiff_t>(unpacked.size()), f.end(), 0.0f);
}

// The record in `buf` as 32-bit floats into `f`; a GRID record reversed
// along y on request, and cut to its first `keep` columns when its axis
// leaves out the repeated last one (`f` then holds keep values a row).
void place_values(Out& out, const FieldBuffer& buf, std::span<const float> unpacked, std::span<float> f,
                  bool invert_rows, std::size_t nx, std::vector<float>& rows, std::size_t keep) {
    if ((!invert_rows && keep >= nx) || nx == 0) {
        unpack_into(out, f, buf, unpacked);
        return;
    }
    keep = std::min(keep, nx);
    const std::size_t ny = f.size() / keep;
    rows.resize(keep == nx ? f.size() : ny * nx);
    unpack_into(out, rows, buf, unpacked);
    for (std::size_t j = 0; j < ny; ++j)
        std::copy_n(rows.begin() + static_cast<std::ptrdiff_t>(j * nx), keep,
                    f.begin() + static_cast<std::ptrdiff_t>((invert_rows ? ny - 1 - j : j) * keep));
    if (keep == nx)
        for (std::size_t i = ny * nx; i < f.size(); ++i) f[i] = rows[i];
}

// The columns of a GRID record of `ilg` values a row that its longitude
// axis keeps: all, or all but the last where the axis leaves out a
// repeated cyclic column.
std::size_t kept_columns(const CoordTables& coords, const Variable& var, int32_t kind, std::size_t ilg) {
    const Coord* x = kind == kind_grid ? table_entry(coords.x, var.x_id) : nullptr;
    return x && x->nval > 0 ? std::min(ilg, static_cast<std::size_t>(x->nval)) : ilg;
}

// All the values of the record in `buf`, as 64-bit values.
void unpack_all(Out& out, DataWork& work) {
    work.g.resize(static_cast<std::size_t>(checked_record_size(out, work.buf.label).nwds));
    unpack_field(out, work.g, work.buf);
}

// Model output stores the levels of one time step one after another, and in
// the netCDF variable they follow each other too. Records that continue the
// pending block along the level dimension join it, and the block goes out
// in one call: far fewer and larger writes than one call per record, each
// of which has the library read and rewrite whole I/O blocks around it.
class SlabWriter {
public:
    // Blocks are kept below this many values (64 MB of floats).
    static constexpr std::size_t max_values = std::size_t{16} << 20;

    SlabWriter(NcFile& nc, int varid, std::string what, std::vector<float>& values)
        : nc_(nc), varid_(varid), what_(std::move(what)), values_(values), lengths_(fixed_lengths(nc, varid)) {}

    // Room for the values of one record placed at start/count; `along` is
    // the dimension along which records may be joined (none: -1).
    std::span<float> place(const std::vector<std::size_t>& start, const std::vector<std::size_t>& count,
                           int along) {
        // A record whose label claims more points than the variable's axes
        // hold (a record without values may claim any number) is refused as
        // the library would refuse its write, before room for it is made.
        if (const int status = outside_axes(start, count); status != NC_NOERR) {
            flush();
            nc_.check(status, what_);
        }
        std::size_t n = 1;
        for (std::size_t c : count) n *= c;
        if (!joins(start, count, along) || used_ + n > max_values) {
            flush();
            start_ = start;
            count_ = count;
        } else {
            count_[static_cast<std::size_t>(along)] += count[static_cast<std::size_t>(along)];
        }
        const std::size_t at = used_;
        used_ += n;
        // The area only grows: growing it zero-fills, and every value placed
        // is overwritten anyway, so it is not cleared between blocks.
        if (values_.size() < used_) values_.resize(used_);
        return std::span<float>(values_).subspan(at, n);
    }

    void flush() {
        if (start_.empty()) return;
        nc_.put_vara_float(varid_, start_.data(), count_.data(), values_.data(), what_);
        start_.clear();
        count_.clear();
        used_ = 0;
    }

private:
    // The length of each dimension of the variable; the unlimited one has none.
    static std::vector<std::size_t> fixed_lengths(NcFile& nc, int varid) {
        int ndims = 0;
        nc.check(nc_inq_varndims(nc.id(), varid, &ndims), "nf_inq_varndims");
        std::vector<int> dims(static_cast<std::size_t>(std::max(ndims, 0)));
        if (!dims.empty()) nc.check(nc_inq_vardimid(nc.id(), varid, dims.data()), "nf_inq_vardimid");
        const int unlimited = nc.inq_unlimdim();
        std::vector<std::size_t> lengths;
        for (int d : dims) lengths.push_back(d == unlimited ? SIZE_MAX : nc.inq_dimlen(d));
        return lengths;
    }

    // The library's status for a write at start/count: a start beyond an
    // axis, or a count that runs past its end.
    int outside_axes(const std::vector<std::size_t>& start, const std::vector<std::size_t>& count) const {
        for (std::size_t i = 0; i < start.size() && i < lengths_.size(); ++i)
            if (start[i] > lengths_[i]) return NC_EINVALCOORDS;
        for (std::size_t i = 0; i < count.size() && i < lengths_.size(); ++i)
            if (count[i] > lengths_[i] - std::min(start[i], lengths_[i])) return NC_EEDGE;
        return NC_NOERR;
    }

    bool joins(const std::vector<std::size_t>& start, const std::vector<std::size_t>& count, int along) const {
        if (along < 0 || start_.empty() || start.size() != start_.size()) return false;
        const auto a = static_cast<std::size_t>(along);
        for (std::size_t i = 0; i < start.size(); ++i) {
            if (i == a) continue;
            if (start[i] != start_[i] || count[i] != count_[i]) return false;
        }
        return start[a] == start_[a] + count_[a];
    }

    NcFile& nc_;
    int varid_;
    std::string what_;
    std::vector<float>& values_;
    std::size_t used_ = 0;  // values of the pending block at the front of values_
    std::vector<std::size_t> start_, count_;
    std::vector<std::size_t> lengths_;
};

// Messages and endings shared by the two writers.
class Placement {
public:
    Placement(RunContext& ctx, const Variable& var, std::string_view xit_name)
        : ctx_(ctx), var_(var), xit_name_(xit_name) {}

    [[noreturn]] void fail(int code) { terminate_run(ctx_.out, xit_name_, code); }

    void print_steps() {
        if (const Coord* t = table_entry(ctx_.coords.t, var_.t_id); t && t->steps)
            ctx_.out.say("tcoord%ibuf2: ", fmt::format("{}", fmt::join(*t->steps, " ")));
    }
    void print_levels() {
        if (const Coord* z = table_entry(ctx_.coords.z, var_.z_id); z && z->level_codes)
            ctx_.out.say("zcoord%ibuf4: ", fmt::format("{}", fmt::join(*z->level_codes, " ")));
    }
    void print_label(const Label& ib) { ctx_.out.say(label_line(ib, LabelLayout::unplaced)); }

private:
    RunContext& ctx_;
    const Variable& var_;
    std::string_view xit_name_;
};

// A variable's record positions on its time and level axes, looked up by
// hash: searching a long time axis from its start for every record would
// make the data pass quadratic in the number of steps. The first entry of
// a value wins, as in a search from the start.
class AxisPositions {
public:
    AxisPositions(const CoordTables& coords, const Variable& var) {
        if (const Coord* t = table_entry(coords.t, var.t_id); t && t->steps) index(*t->steps, t_);
        if (const Coord* z = table_entry(coords.z, var.z_id); z && z->level_codes) index(*z->level_codes, z_);
    }
    int time(int32_t step) const { return find(t_, step); }
    int level(int32_t level) const { return find(z_, level); }

private:
    template <class T>
    static void index(const std::vector<T>& values, std::unordered_map<int64_t, int>& map) {
        map.reserve(values.size());
        for (std::size_t j = 0; j < values.size(); ++j) map.emplace(static_cast<int64_t>(values[j]), static_cast<int>(j + 1));
    }
    static int find(const std::unordered_map<int64_t, int>& map, int64_t value) {
        auto it = map.find(value);
        return it == map.end() ? 0 : it->second;
    }
    std::unordered_map<int64_t, int> t_, z_;
};

}  // namespace

bool is_ensemble_member(const RunOptions& opt, const Variable& var) {
    return opt.ensemble > 0 && opt.add_ensemble && var.ens_member > 0 && var.kind == RecordKind::grid;
}

void write_variable_data(RunContext& ctx, NcFile& nc, const Variable& var, std::size_t var_index,
                  const DataRecords& data, DataWork& work) {
    Out& out = ctx.out;
    Placement p(ctx, var, "NC_WRITE_VAR");
    const std::string_view name = trim_right(var.name);
    const std::string_view superlab = trim_right(var.superlab);
    const int varid = nc_varid(var.nc_vid);
    const bool with_data = data.ndata() > 0 && ctx.opt.add_data_rec;
    VariableAxes axes;
    axes.ndims = var.nc_ndims;
    axes.level = var.z_id > 0;
    axes.time = var.t_id > 0;
    axes.series_time_first = axes.time && var.t_id == record_time_coord(ctx.opt, ctx.coords);

    auto report = [&](const RecordPlace& place, const Label& ib) {
        switch (place.failure) {
        case PlaceFailure::ndims:
            out.say("nc_write_var: ndims = ", var.nc_ndims, " is out of range for ", name, " ", superlab);
            break;
        case PlaceFailure::level:
        case PlaceFailure::level_listed:
            out.say("nc_write_var: level ", ib[L_LEVEL], " is out of range for ", name);
            if (place.failure == PlaceFailure::level_listed) p.print_levels();
            break;
        case PlaceFailure::time:
            out.say("nc_write_var: time ", ib[L_STEP], " is out of range for ", name);
            p.print_steps();
            break;
        case PlaceFailure::level_or_time:
            out.say("nc_write_var: level ", ib[L_LEVEL], " or time ", ib[L_STEP], " is out of range for ",
                    name);
            p.print_levels();
            p.print_steps();
            break;
        case PlaceFailure::disposition_with_ids:
            out.say("nc_write_var: Disposition unknown for ", name, " ", superlab, "  z_id=", var.z_id,
                    "  t_id=", var.t_id);
            p.print_label(ib);
            break;
        case PlaceFailure::disposition:
        case PlaceFailure::none:
            out.say("nc_write_var: Disposition unknown for ", name, " ", superlab);
            p.print_label(ib);
            break;
        }
        p.fail(place.code);
    };

    VariableFields fields(out, var, work.input);
    SlabWriter slab(nc, varid, fmt::format("nf_put_vara_real: {}", trim_right(var.nc_name)), work.f);
    const AxisPositions positions(ctx.coords, var);
    int rec = 0;
    while (fields.next(work.buf)) {
        const Label& ib = work.buf.label;
        const int tidx = positions.time(ib[L_STEP]);
        const int zidx = positions.level(ib[L_LEVEL]);
        const int32_t kind = ib[L_KIND];
        const std::size_t ilg = static_cast<std::size_t>(std::max(ib[L_ILG], 0));
        const std::size_t ilat = static_cast<std::size_t>(std::max(ib[L_ILAT], 0));
        const int k = data.first.size() > var_index ? data.first[var_index] + rec : -1;
        ++rec;

        if (kind == kind_data && with_data) {
            const int64_t nvals = static_cast<int64_t>(ib[L_ILG]) * ib[L_ILAT];
            int64_t len = (k >= 0 && k < data.ndata()) ? data.datalen[static_cast<std::size_t>(k)] : 0;
            if (k < 0 || k >= data.ndata() || nvals != len) {
                out.say(trim_right(kind_name(var.kind)), " ", name, " record length out of range. datalen=",
                        len, " ibuf(5)*ibuf(6)=", nvals);
                continue;
            }
            std::size_t start[1] = {0};
            std::size_t count[1] = {static_cast<std::size_t>(len)};
            slab.flush();
            unpack_all(out, work);
            nc.put_vara_double(data.datarec_id[static_cast<std::size_t>(k)], start, count,
                               work.g.data(), "nf_put_vara_double: DATA");
            continue;
        }

        if (kind == kind_zonl && var.zonltype == 1) {
            // A cross-section: one record holds every level.
            if (tidx <= 0) report(RecordPlace{{}, {}, -1, PlaceFailure::time, -6}, ib);
            const std::size_t nz = static_cast<std::size_t>(std::max(var.nzdim, 0));
            unpack_all(out, work);
            if (work.g.size() < nz * ilg) {
                out.say("nc_write_var: record of ", name, " holds fewer than ", var.nzdim, " levels");
                p.fail(-10);
            }
            slab.flush();
            std::vector<float> f(nz * ilg);
            std::transform(work.g.begin(), work.g.begin() + static_cast<std::ptrdiff_t>(f.size()), f.begin(),
                           [](double v) { return static_cast<float>(v); });
            for (std::size_t j = 0; j < nz; ++j) {
                std::size_t st[3] = {static_cast<std::size_t>(tidx - 1), j, 0};
                std::size_t ct[3] = {1, 1, ilg};
                nc.put_vara_float(varid, st, ct, f.data() + j * ilg, "nf_put_vara_real: ZONL");
            }
            continue;
        }

        const std::size_t keep = kept_columns(ctx.coords, var, kind, ilg);
        const RecordPlace place = place_record(kind, axes, tidx, zidx, keep, ilat);
        if (!place.placed()) report(place, ib);
        place_values(out, work.buf, fields.unpacked(), slab.place(place.start, place.count, place.along),
                     kind == kind_grid && ctx.opt.invert_ycoord, ilg, work.rows, keep);
    }
    slab.flush();
}

void write_ensemble_data(RunContext& ctx, NcFile& nc, const std::vector<Variable>& vars, DataWork& work) {
    Out& out = ctx.out;
    if (ctx.opt.ensemble <= 0) {
        out.say("nc_write_ens: Attempting to write an ensemble but the ensemble dimension is not "
                "defined.");
        terminate_run(out, "NC_WRITE_ENS", -1);
    }
    for (const Variable& var : vars) {
        if (!is_ensemble_member(ctx.opt, var) || var.nc_vid <= 0) continue;
        Placement p(ctx, var, "NC_WRITE_ENS");
        const int nd = var.nc_ndims;
        if (nd < 3 || nd > 5) {
            out.say("nc_write_ens: Number of coordinate dimensions on ", trim_right(var.name),
                    " is out of range.");
            out.say("ndims = ", nd);
            p.fail(-2);
        }
        VariableAxes axes;
        axes.ndims = nd;
        axes.level = var.z_id > 0;
        axes.time = var.t_id > 0;
        axes.member = var.ens_member;

        auto report = [&](const RecordPlace& place, const Label& ib) {
            switch (place.failure) {
            case PlaceFailure::level:
                out.say("level ", ib[L_LEVEL], " is out of range for ", var.name);
                break;
            case PlaceFailure::time:
                out.say("time ", ib[L_STEP], " is out of range for ", var.name);
                p.print_steps();
                break;
            case PlaceFailure::level_or_time:
                out.say("level ", ib[L_LEVEL], " or time ", ib[L_STEP], " is out of range for ", var.name);
                p.print_levels();
                p.print_steps();
                break;
            default:
                out.say("Disposition unknown for ", trim_right(var.name), "   kind=GRID z_id=", var.z_id,
                        " t_id=", var.t_id);
                p.print_label(ib);
                break;
            }
            p.fail(place.code);
        };

        VariableFields fields(out, var, work.input);
        SlabWriter slab(nc, nc_varid(var.nc_vid), fmt::format("nf_put_vara_real: {}", trim_right(var.nc_name)),
                        work.f);
        const AxisPositions positions(ctx.coords, var);
        while (fields.next(work.buf)) {
            const Label& ib = work.buf.label;
            if (ib[L_KIND] != kind_grid) continue;
            const std::size_t ilg = static_cast<std::size_t>(std::max(ib[L_ILG], 0));
            const std::size_t ilat = static_cast<std::size_t>(std::max(ib[L_ILAT], 0));
            const std::size_t keep = kept_columns(ctx.coords, var, kind_grid, ilg);
            const RecordPlace place = place_record(kind_grid, axes, positions.time(ib[L_STEP]),
                                                   positions.level(ib[L_LEVEL]), keep, ilat);
            if (!place.placed()) report(place, ib);
            place_values(out, work.buf, fields.unpacked(), slab.place(place.start, place.count, place.along),
                         ctx.opt.invert_ycoord, ilg, work.rows, keep);
        }
        slab.flush();
    }
}

}  // namespace kry
