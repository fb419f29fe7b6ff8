/*
 * Reworks the coordinate tables and the variable list in place for CF output, and returns what
 * later planning needs to know about hybrid levels. prepare_cf_layout drives the steps in a fixed
 * order: level axes that say nothing are removed, repeated end longitudes are cut, and only then
 * is a surface pressure looked for and each hybrid axis judged. The order matters because removal
 * renumbers the axes, while the CfLayout vectors are indexed by final position. A z_id is the
 * one-based number of a level axis, with 0 for none.
 */
#include "plan/cf_layout.hpp"

#include <algorithm>
#include <cmath>

#include "core/run_end.hpp"
#include "core/text.hpp"
#include "meta/builtin_meta.hpp"
#include "plan/field_steps.hpp"
#include "recio/open_or_end.hpp"
#include "recio/record_io.hpp"
#include "scan/vertical_coords.hpp"
#include "stats/field_stats.hpp"

namespace kry {

namespace {

bool is_hybrid_axis(const Coord& z) { return z.ctype == "eta levels"; }

RecordReader open_scratch(Out& out, const std::string& path) {
    RecordReader r;
    open_or_end(out, r, path, {""});
    return r;
}

// Whether every GRID record of the variables on longitude axis `x_id`
// repeats its first column in its last. Of a variable whose fields the
// scan left in the input only the first is looked at: reading them all
// would read the whole input before anything is asked of it.
bool data_repeat_first_column(Out& out, const std::vector<Variable>& vars, int x_id, std::size_t ilg,
                              const RecordReader* input) {
    std::vector<double> g;
    FieldBuffer buf;
    PackNotices notices;
    SynthesisPlans plans;
    // When no grid variable lies on this axis the loop finds nothing to object to and the answer
    // is true, so the coordinates alone then decide.
    for (const Variable& v : vars) {
        if (v.kind != RecordKind::grid || v.x_id != x_id) continue;
        const FieldStore store = field_store(v);
        if (input && fields_in_input(store)) {
            if (!read_field_in_input(out, notices, plans, *input, store, v.step, 0, buf, g)) return false;
            // A negative row length is raised to 0 before the cast, which would otherwise turn it
            // into a huge unsigned number. Rows of another length than the axis end the check with
            // false.
            if (static_cast<std::size_t>(std::max(buf.label[L_ILG], 0)) != ilg) return false;
            g.resize(static_cast<std::size_t>(checked_record_size(out, buf.label).nwds));
            unpack_field(out, g, buf);
            if (!rows_repeat_first(g, ilg)) return false;
            continue;
        }
        RecordReader rd = open_scratch(out, v.file_name);
        while (read_field(out, rd, g, SearchKey{kind_grid, -1, -1, -1}, buf)) {
            if (static_cast<std::size_t>(std::max(buf.label[L_ILG], 0)) != ilg) return false;
            if (!rows_repeat_first(g, ilg)) return false;
        }
    }
    return true;
}

// The surface pressure in Pa from PS (hPa) or LNSP (log of hPa), written to
// a scratch file of its own under the record name of the derived field.
// Missing values stay missing.
void write_surface_pressure(RunContext& ctx, const Variable& src, bool from_log, const std::string& path) {
    Out& out = ctx.out;
    RecordReader rd = open_scratch(out, src.file_name);
    RecordWriter w;
    open_or_end(out, w, path, RecordWriter::Mode::truncate, {""});
    std::vector<double> g;
    FieldBuffer buf;
    while (read_field(out, rd, g, SearchKey{kind_grid, -1, -1, -1}, buf)) {
        // A PS of 1000 hPa becomes 100000 Pa; an LNSP of about 6.908 gives exp(6.908), roughly
        // 1000, and so the same pressure. Scaling a missing value would make it look like data.
        for (double& v : g)
            if (v != spval) v = from_log ? 100.0 * std::exp(v) : 100.0 * v;
        buf.label[L_NAME] = char_code(cf_surface_pressure_code);
        buf.label[L_PACK] = 1;  // unpacked: the pressures are exact functions of the source
        write_field(out, ctx.pack_notices, w, g, buf);
    }
    if (!w.close()) write_failed(out, w, "cf_surface_pressure", -1);
}

// Removes the level axes `gone` picks: the variables on them lose their
// level dimension, the other axes are renumbered.
template <class Pred>
void remove_level_axes(CoordTables& coords, std::vector<Variable>& vars, Pred gone) {
    // Indexed by old id, with slot 0 for variables without levels. Removing axis 2 of three gives
    // {0, 1, 0, 2}: axis 3 becomes 2, and the 0 left for axis 2 marks it as gone.
    std::vector<int> new_id(coords.z.size() + 1, 0);
    std::vector<Coord> kept;
    for (Coord& z : coords.z) {
        // The predicate must see the old id, so it runs before the renumbering;
        // drop_single_level_axes looks up its flags by that id.
        if (gone(z)) continue;
        new_id[static_cast<std::size_t>(z.id)] = static_cast<int>(kept.size()) + 1;
        z.id = static_cast<int>(kept.size()) + 1;
        kept.push_back(std::move(z));
    }
    coords.z = std::move(kept);
    for (Variable& v : vars) {
        if (v.z_id <= 0 || static_cast<std::size_t>(v.z_id) >= new_id.size()) continue;
        v.z_id = new_id[static_cast<std::size_t>(v.z_id)];
        if (v.z_id == 0) v.nzdim = 0;
    }
}

// A netCDF name not yet taken by a variable of the list.
std::string free_name(const std::vector<Variable>& vars, std::string_view base) {
    std::string name(base);
    // For the base "ps" this tries ps, ps_1, ps_2 and so on until no variable has the name.
    for (int k = 1; std::any_of(vars.begin(), vars.end(), [&](const Variable& v) { return trim(v.nc_name) == name; });
         ++k)
        name = std::string(base) + "_" + std::to_string(k);
    return name;
}

}  // namespace

bool is_levelless_axis(const Coord& z) {
    return z.nval == 1 && (z.ctype == "raw ibuf4 levels" || z.ctype == "indexed levels");
}

void drop_levelless_axes(CoordTables& coords, std::vector<Variable>& vars) {
    remove_level_axes(coords, vars, is_levelless_axis);
}

void drop_single_level_axes(CoordTables& coords, std::vector<Variable>& vars) {
    // Variables are detached first and axes removed second, because one axis may serve
    // single-level quantities and others alike. An axis goes only if it lost a variable here and
    // none still points to it.
    std::vector<char> lost(coords.z.size() + 1, 0);
    for (Variable& v : vars) {
        const Coord* z = table_entry(coords.z, v.z_id);
        if (!z || z->nval != 1 || !cf_description(v).single_level) continue;
        lost[static_cast<std::size_t>(v.z_id)] = 1;
        v.z_id = 0;
        v.nzdim = 0;
    }
    std::vector<char> used(coords.z.size() + 1, 0);
    for (const Variable& v : vars)
        if (v.z_id > 0 && static_cast<std::size_t>(v.z_id) < used.size()) used[static_cast<std::size_t>(v.z_id)] = 1;
    remove_level_axes(coords, vars, [&](const Coord& z) {
        const auto k = static_cast<std::size_t>(z.id);
        return k < lost.size() && lost[k] && !used[k];
    });
}

HybridCells hybrid_cells(RunContext& ctx, const std::vector<int32_t>& codes) {
    const LevelAxis ax = level_axis(ctx, codes, ctx.opt.grid.assume_ocn_hgrid, false, false, 0);
    HybridCells cells;
    const struct {
        const std::vector<double>& interfaces;
        std::vector<double>& pairs;
    } parts[] = {{ax.zval_bnds, cells.eta}, {ax.alev_bnds, cells.a}, {ax.blev_bnds, cells.b}};
    // Interfaces {0.1, 0.3, 0.6} become the pairs {0.1, 0.3, 0.3, 0.6}, so n levels need n + 1
    // interfaces. With fewer than two there are no pairs; writing k + 1 < size avoids the unsigned
    // wrap that size - 1 would have on an empty list.
    for (const auto& p : parts)
        for (std::size_t k = 0; k + 1 < p.interfaces.size(); ++k) {
            p.pairs.push_back(p.interfaces[k]);
            p.pairs.push_back(p.interfaces[k + 1]);
        }
    return cells;
}

bool has_cyclic_repeat(const Coord& x) {
    if (!x.val || x.val->size() < 2 || x.nval != static_cast<int>(x.val->size())) return false;
    const double span = x.val->back() - x.val->front();
    // Longitudes from 0 to 360 pass the first test and a list ending on its starting value passes
    // the second, while 0 to 357.1875 passes neither. The tolerances absorb rounding in the
    // coordinates.
    return std::abs(span - 360.0) < 1e-6 || std::abs(span) < 1e-9;
}

bool rows_repeat_first(std::span<const double> g, std::size_t ilg) {
    if (ilg < 2) return false;
    // The comparison is exact, so one differing row is enough for false. A remainder shorter than
    // a row is not looked at.
    for (std::size_t row = 0; row + ilg <= g.size(); row += ilg)
        if (g[row] != g[row + ilg - 1]) return false;
    return true;
}

CfLayout prepare_cf_layout(RunContext& ctx, std::vector<Variable>& vars, const RecordReader* input) {
    Out& out = ctx.out;
    CfLayout layout;
    drop_levelless_axes(ctx.coords, vars);
    drop_single_level_axes(ctx.coords, vars);

    for (Coord& x : ctx.coords.x) {
        if (!has_cyclic_repeat(x)) continue;
        // Matching end longitudes are not enough: the column may be dropped only if the fields
        // hold the same values there, or data would be lost.
        if (!data_repeat_first_column(out, vars, x.id, static_cast<std::size_t>(x.nval), input)) continue;
        // The value list and its count must shrink together. Only the axis is shortened here; the
        // fields still have rows of the old length.
        x.val->pop_back();
        --x.nval;
    }

    // Sized only now, after the removals, so that position k means the same axis here and in the
    // final table.
    layout.formula_missing.assign(ctx.coords.z.size(), std::string());
    layout.hybrid_cells.assign(ctx.coords.z.size(), HybridCells{});
    if (std::none_of(ctx.coords.z.begin(), ctx.coords.z.end(), is_hybrid_axis)) return layout;

    // The surface pressure: PS in hPa, else the logarithm LNSP, as a field
    // on one level (its one-level axis is gone by now).
    auto source = [&](std::string_view name) {
        // Only a grid field without a level axis and with ensemble member 0 qualifies; a PS still
        // on a level axis is passed over.
        return std::find_if(vars.begin(), vars.end(), [&](const Variable& v) {
            return v.kind == RecordKind::grid && trim(v.name) == name && v.z_id == 0 && v.ens_member == 0;
        });
    };
    auto src = source("PS");
    const bool from_log = src == vars.end();
    if (from_log) src = source("LNSP");
    std::string missing;
    if (src == vars.end()) {
        missing = "no formula_terms: the file has no surface pressure (neither PS nor LNSP)";
    } else if (!ctx.opt.levels.add_abz) {
        missing = "no formula_terms: -no_abz leaves out the hybrid coefficients";
    } else {
        // The copy keeps the axis ids and steps of its source, so the comparison of grids and
        // times further down is really one with PS or LNSP.
        Variable ps = *src;
        ps.name = std::string(cf_surface_pressure_code);
        ps.superlab.clear();
        ps.long_name = "Surface pressure";
        ps.units = "Pa";
        ps.comment = from_log ? "derived from LNSP, the natural logarithm of the surface pressure in hPa: "
                                "its exponential times 100, in Pa"
                              : "derived from PS, the surface pressure in hPa: PS times 100, in Pa";
        ps.nc_name = free_name(vars, cf_surface_pressure_name);
        for (Label& l : ps.labels) l[L_NAME] = char_code(cf_surface_pressure_code);
        if (src->file_name.empty()) {
            // Fields left in the input: derived as they are read.
            ps.step.derived = from_log ? FieldStep::Derived::pa_from_log_hpa : FieldStep::Derived::pa_from_hpa;
            // The derived variable has a name of its own, so the step must remember which record
            // to read before converting it.
            ps.step.source_name = char_code(src->name);
            ps.scratch_name = std::string(trim(src->scratch_name)) + "_ps";
        } else {
            ps.file_name = std::string(trim(src->file_name)) + "_ps";
            write_surface_pressure(ctx, *src, from_log, ps.file_name);
        }
        // The name is taken before the move leaves ps unspecified. The push_back may also relocate
        // the list, so src must not be used after it.
        layout.ps_name = ps.nc_name;
        vars.push_back(std::move(ps));
    }

    for (std::size_t k = 0; k < ctx.coords.z.size(); ++k) {
        const Coord& z = ctx.coords.z[k];
        if (!is_hybrid_axis(z)) continue;
        std::string why = missing;
        if (why.empty()) {
            // The formula holds only for fields on the surface pressure's grid and times.
            const Variable& ps = vars.back();
            // An empty reason means the pressure was appended, so it is the last variable. Having
            // z_id 0, it is not itself tested against a level axis.
            const bool all_match = std::all_of(vars.begin(), vars.end(), [&](const Variable& v) {
                return v.kind != RecordKind::grid || v.z_id != z.id ||
                       (v.x_id == ps.x_id && v.y_id == ps.y_id && v.t_id == ps.t_id);
            });
            if (!all_match) why = "no formula_terms: fields on these levels lie on other grids or times than the surface pressure";
        }
        if (why.empty()) {
            // With base levels the cells stay empty, and no bounds are planned for the axis
            // although it keeps its formula_terms.
            if (!ctx.opt.levels.use_base_levs && z.level_codes) layout.hybrid_cells[k] = hybrid_cells(ctx, *z.level_codes);
            continue;
        }
        layout.formula_missing[k] = why;
        out.say("kry2nc: *** WARNING *** hybrid levels ", trim(z.nc_name), ": ", why);
    }
    return layout;
}

}  // namespace kry
