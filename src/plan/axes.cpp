// The coordinates in the plan: their dimensions (named, the record one
// chosen, the time values converted on the way), their variables with
// attributes, and their values.
#include <fmt/format.h>

#include <algorithm>

#include "core/run_end.hpp"
#include "core/termination.hpp"
#include "core/text.hpp"
#include "model/verbosity.hpp"
#include "plan/axes.hpp"
#include "plan/cf_time.hpp"

namespace kry {

namespace {

// The single-axis name, then a user rename by coordinate name.
void settle_coord_name(const RunContext& ctx, Coord& c, const char* single_name, bool allow_rename) {
    // The fixed name is set first so that a user rename, where allowed, can still replace it.
    if (single_name) c.nc_name = single_name;
    if (!allow_rename) return;
    for (const MetadataEntry& e : ctx.usr.entries) {
        if (trim(c.name).empty() || trim(e.vname) != trim(c.name)) continue;
        if (!trim(e.new_vname).empty()) c.nc_name = std::string(trim(e.new_vname));
        // The first entry with this coordinate's name decides, even if it brings no new name;
        // later entries are not looked at.
        break;
    }
}

// The dimensions of one coordinate table; `axis` names it in the messages.
// `unlim` (1-based) marks the record coordinate.
std::vector<int> axis_dims(Planning& p, std::vector<Coord>& table, std::string_view axis, const char* single_name,
                           bool allow_rename, int unlim = 0) {
    Out& out = p.out();
    std::vector<int> dims;
    for (std::size_t i = 0; i < table.size(); ++i) {
        Coord& c = table[i];
        const int k = static_cast<int>(i + 1);
        settle_coord_name(p.ctx, c, single_name, allow_rename);
        if (at_least(p.opt().run.verbose, Verbosity::stages))
            out.say(axis, "coord ", k, " name=", c.name, "  nval=", c.nval);
        // A negative count is raised to 0 before the conversion, which would otherwise turn it
        // into a huge unsigned length.
        const int dim = p.b.dim(std::string(trim(c.nc_name)), static_cast<std::size_t>(std::max(c.nval, 0)),
                                k == unlim, fmt::format("nf_def_dim...{}coord", axis));
        dims.push_back(dim);
        // A coordinate's id has to equal its 1-based place in the table, since the dimension list
        // returned here is ordered and indexed by that place. Any difference ends the run.
        if (c.id != k) {
            if (axis == "y")
                p.b.note(note_of("***ERROR*** nyid(k).ne.k: ", DimId{dim}, k));
            else
                out.say("***ERROR*** ", axis, "coord(k)%id .ne. k: ", c.id, k);
            stop_run();
        }
    }
    return dims;
}

[[noreturn]] void too_many_levels(Out& out) {
    out.say("nc_write: Using CHFP/SHFP forecast data but there is more than 1 vertical dimension.");
    terminate_run(out, "NC_WRITE", -1);
}

// One coordinate variable per entry, each with its attributes.
std::vector<int> axis_vars(Planning& p, std::vector<Coord>& table, const std::vector<int>& dims, ValueType type) {
    // `dims` must come from axis_dims for the same table, as entry i of one belongs to entry i of
    // the other. The returned variable indices keep that order too.
    std::vector<int> vars;
    for (std::size_t i = 0; i < table.size(); ++i) {
        PlanVar v;
        v.name = std::string(trim(table[i].nc_name));
        v.type = type;
        v.dims = {dims[i]};
        const int k = p.b.var(std::move(v));
        described_attributes(p, k, described(table[i]), AttTarget::coord_var);
        vars.push_back(k);
    }
    return vars;
}

// Whole-variable values from a coordinate array, zero-filled past its end.
std::vector<double> values_of(const std::optional<std::vector<double>>& src, std::size_t n, bool reversed = false) {
    // Padding happens before the reversal, so a short array has its zeros in front when reversed:
    // the values 1, 2 with n = 4 become 0, 0, 2, 1.
    std::vector<double> v(n, 0.0);
    if (src) std::copy_n(src->begin(), std::min(n, src->size()), v.begin());
    if (reversed) std::reverse(v.begin(), v.end());
    return v;
}

PutValues whole_doubles(int var, std::vector<double> v, std::string label) {
    PutValues put;
    put.var = var;
    // Values are handed over as doubles even for variables defined as float32; netCDF converts
    // them to the variable's type on writing.
    put.type = ValueType::float64;
    put.doubles = std::move(v);
    put.whole = true;
    put.label = std::move(label);
    return put;
}

void put_coord(Planning& p, int var, const Coord& c, bool reversed, std::string_view what) {
    // A negative index stands for a variable that was not defined, and a coordinate without points
    // has nothing to write.
    if (var < 0 || c.nval <= 0) return;
    p.b.put(whole_doubles(var, values_of(c.val, static_cast<std::size_t>(c.nval), reversed),
                          fmt::format("nf_put_var_double: {}", what)));
}

}  // namespace

void rename_variables(Out& out, const RunContext& ctx, std::vector<Variable>& vars) {
    const auto& entries = ctx.usr.entries;
    if (entries.empty()) return;
    const bool trace = at_least(ctx.opt.run.verbose, Verbosity::trace);
    if (trace) out.say("nvar=", vars.size(), "   nvar_usr_attr=", entries.size());
    for (Variable& v : vars) {
        const bool member = is_ensemble_member(ctx.opt.output, v);
        // An ensemble member is looked up by the name it shares with the other members, not by its
        // own, so one entry can rename the whole ensemble.
        std::string_view name = member ? v.ens_name : v.name;
        for (const MetadataEntry& e : entries) {
            if (trace) {
                out.say("NAME: ", name, " | ", e.vname);
                out.say("LABL: ", v.superlab, " | ", e.label);
            }
            if (!usr_entry_matches(e, name, v.superlab)) continue;
            if (!trim(e.new_vname).empty()) {
                v.nc_name = std::string(trim(e.new_vname));
                // The shared name follows the rename, so that members renamed by the same entry
                // still agree on it.
                if (member) v.ens_name = v.nc_name;
                if (trace) out.say("new_vname: ", e.new_vname, "nc_name: ", v.nc_name);
            }
            // The search stops at the first match whether or not that entry has a new name, so a
            // later entry for the same variable has no effect.
            break;
        }
    }
}

bool is_ensemble_member(const OutputOptions& output, const Variable& var) {
    return output.ensemble > 0 && output.add_ensemble && var.ens_member > 0 && var.kind == RecordKind::grid;
}

void convert_time_coords(Out& out, RunContext& ctx, bool label_times) {
    auto& mp = ctx.params;
    if (ctx.coords.t.empty() || !mp.time_udunits) return;
    // Step numbers cannot become days without the step length, but labels that are dates do not
    // need it. Clearing the flag records that the values are still unconverted.
    if (mp.delt <= 0 && !labels_are_dates(ctx.opt.time)) {
        out.say("nc_write: Conversion of time coordinate to days requires delt but delt is unknown");
        out.say("nc_write: No conversion will be done. ");
        out.say("nc_write: To allow this conversion add delt to the command line (e.g. delt=1200)");
        mp.time_udunits = false;
        return;
    }
    if (label_times || labels_are_dates(ctx.opt.time)) {
        set_label_time_values(out, ctx);
        return;
    }
    std::string units(trim_right(ctx.opt.time.time_units));
    if (trim(units).empty()) units = "days since 1-1-1 0:0:0";
    // Step times `delt` plus the offset is in seconds, and 86400 seconds make a day: step 144 with
    // a delt of 1200 and no offset gives 172800 / 86400 = 2 days. The values are changed in place,
    // so a second call would convert them again.
    for (Coord& t : ctx.coords.t) {
        if (t.val)
            for (double& v : *t.val) v = (v * mp.delt + mp.time_offset) / 86400.0;
        t.units = units;
    }
}

int record_time_coord(const OutputOptions& output, const CoordTables& coords) {
    if (!output.with_unlimdim || coords.t.empty()) return 0;
    // max_element returns the first of equal maxima: lengths 12, 40, 40 give coordinate 2.
    auto longest = std::max_element(coords.t.begin(), coords.t.end(),
                                     [](const Coord& a, const Coord& b) { return a.nval < b.nval; });
    return static_cast<int>(longest - coords.t.begin()) + 1;
}

void coordinate_dims(Planning& p) {
    auto& co = p.ctx.coords;
    const auto& opt = p.opt();
    const bool fc = p.layout.forecast_axes;
    const bool any_hgrid = opt.grid.assume_atm_hgrid || opt.grid.assume_ocn_hgrid;
    // A lone axis is called plainly "X", unless an atmosphere or ocean grid is assumed; then it
    // keeps the name it already has. The y axis below follows the same rule.
    p.ids.xdim = axis_dims(p, co.x, "x", co.x.size() == 1 && !any_hgrid ? "X" : nullptr, true);
    p.ids.ydim = axis_dims(p, co.y, "y", co.y.size() == 1 && !any_hgrid ? "Y" : nullptr, true);
    if (fc && co.z.size() > 1) too_many_levels(p.out());
    // The one vertical axis of forecast data is always "level".
    p.ids.zdim = axis_dims(p, co.z, "z", fc ? "level" : co.z.size() == 1 ? "Z" : nullptr, !fc);
    // Converted here, ahead of the time dimensions, so that the units and values which
    // coordinate_vars and coordinate_values pick up later are already final. The record coordinate
    // must also be chosen before axis_dims can mark its dimension.
    convert_time_coords(p.out(), p.ctx, p.layout.label_times);
    p.ids.tcoord_unlim = record_time_coord(opt.output, co);
    p.ids.tdim = axis_dims(p, co.t, "t", nullptr, true, p.ids.tcoord_unlim);
    if (opt.output.ensemble > 0 && opt.output.add_ensemble) {
        if (at_least(opt.run.verbose, Verbosity::labels))
            p.out().say("Adding ensemble dimension. ensemble=", opt.output.ensemble);
        // The ensemble dimension has a fixed length, the number of members asked for, and is not a
        // record dimension.
        p.ids.ens_dim = p.b.dim("ensemble", static_cast<std::size_t>(opt.output.ensemble), false, "nf_def_dim...ensemble");
    }
}

// Needs the dimension indices that coordinate_dims left in p.ids, and fills the variable indices
// that the two value steps use.
void coordinate_vars(Planning& p) {
    auto& co = p.ctx.coords;
    const bool fc = p.layout.forecast_axes;
    const ValueType htype = fc ? ValueType::float32 : ValueType::float64;
    p.ids.xvar = axis_vars(p, co.x, p.ids.xdim, htype);
    p.ids.yvar = axis_vars(p, co.y, p.ids.ydim, htype);
    if (fc && co.z.size() > 1) too_many_levels(p.out());
    p.ids.zvar = axis_vars(p, co.z, p.ids.zdim, htype);
    // Forecast layouts get no time variable from this function, which is why coordinate_values and
    // record_coordinate_values leave before touching tvar for them.
    if (!fc) {
        for (std::size_t i = 0; i < co.z.size(); ++i) {
            const Coord& z = co.z[i];
            if (!p.opt().levels.add_abz || !z.a) continue;
            std::string n(trim(z.nc_name));
            // The formula refers to the coefficient variables by name, so its "A_" and "B_"
            // prefixes must stay the same as those used for the definitions below.
            p.b.att(p.ids.zvar[i], text_att("use_AB", fmt::format("p(i,j,k,n) = A_{}(k) + B_{}(k)*ps(i,j,n)", n, n)));
        }
        p.ids.tvar = axis_vars(p, co.t, p.ids.tdim, ValueType::float64);
    }
    // Filled before the early return so that both lists have one entry per vertical coordinate in
    // any case; -1 means that no coefficient variable exists.
    p.ids.avar.assign(co.z.size(), -1);
    p.ids.bvar.assign(co.z.size(), -1);
    if (!p.opt().levels.add_abz) return;
    for (std::size_t i = 0; i < co.z.size(); ++i) {
        const Coord& z = co.z[i];
        const std::string n(trim(z.nc_name));
        auto coefficient = [&](std::string name) {
            PlanVar v;
            v.name = std::move(name);
            v.type = ValueType::float32;
            v.dims = {p.ids.zdim[i]};
            return p.b.var(std::move(v));
        };
        if (z.a) p.ids.avar[i] = coefficient("A_" + n);
        if (z.b) p.ids.bvar[i] = coefficient("B_" + n);
    }
}

void coordinate_values(Planning& p) {
    const auto& co = p.ctx.coords;
    const auto& ids = p.ids;
    for (std::size_t i = 0; i < co.x.size(); ++i) put_coord(p, ids.xvar[i], co.x[i], false, "xcoord");
    // Only the y values can be written in reverse; the other axes keep their stored order.
    for (std::size_t i = 0; i < co.y.size(); ++i) put_coord(p, ids.yvar[i], co.y[i], p.opt().output.invert_ycoord, "ycoord");
    for (std::size_t i = 0; i < co.z.size(); ++i) {
        const Coord& z = co.z[i];
        put_coord(p, ids.zvar[i], z, false, "zcoord");
        if (!p.opt().levels.add_abz || z.nval <= 0) continue;
        const auto n = static_cast<std::size_t>(z.nval);
        if (at_least(p.opt().run.verbose, Verbosity::trace) && z.a && z.b)
            for (std::size_t l = 0; l < n && l < z.a->size() && l < z.b->size(); ++l)
                p.out().line(fmt::format("{:5}{:5}  a,b: {:16.8E}{:16.8E}", i + 1, l + 1, (*z.a)[l], (*z.b)[l]));
        // The index is -1 where the coefficient was absent when the variables were defined, so
        // nothing is queued for it.
        if (ids.avar[i] >= 0) p.b.put(whole_doubles(ids.avar[i], values_of(z.a, n), "nf_put_var_double: zcoord%a"));
        if (ids.bvar[i] >= 0) p.b.put(whole_doubles(ids.bvar[i], values_of(z.b, n), "nf_put_var_double: zcoord%b"));
    }
    // The record coordinate is passed over in the loop below, because record_coordinate_values
    // writes it separately at the end.
    if (p.layout.forecast_axes) return;
    for (std::size_t i = 0; i < co.t.size(); ++i)
        if (static_cast<int>(i + 1) != ids.tcoord_unlim) put_coord(p, ids.tvar[i], co.t[i], false, "tcoord");
}

void record_coordinate_values(Planning& p) {
    if (p.layout.forecast_axes || p.ids.tcoord_unlim <= 0) return;
    // tcoord_unlim counts from 1, with 0 for no record coordinate, hence the test above before 1
    // is subtracted.
    const auto k = static_cast<std::size_t>(p.ids.tcoord_unlim - 1);
    const Coord& t = p.ctx.coords.t[k];
    PutValues put;
    put.var = p.ids.tvar[k];
    put.type = ValueType::float64;
    if (t.val) put.doubles = *t.val;
    put.start = {0};
    put.count = {0};
    // The count above stays 0 and the record dimension is named here instead. The cap is the
    // largest size_t, so it sets no practical limit on the number of records.
    put.records_of = p.ids.tdim[k];
    put.records_max = static_cast<std::size_t>(-1);
    put.label = "nf_put_var_double: tcoord";
    p.b.put(std::move(put));
}

}  // namespace kry
