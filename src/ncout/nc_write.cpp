/*
 * Writes a run's variables to a netCDF file in one pass of definitions followed by one pass of
 * values, with write_netcdf as the driver. Axis ids travel from the defining to the writing
 * helpers in CoordIds, by position in the coordinate tables, while each data variable carries its
 * own id in nc_vid. The statistics are computed while the file is still being defined, because
 * some of them become attributes. The record coordinate is written after the data, since the data
 * decide how many records the file has. An OutputGuard owns the file from its creation, so a run
 * that ends early does not leave a partial file looking complete.
 */
#include "ncout/nc_write.hpp"
#include "scan/listings.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "core/run_end.hpp"
#include "core/termination.hpp"
#include "core/text.hpp"
#include "ncout/attributes.hpp"
#include "ncout/cf_layout.hpp"
#include "ncout/cf_output.hpp"
#include "ncout/cf_time.hpp"
#include "ncout/field_stats.hpp"
#include "ncout/forecast_out.hpp"
#include "ncout/history.hpp"
#include "ncout/licence.hpp"
#include "ncout/nc4_storage.hpp"
#include "ncout/nc_file.hpp"
#include "ncout/output_guard.hpp"
#include "ncout/text_data.hpp"
#include "ncout/write_data.hpp"

namespace kry {

namespace {

// Dimension and variable ids of the coordinates, by axis and position, and
// of the ensemble dimension. Variable ids are library ids (-1 = none).
struct CoordIds {
    // Element i of each filled list belongs to element i of the matching coordinate table, whose
    // id is i + 1. The time variables are defined elsewhere for forecast data, so tvar stays empty
    // there.
    std::vector<int> xdim, ydim, zdim, tdim;
    std::vector<int> xvar, yvar, zvar, tvar, avar, bvar;
    // Set only when opt.ensemble is positive and add_ensemble is on.
    int ens_dim = -1;
    int tcoord_unlim = 0;  // 1-based; 0 = no record dimension
    ForecastIds forecast;
    CfIds cf;  // what "-CF" adds
    // The values are matched by position, so their order must follow CfAxisIds. Call this after
    // define_coord_vars, which fills the variable lists.
    CfAxisIds cf_axes() const { return {xdim, ydim, tdim, xvar, yvar, zvar, tvar, avar, bvar, tcoord_unlim}; }
};

bool forecast_mode(const RunContext& ctx) { return ctx.opt.forecast.chfp_forecast; }

// Runs before rename_variables, so the netCDF names shown here do not yet include the user's
// renames.
void list_variables(RunContext& ctx, const std::vector<Variable>& vars,
                    const std::vector<TextRecord>& char_recs, int ncrecs) {
    Out& out = ctx.out;
    for (std::size_t i = 0; i < vars.size(); ++i) {
        const Variable& v = vars[i];
        out.line(fmt::format("{:>4} {:<4} {:<4}{:>6}{:>6}{:>6}{:>6}{:>6}{:>6}{:>6}", i + 1, kind_name(v.kind),
                             v.name, v.nxdim, v.nydim, v.nzdim, v.ntdim, v.z_id, v.t_id, v.nrec));
    }
    // ncrecs is checked against the size of the list as well, so a count larger than the list does
    // not read past its end.
    for (int k = 0; k < ncrecs && static_cast<std::size_t>(k) < char_recs.size(); ++k) {
        list_text_record(out, char_recs[static_cast<std::size_t>(k)]);
    }
    for (std::size_t i = 0; i < vars.size(); ++i)
        out.say("i, var(i)%name, var(i)%nc_name, var(i)%file_name : ", i + 1, vars[i].name, " ",
                vars[i].nc_name, " ", vars[i].file_name);
}

// The single-axis name, then a user rename by coordinate name.
void settle_coord_name(RunContext& ctx, Coord& c, const char* single_name, bool allow_rename) {
    // The order sets the priority: the single-axis name replaces the table's name, and a user
    // rename applied afterwards replaces both.
    if (single_name) c.nc_name = single_name;
    if (!allow_rename) return;
    for (const MetadataEntry& e : ctx.usr.entries) {
        // A coordinate with a blank name matches no entry, so an entry with a blank vname cannot
        // rename it.
        if (trim(c.name).empty() || trim(e.vname) != trim(c.name)) continue;
        if (!trim(e.new_vname).empty()) c.nc_name = std::string(trim(e.new_vname));
        // The first matching entry ends the search even when it gives no new name.
        break;
    }
}

// Defines the dimensions of one coordinate table; `axis` names it in the
// messages. `unlim` (1-based) marks the record coordinate.
std::vector<int> define_axis_dims(RunContext& ctx, NcFile& nc, std::vector<Coord>& table,
                                  std::string_view axis, const char* single_name,
                                  bool allow_rename, int unlim = 0) {
    Out& out = ctx.out;
    std::vector<int> dims;
    for (std::size_t i = 0; i < table.size(); ++i) {
        Coord& c = table[i];
        const int k = static_cast<int>(i + 1);
        settle_coord_name(ctx, c, single_name, allow_rename);
        if (ctx.opt.verbose > 0) out.say(axis, "coord ", k, " name=", c.name, "  nval=", c.nval);
        // k starts at 1, so the default unlim of 0 matches no entry. A negative nval is raised to
        // 0 before the cast, which would otherwise turn it into a huge length.
        const std::size_t len = k == unlim ? NC_UNLIMITED : static_cast<std::size_t>(std::max(c.nval, 0));
        int dim = nc.def_dim(trim(c.nc_name), len, fmt::format("nf_def_dim...{}coord", axis));
        dims.push_back(dim);
        // Ids must equal positions: dim_of finds a variable's dimension at index id - 1, so a
        // table out of step would attach variables to the wrong axis. The run stops instead.
        if (c.id != k) {
            if (axis == "y")
                out.say("***ERROR*** nyid(k).ne.k: ", dim, k);
            else
                out.say("***ERROR*** ", axis, "coord(k)%id .ne. k: ", c.id, k);
            stop_run();
        }
    }
    return dims;
}

// define_dimensions and define_coord_vars both make this check before they handle the vertical
// table.
[[noreturn]] void too_many_levels(Out& out) {
    out.say("nc_write: Using CHFP/SHFP forecast data but there is more than 1 vertical dimension.");
    terminate_run(out, "NC_WRITE", -1);
}

// Axes are defined in the order x, y, z, t, then the ensemble, bounds and forecast dimensions. The
// time table is converted and its record coordinate chosen on the way, so the later definitions
// see the final state.
void define_dimensions(RunContext& ctx, NcFile& nc, CoordIds& ids) {
    auto& co = ctx.coords;
    const auto& opt = ctx.opt;
    const bool fc = forecast_mode(ctx);
    const bool any_hgrid = opt.assume_atm_hgrid || opt.assume_ocn_hgrid;
    // A lone x axis is called "X" unless an atmosphere or ocean grid is assumed, in which case it
    // keeps its table name. A user rename can still replace either; y works the same way.
    ids.xdim = define_axis_dims(ctx, nc, co.x, "x", co.x.size() == 1 && !any_hgrid ? "X" : nullptr, true);
    ids.ydim = define_axis_dims(ctx, nc, co.y, "y", co.y.size() == 1 && !any_hgrid ? "Y" : nullptr, true);
    // This comes before the definitions because every entry of the table would otherwise be given
    // the same name, "level".
    if (fc && co.z.size() > 1) too_many_levels(ctx.out);
    // The one vertical axis of forecast data is always "level".
    ids.zdim = define_axis_dims(ctx, nc, co.z, "z", fc ? "level" : co.z.size() == 1 ? "Z" : nullptr, !fc);
    // The conversion changes values and units in the table itself, so it has to precede
    // define_coord_vars, which passes those entries on for their attributes.
    convert_time_coords(ctx);
    ids.tcoord_unlim = record_time_coord(opt, co);
    ids.tdim = define_axis_dims(ctx, nc, co.t, "t", nullptr, true, ids.tcoord_unlim);
    if (opt.ensemble > 0 && opt.add_ensemble) {
        if (opt.verbose > 5) ctx.out.say("Adding ensemble dimension. ensemble=", opt.ensemble);
        ids.ens_dim = nc.def_dim("ensemble", static_cast<std::size_t>(opt.ensemble), "nf_def_dim...ensemble");
    }
    // The bounds dimension is passed to define_forecast_dims on the next line, so it must exist
    // first.
    if (opt.cf_compliant) ids.cf.nv_dim = define_cf_bounds_dim(nc);
    if (fc) define_forecast_dims(nc, ids.forecast, ids.cf.nv_dim);
}

// One coordinate variable per entry, each with its attributes.
std::vector<int> define_axis_vars(RunContext& ctx, NcFile& nc, std::vector<Coord>& table,
                                  const std::vector<int>& dims, nc_type type) {
    std::vector<int> vids;
    for (std::size_t i = 0; i < table.size(); ++i) {
        Coord& c = table[i];
        std::string name(trim(c.nc_name));
        int vid = nc.def_var(name, type, {dims[i]}, "nf_def_var: " + name);
        // The table keeps the id in its stored form, which nc_varid turns back, while the returned
        // list keeps the plain library id that CoordIds holds.
        c.nc_vid = stored_vid(vid);
        add_variable_attributes(ctx, nc, vid, Variable{}, c, meta_coord_var);
        vids.push_back(vid);
    }
    return vids;
}

// Needs the dimension ids from define_dimensions, matched to the tables by index. Forecast data
// get float axes instead of double ones, and their time variables come from define_forecast_vars.
void define_coord_vars(RunContext& ctx, NcFile& nc, CoordIds& ids) {
    auto& co = ctx.coords;
    const bool fc = forecast_mode(ctx);
    const nc_type htype = fc ? NC_FLOAT : NC_DOUBLE;
    ids.xvar = define_axis_vars(ctx, nc, co.x, ids.xdim, htype);
    ids.yvar = define_axis_vars(ctx, nc, co.y, ids.ydim, htype);
    if (fc && co.z.size() > 1) too_many_levels(ctx.out);
    ids.zvar = define_axis_vars(ctx, nc, co.z, ids.zdim, htype);
    if (!fc) {
        for (std::size_t i = 0; i < co.z.size(); ++i) {
            const Coord& z = co.z[i];
            // For an axis named "lev" the attribute reads "p(i,j,k,n) = A_lev(k) +
            // B_lev(k)*ps(i,j,n)", which names the two variables defined further down.
            if (!ctx.opt.add_abz || !z.a) continue;
            std::string n(trim(z.nc_name));
            nc.put_att_text(ids.zvar[i], "use_AB",
                            fmt::format("p(i,j,k,n) = A_{}(k) + B_{}(k)*ps(i,j,n)", n, n));
        }
        ids.tvar = define_axis_vars(ctx, nc, co.t, ids.tdim, NC_DOUBLE);
    }
    // Both lists are sized before the early return, so they match the vertical table even when no
    // coefficients are written. -1 marks an axis without the variable.
    ids.avar.assign(co.z.size(), -1);
    ids.bvar.assign(co.z.size(), -1);
    if (!ctx.opt.add_abz) return;
    for (std::size_t i = 0; i < co.z.size(); ++i) {
        const Coord& z = co.z[i];
        std::string n(trim(z.nc_name));
        if (z.a) ids.avar[i] = nc.def_var("A_" + n, NC_FLOAT, {ids.zdim[i]}, "nf_def_var: A_" + n);
        if (z.b) ids.bvar[i] = nc.def_var("B_" + n, NC_FLOAT, {ids.zdim[i]}, "nf_def_var: B_" + n);
    }
}

// Turns a 1-based coordinate id into a dimension id, or -1 when there is none. With dims {4, 5},
// id 2 gives 5, while ids 0 and 3 give -1.
int dim_of(const std::vector<int>& dims, int id) {
    return id > 0 && static_cast<std::size_t>(id) <= dims.size() ? dims[static_cast<std::size_t>(id - 1)] : -1;
}

// Dimensions of one data variable, slowest first; empty when it cannot be
// defined.
std::vector<int> data_var_dims(const RunContext& ctx, const Variable& v, const CoordIds& ids) {
    const int x = dim_of(ids.xdim, v.x_id), y = dim_of(ids.ydim, v.y_id);
    const int z = dim_of(ids.zdim, v.z_id);
    const bool member = is_ensemble_member(ctx.opt, v);
    // Members of a forecast ensemble share one variable, so any positive t_id is mapped to the
    // first time dimension rather than to the member's own.
    const int t = (member && forecast_mode(ctx) && v.t_id > 0 && !ids.tdim.empty())
                      ? ids.tdim.front()
                      : dim_of(ids.tdim, v.t_id);
    const bool zax = v.z_id > 0, tax = v.t_id > 0;
    // An id of 0 means the variable has no such axis, and it is left out below. A positive id
    // without a dimension makes the variable undefinable.
    if ((zax && z < 0) || (tax && t < 0)) return {};
    std::vector<int> d;
    // A grid needs both horizontal axes. An ensemble member with time and levels gets (t,
    // ensemble, z, y, x), and a plain field without time gets (z, y, x).
    if (v.kind == RecordKind::grid) {
        if (x < 0 || y < 0) return {};
        if (tax) d.push_back(t);
        if (member) d.push_back(ids.ens_dim);
        if (zax) d.push_back(z);
        d.push_back(y);
        d.push_back(x);
    } else if (v.kind == RecordKind::zonal) {
        // Zonal data have no x axis, so a missing x dimension does not matter here.
        if (y < 0) return {};
        if (tax) d.push_back(t);
        if (zax) d.push_back(z);
        d.push_back(y);
    } else if (v.kind == RecordKind::series) {
        // Time varies fastest, except where it is the record dimension:
        // netCDF needs the unlimited dimension first.
        const bool t_first = tax && zax && v.t_id == ids.tcoord_unlim;
        // With t_id 1 and tcoord_unlim 1 the order is (t, z); with tcoord_unlim 0 it is (z, t).
        if (t_first) d.push_back(t);
        if (zax) d.push_back(z);
        if (tax && !t_first) d.push_back(t);
    }
    // A series with neither axis and a record of any other kind arrive here with an empty list,
    // which define_data_kind reports as not defined.
    return d;
}

// Called before the status of the definition is checked, so the listing also shows a variable that
// the library refused.
void report_data_var(RunContext& ctx, NcFile& nc, std::size_t i, const Variable& v,
                     std::string_view name, int vid, const std::vector<int>& dims) {
    Out& out = ctx.out;
    const int verbose = ctx.opt.verbose;
    if (v.kind == RecordKind::grid && verbose > 0) {
        out.say(i + 1, " ", kind_name(v.kind), " ", v.name, " ", v.nc_name, "  x_id=", v.x_id, "  y_id=", v.y_id,
                "  z_id=", v.z_id, "  t_id=", v.t_id);
        out.say("nc_name=", name, "  fid=", nc.id(), "  vid=", vid, "  ndims=", dims.size(),
                "  dimids: ", fmt::format("{}", fmt::join(dims, " ")));
    } else if ((v.kind == RecordKind::zonal && verbose > 0) || (v.kind == RecordKind::series && verbose > 2)) {
        out.say(i + 1, " ", kind_name(v.kind), " ", v.name, " ", v.nc_name, "  z_id=", v.z_id, "  t_id=", v.t_id);
    }
}

// The name a data variable can be defined under. A blank name is none:
// the variable is named by its record kind and its position in the list, as
// a blank text record is. A name the file already holds (a coordinate such
// as "time" or "lat", or a variable defined before) takes the first free
// two-digit suffix, as variables that share a name do.
std::string definable_name(const NcFile& nc, std::string_view name, RecordKind kind, std::size_t position) {
    // The position is padded to two digits: the third variable gets "03" after its kind and the
    // 120th gets "120".
    if (name.empty()) return nc.unused_var_name(fmt::format("{}{:02}", trim(kind_name(kind)), position));
    return nc.unused_var_name(name);
}

// Defines the data variables of one kind, in list order. `defined` marks
// the variables that define a netCDF variable of their own.
void define_data_kind(RunContext& ctx, NcFile& nc, std::vector<Variable>& vars, RecordKind kind,
                      const CoordIds& ids, std::vector<char>& defined) {
    Out& out = ctx.out;
    for (std::size_t i = 0; i < vars.size(); ++i) {
        Variable& v = vars[i];
        // Other kinds are skipped but still counted, so i stays the position in the whole list.
        // The flags in `defined` and the names made for blank variables depend on that.
        if (v.kind != kind) continue;
        std::vector<int> dims = data_var_dims(ctx, v, ids);
        if (dims.empty()) {
            out.say("nc_write: Not defining variable: ", " ", trim_right(kind_name(v.kind)), " ",
                    trim_right(v.name), " ", trim(v.nc_name));
            continue;
        }
        const bool member = is_ensemble_member(ctx.opt, v);
        std::string name(trim(member ? v.ens_name : v.nc_name));
        if (member) {
            // Members of a field share the variable their first member defined.
            auto first = std::find_if(vars.begin(), vars.begin() + static_cast<std::ptrdiff_t>(i),
                                      [&](const Variable& o) {
                                          // Requiring a positive nc_vid leaves out earlier members
                                          // that could not be defined, so the next definable one
                                          // takes their place as the first.
                                          return is_ensemble_member(ctx.opt, o) && o.nc_vid > 0 &&
                                                 trim(o.ens_name) == name;
                                      });
            // The search covers only the variables before i, so reaching position i means that no
            // earlier member has defined the shared variable.
            if (first != vars.begin() + static_cast<std::ptrdiff_t>(i)) {
                // The ids are copied and `defined` stays 0 for this member, so statistics_pass
                // handles the shared variable once, through its first member.
                v.nc_vid = first->nc_vid;
                v.nc_ndims = first->nc_ndims;
                v.nc_dimids = first->nc_dimids;
                v.nc_name = v.ens_name;
                continue;
            }
        }
        if (std::string settled = definable_name(nc, name, v.kind, i + 1); settled != name) {
            if (member) {
                // The later members find the variable by its name.
                for (std::size_t j = i + 1; j < vars.size(); ++j)
                    if (is_ensemble_member(ctx.opt, vars[j]) && trim(vars[j].ens_name) == name)
                        vars[j].ens_name = settled;
                v.ens_name = settled;
            } else {
                v.nc_name = settled;
            }
            name = settled;
        }
        int vid = 0;
        int status = nc.def_var_status(name, NC_FLOAT, dims, vid);
        report_data_var(ctx, nc, i, v, name, vid, dims);
        // The dimension list is printed before nc.check deals with the failure, so the report
        // shows which definition was refused.
        if (status != NC_NOERR) {
            std::string line = fmt::format("nf_def_var:{}: nc_name={}  fid,vid={:5}{:5}  ndims={:5}  dimids: ",
                                           trim_right(kind_name(v.kind)), name, nc.id(), vid, dims.size());
            for (int d : dims) line += fmt::format("{:5}", d);
            out.say(line);
        }
        nc.check(status, "nf_def_var: " + name);
        v.nc_vid = stored_vid(vid);
        v.nc_ndims = static_cast<int>(dims.size());
        // Clears the slots beyond nc_ndims, so no ids from before remain after the copied ones.
        v.nc_dimids.fill(0);
        std::copy(dims.begin(), dims.end(), v.nc_dimids.begin());
        defined[i] = 1;
        if (v.kind == RecordKind::grid && ctx.opt.verbose > 0)
            out.say("call add_var_att(", nc.id(), ",", vid, "...");
        add_variable_attributes(ctx, nc, vid, v, Coord{}, meta_data_var);
        if (ctx.opt.cf_compliant) add_cf_data_attributes(ctx, nc, vid, v, ids.cf);
    }
}

// The alternative to write_cf_global_atts. Forecast output returns early and so gets neither the
// history nor the licence attribute from here.
void write_global_atts(RunContext& ctx, NcFile& nc) {
    const auto& entries = ctx.usr.entries;
    if (forecast_mode(ctx)) {
        // The forecast projects bring their own set.
        chfp_att(ctx, nc, NC_GLOBAL, "", meta_global);
        return;
    }
    auto global = std::find_if(entries.begin(), entries.end(),
                               [](const MetadataEntry& e) { return trim(e.vname) == "GLOBAL_ATTR"; });
    // A GLOBAL_ATTR entry that has attributes replaces the default title and file name. An entry
    // without attributes counts as absent. The history is added in both cases.
    if (global != entries.end() && global->nattr() > 0) {
        add_variable_attributes(ctx, nc, NC_GLOBAL, Variable{}, Coord{}, meta_global);
    } else {
        nc.put_att_text(NC_GLOBAL, "title", "Converted from Krynd format");
        std::string_view kry = trim_right(ctx.opt.kryfile);
        // A blank input name is stored as one space, so the attribute does not have zero length.
        nc.put_att_text(NC_GLOBAL, "Krynd_file", kry.empty() ? " " : kry);
    }
    nc.put_att_text(NC_GLOBAL, "history", history_text());
    if (ctx.opt.add_data_licence) nc.put_att_text(NC_GLOBAL, "Krynd_data_licence", data_licence_text());
}

// The statistics pass: one report line per defined variable, to standard
// output and the information text file, and the "min_avg_max" attribute.
void statistics_pass(RunContext& ctx, NcFile& nc, const std::vector<Variable>& vars,
                     const std::vector<char>& defined) {
    Out& out = ctx.out;
    const std::string name = info_file_name(out, ctx.opt.outfile, ctx.params.copy_txt_info);
    std::ofstream txt(name, std::ios::out | std::ios::trunc);
    // Checked before any statistics are computed, so an output directory that cannot be written to
    // ends the run early.
    if (!txt) {
        out.say(name, ": ", std::strerror(errno));
        abort_run();
    }
    StatsWork work;
    for (std::size_t i = 0; i < vars.size(); ++i) {
        // Passes over undefined variables and the later members of an ensemble, whose flags were
        // left at 0.
        if (!defined[i]) continue;
        const Variable& v = vars[i];
        if (ctx.opt.verbose > 0) out.say("Reading ", v.file_name);
        FieldStats s = field_stats(out, v, work, ctx.opt.verbose, written_rounding(ctx, nc, nc_varid(v.nc_vid)));
        std::string line = stats_line(v, s);
        // A negative verbose level silences the printed line, but the text file still receives it.
        if (ctx.opt.verbose >= 0) out.line(line);
        txt << line << '\n';
        // A matching user entry suppresses "min_avg_max", leaving the description of that variable
        // to the user.
        bool described = std::any_of(ctx.usr.entries.begin(), ctx.usr.entries.end(), [&](const MetadataEntry& e) {
            return usr_entry_matches(e, v.name, v.superlab, true);
        });
        if (!described)
            nc.put_att_float(nc_varid(v.nc_vid), "min_avg_max",
                             {static_cast<float>(s.vmin), static_cast<float>(s.vavg),
                              static_cast<float>(s.vmax)});
        if (ctx.opt.cf_compliant) add_cf_fill_value(ctx, nc, v, s);
    }
    // Closing flushes the buffered lines, so a full disk may show up only here. The stream is
    // therefore tested after the close.
    txt.close();
    if (!txt) {
        out.say("kry2nc: ***ERROR writing ", name, ": ", std::strerror(errno));
        abort_run();
    }
    if (ctx.params.copy_txt_info) out.say("nc_write: Created file ", name);
}

// Whole-variable values from a coordinate array, zero-filled past its end.
std::vector<double> values_of(const std::optional<std::vector<double>>& src, std::size_t n,
                              bool reversed = false) {
    // Zeros are filled in before the reversal. Source {1, 2, 3} with n = 5 gives {1, 2, 3, 0, 0},
    // or {0, 0, 3, 2, 1} reversed; with n = 2 it gives {1, 2}. An absent source gives all zeros.
    std::vector<double> v(n, 0.0);
    if (src) std::copy_n(src->begin(), std::min(n, src->size()), v.begin());
    if (reversed) std::reverse(v.begin(), v.end());
    return v;
}

// A whole-variable write takes no count: the library reads as many values as the dimension holds.
// The buffer is therefore built with nval elements, the length the dimension was defined with.
void put_coord(NcFile& nc, int varid, const Coord& c, bool reversed, std::string_view what) {
    if (varid < 0 || c.nval <= 0) return;
    auto v = values_of(c.val, static_cast<std::size_t>(c.nval), reversed);
    nc.put_var_double(varid, v.data(), fmt::format("nf_put_var_double: {}", what));
}

// Must run after enddef, when the file accepts values. Only the y axes can be reversed, following
// invert_ycoord.
void write_coord_values(RunContext& ctx, NcFile& nc, const CoordIds& ids) {
    const auto& co = ctx.coords;
    for (std::size_t i = 0; i < co.x.size(); ++i) put_coord(nc, ids.xvar[i], co.x[i], false, "xcoord");
    for (std::size_t i = 0; i < co.y.size(); ++i)
        put_coord(nc, ids.yvar[i], co.y[i], ctx.opt.invert_ycoord, "ycoord");
    for (std::size_t i = 0; i < co.z.size(); ++i) {
        const Coord& z = co.z[i];
        put_coord(nc, ids.zvar[i], z, false, "zcoord");
        if (!ctx.opt.add_abz || z.nval <= 0) continue;
        const auto n = static_cast<std::size_t>(z.nval);
        if (ctx.opt.verbose > 10 && z.a && z.b)
            for (std::size_t l = 0; l < n && l < z.a->size() && l < z.b->size(); ++l)
                ctx.out.line(fmt::format("{:5}{:5}  a,b: {:16.8E}{:16.8E}", i + 1, l + 1, (*z.a)[l], (*z.b)[l]));
        // The coefficients are passed as doubles and the library converts them to the float type
        // of the variable. A shorter array is padded with zeros to the axis length.
        if (ids.avar[i] >= 0) nc.put_var_double(ids.avar[i], values_of(z.a, n).data(), "nf_put_var_double: zcoord%a");
        if (ids.bvar[i] >= 0) nc.put_var_double(ids.bvar[i], values_of(z.b, n).data(), "nf_put_var_double: zcoord%b");
    }
    // tvar is empty for forecast data, so the loop below must not index it.
    if (forecast_mode(ctx)) return;
    // The record coordinate is left to write_record_coord, because its dimension has no records
    // until data are written.
    for (std::size_t i = 0; i < co.t.size(); ++i)
        if (static_cast<int>(i + 1) != ids.tcoord_unlim) put_coord(nc, ids.tvar[i], co.t[i], false, "tcoord");
}

// The record coordinate's values, as many as the data have records.
void write_record_coord(RunContext& ctx, NcFile& nc, const CoordIds& ids) {
    if (forecast_mode(ctx) || ids.tcoord_unlim <= 0) return;
    const auto k = static_cast<std::size_t>(ids.tcoord_unlim - 1);
    // The length is asked from the file after the data are written, so the coordinate follows the
    // records really present. With 12 time values and 10 records, the first 10 are written; with
    // 14 records, the last two values are 0.
    const std::size_t nrec = nc.inq_dimlen(ids.tdim[k]);
    if (nrec == 0) return;
    auto v = values_of(ctx.coords.t[k].val, nrec);
    std::size_t start[1] = {0};
    std::size_t count[1] = {nrec};
    // An explicit start and count are given, so the write does not depend on the current record
    // count.
    nc.put_vara_double(ids.tvar[k], start, count, v.data(), "nf_put_var_double: tcoord");
}

void write_data_values(RunContext& ctx, NcFile& nc, const std::vector<Variable>& vars,
                       const DataRecords& data, RecordReader* input) {
    DataWork work;
    work.input = input;
    // One call to write_ensemble_data receives the whole list, so it is made at the first defined
    // member and the later members are passed over.
    bool ensemble_written = false;
    for (std::size_t i = 0; i < vars.size(); ++i) {
        const Variable& v = vars[i];
        // A positive nc_vid is the mark of a defined variable, set by define_data_kind either
        // directly or by sharing.
        if (v.nc_vid <= 0) {
            ctx.out.say("nc_write: Skipping variable: ", " ", trim_right(kind_name(v.kind)), " ", trim_right(v.name));
            continue;
        }
        if (!is_ensemble_member(ctx.opt, v)) {
            write_variable_data(ctx, nc, v, i, data, work);
        } else if (!ensemble_written) {
            write_ensemble_data(ctx, nc, vars, work);
            ensemble_written = true;
        } else {
            continue;
        }
        release_chunk_cache(ctx, nc, v);
    }
}

}  // namespace

std::string info_file_name(std::string_view outfile, bool copy_txt_info) {
    std::string name(trim(outfile));
    if (name.empty()) {
        name = "kry2nc_variable_info.txt";
    } else {
        // "run.nc" becomes "run.txt", while "run.nc4" keeps its ending and becomes "run.nc4.txt".
        // The size test keeps a bare ".nc" from shrinking to an empty stem.
        if (name.size() > 3 && name.ends_with(".nc")) name.resize(name.size() - 3);
        name += ".txt";
    }
    // Tested last, so it replaces whatever name was built above.
    if (!copy_txt_info) name = "DO_NOT_COPY.txt";
    return name;
}

std::string info_file_name(Out& out, std::string_view outfile, bool copy_txt_info) {
    if (trim(outfile).empty())
        out.say("nc_write: output file name is blank", " ...variable info text file is named ",
                "kry2nc_variable_info.txt");
    return info_file_name(outfile, copy_txt_info);
}

void rename_variables(RunContext& ctx, std::vector<Variable>& vars) {
    Out& out = ctx.out;
    const auto& entries = ctx.usr.entries;
    if (entries.empty()) return;
    const bool trace = ctx.opt.verbose > 10;
    if (trace) out.say("nvar=", vars.size(), "   nvar_usr_attr=", entries.size());
    for (Variable& v : vars) {
        const bool member = is_ensemble_member(ctx.opt, v);
        // This is a view of the variable's own string. Renaming a member assigns ens_name below,
        // so the view must not be used after that.
        std::string_view name = member ? v.ens_name : v.name;
        for (const MetadataEntry& e : entries) {
            if (trace) {
                out.say("NAME: ", name, " | ", e.vname);
                out.say("LABL: ", v.superlab, " | ", e.label);
            }
            if (!usr_entry_matches(e, name, v.superlab)) continue;
            if (!trim(e.new_vname).empty()) {
                v.nc_name = std::string(trim(e.new_vname));
                if (member) v.ens_name = v.nc_name;
                if (trace) out.say("new_vname: ", e.new_vname, "nc_name: ", v.nc_name);
            }
            // Stands outside the test for a new name, so the first matching entry settles the
            // matter even when it renames nothing.
            break;
        }
    }
}

void convert_time_coords(RunContext& ctx) {
    auto& mp = ctx.params;
    if (ctx.coords.t.empty() || !mp.time_udunits) return;
    Out& out = ctx.out;
    // Steps cannot become days without a positive step length. Labels that are dates do not need
    // one, so they go on.
    if (mp.delt <= 0 && !labels_are_dates(ctx.opt)) {
        out.say("nc_write: Conversion of time coordinate to days requires delt but delt is unknown");
        out.say("nc_write: No conversion will be done. ");
        out.say("nc_write: To allow this conversion add delt to the command line (e.g. delt=1200)");
        mp.time_udunits = false;
        return;
    }
    // Here set_label_time_values takes over, and the return keeps the step formula below from
    // being applied on top of it.
    if (ctx.opt.cf_compliant || labels_are_dates(ctx.opt)) {
        set_label_time_values(ctx);
        return;
    }
    std::string units(trim_right(ctx.opt.time_units));
    if (trim(units).empty()) units = "days since 1-1-1 0:0:0";
    // With delt 1200 and offset 0, step 72 gives 72 * 1200 / 86400 = 1 day. The values are
    // replaced in place, so converting twice would scale them twice. The units are set even on a
    // coordinate without values.
    for (Coord& t : ctx.coords.t) {
        if (t.val)
            for (double& v : *t.val) v = (v * mp.delt + mp.time_offset) / 86400.0;
        t.units = units;
    }
}

int record_time_coord(const RunOptions& opt, const CoordTables& coords) {
    if (!opt.with_unlimdim || coords.t.empty()) return 0;
    // Lengths 10, 24 and 24 give 2, because max_element keeps the first of equal maxima.
    auto longest = std::max_element(coords.t.begin(), coords.t.end(),
                                     [](const Coord& a, const Coord& b) { return a.nval < b.nval; });
    return static_cast<int>(longest - coords.t.begin()) + 1;
}

void write_netcdf(RunContext& ctx, std::vector<Variable>& vars, std::vector<TextRecord>& char_recs,
              int ncrecs, RecordReader* input) {
    Out& out = ctx.out;
    const auto& opt = ctx.opt;
    const auto& co = ctx.coords;
    if (opt.verbose > 1) list_variables(ctx, vars, char_recs, ncrecs);
    // The renames come before the layout, the record count and the definitions, so those steps
    // work with the final names.
    rename_variables(ctx, vars);
    const CfLayout cf_layout = opt.cf_compliant ? prepare_cf_layout(ctx, vars) : CfLayout{};
    DataRecords data = count_data_records(out, vars);
    if (opt.verbose > 1)
        out.say("nxcoord,nycoord,nzcoord,ntcoord: ", co.x.size(), co.y.size(), co.z.size(), co.t.size());

    // Everything above runs without an output file. From here on, any exit that unwinds passes
    // through the guard's destructor.
    OutputGuard guard(out, std::string(trim(opt.outfile)), output_format(opt));  // an unfinished file is moved aside
    NcFile& nc = guard.file();
    if (opt.cf_compliant)
        write_cf_global_atts(ctx, nc);
    else
        write_global_atts(ctx, nc);

    CoordIds ids;
    define_dimensions(ctx, nc, ids);
    TextDims text_dims = define_text_data_dims(ctx, nc, char_recs, ncrecs, data);
    define_coord_vars(ctx, nc, ids);
    if (opt.cf_compliant) define_cf_coord_extras(ctx, nc, cf_layout, ids.cf_axes(), ids.cf);
    // Takes the first time dimension, or -1 when there is none, so define_dimensions must have
    // run.
    if (forecast_mode(ctx))
        define_forecast_vars(ctx, nc, ids.tdim.empty() ? -1 : ids.tdim.front(), ids.ens_dim, ids.forecast);
    if (forecast_mode(ctx) && opt.cf_compliant) define_cf_forecast_time(ctx, nc, ids.cf_axes(), ids.forecast, ids.cf);

    if (opt.cf_compliant) define_cf_area_coords(nc, vars, ids.cf);
    std::vector<char> defined(vars.size(), 0);
    // Three passes put all grids first, then zonal fields, then series, each in list order.
    // Variable ids in the file therefore need not follow the list.
    for (RecordKind kind : {RecordKind::grid, RecordKind::zonal, RecordKind::series}) define_data_kind(ctx, nc, vars, kind, ids, defined);

    // Runs before enddef because it adds attributes, and after the definitions because it needs
    // each variable's id.
    statistics_pass(ctx, nc, vars, defined);
    std::vector<int> text_vids = define_text_data_vars(ctx, nc, char_recs, ncrecs, text_dims, vars, data);
    if (opt.cf_compliant) {
        write_cf_text_attributes(ctx, nc, char_recs, ncrecs);
        write_data_attributes(ctx, nc, vars, data);
    }
    // The last step of the define phase: storage settings must be made before enddef.
    define_data_storage(ctx, nc, vars, defined, data);

    nc.enddef();
    nc.inq_unlimdim();
    write_coord_values(ctx, nc, ids);
    if (opt.cf_compliant) write_cf_bounds_values(ctx, nc, ids.cf_axes(), ids.cf);
    if (forecast_mode(ctx)) {
        const ForecastTimes ft = write_forecast_values(ctx, nc, ids.forecast);
        if (opt.cf_compliant) write_cf_forecast_time(nc, ft, ids.cf);
    }
    // Writing the data extends the record dimension, which is why the record coordinate and its
    // bounds come afterwards.
    write_data_values(ctx, nc, vars, data, input);
    write_text_values(nc, char_recs, text_vids, text_dims);
    write_record_coord(ctx, nc, ids);
    if (opt.cf_compliant) write_cf_record_bounds(ctx, nc, ids.cf_axes(), ids.cf);
    // Closes the file with its status checked and ends the run on failure, so the message below is
    // printed only for a finished file.
    guard.finish();
    out.say("nc_write: Created netcdf file ", opt.outfile);
}

}  // namespace kry
