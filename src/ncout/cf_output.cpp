/*
 * Writes the CF side of a netCDF output: global attributes, attributes of axes and data variables,
 * and the bounds of axis cells. The work has two phases: the define functions create bounds
 * variables and keep their ids in CfIds, and the write functions later fill those variables with
 * numbers. An id of -1 in the bounds lists means no such variable, and the write side passes over
 * it. CfAtts carries the shared rule that an attribute given by the user's matching metadata entry
 * is left alone. The id of the two-point bounds dimension must stand in CfIds before a bounds
 * variable is defined.
 */
#include "ncout/cf_output.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "core/text.hpp"
#include "meta/builtin_meta.hpp"
#include "ncout/attributes.hpp"
#include "ncout/cf_bounds.hpp"
#include "ncout/history.hpp"
#include "ncout/licence.hpp"
#include "timecal/label_times.hpp"

namespace kry {

namespace {

// The first user entry that applies to a target, or none.
const MetadataEntry* user_entry(const RunContext& ctx, std::string_view name, std::string_view superlab) {
    // File order decides when several entries match. The pointer returned leads into
    // ctx.usr.entries, so that vector must not grow or shrink while a CfAtts built from it is in
    // use.
    for (const MetadataEntry& e : ctx.usr.entries)
        if (usr_entry_matches(e, name, superlab)) return &e;
    return nullptr;
}

// Writes text attributes of one target, except those its user entry gives:
// the user's own values, written before, stand.
class CfAtts {
public:
    // Keeps a reference and a pointer, no copies, so the file and the user entry must outlive this
    // object. A null user means that nothing is held back.
    CfAtts(NcFile& nc, int varid, const MetadataEntry* user) : nc_(nc), varid_(varid), user_(user) {}
    void text(std::string_view name, std::string_view value) {
        // An empty value means there is nothing to say, so callers can pass optional texts without
        // testing them first.
        if (value.empty() || user_gives(name)) return;
        nc_.put_att_text(varid_, name, value);
    }
    void floats(std::string_view name, const std::vector<float>& v) {
        if (!user_gives(name)) nc_.put_att_float(varid_, name, v);
    }
    bool user_gives(std::string_view name) const {
        if (!user_) return false;
        // The user's name is trimmed, then compared exactly, so case matters: "Units" does not
        // hold back "units".
        return std::any_of(user_->attr.begin(), user_->attr.end(),
                           [&](const AttributeValue& a) { return trim(a.name) == name; });
    }

private:
    NcFile& nc_;
    int varid_;
    const MetadataEntry* user_;
};

// Whether a horizontal axis holds positions in degrees rather than point numbers.
bool in_degrees(const RunOptions& opt, const Coord& c) {
    // A stated unit or the atmosphere grid option settles the question before the values are
    // looked at.
    if (opt.assume_atm_hgrid || !trim(c.units).empty()) return true;
    if (!c.val) return false;
    // Point numbers run exactly 1, 2, 3 and so on. Values 1, 2, 3 give false, while 0, 2.8, 5.6
    // give true at the first element, since 0 is not 1. An empty list also gives false.
    for (std::size_t i = 0; i < c.val->size(); ++i)
        if ((*c.val)[i] != static_cast<double>(i + 1)) return true;
    return false;
}

// The blanks on both sides matter: "days since 1850-01-01" is a time unit, a bare "days" is not.
bool is_time_unit(std::string_view units) { return units.find(" since ") != std::string_view::npos; }

// The bounds attribute and the bounds variable both take their name from here, so the two cannot
// drift apart.
std::string bounds_name(const Coord& c) { return std::string(trim(c.nc_name)) + "_bnds"; }

// Bounds pairs of a horizontal axis as written (latitudes reversed on request).
std::vector<double> horizontal_bounds(const Coord& c, bool latitude, bool reversed) {
    // An empty result makes put_bounds write nothing.
    if (!c.val || c.val->empty()) return {};
    const std::vector<double>& v = *c.val;
    std::vector<double> edges;
    if (latitude && are_gaussian_latitudes(v)) edges = gaussian_edges(static_cast<int>(v.size()));
    // Serves longitudes, latitudes that are not Gaussian, and a Gaussian case for which no edges
    // came back.
    if (edges.empty()) edges = midpoint_edges(v);
    if (latitude) clip_edges(edges, -90.0, 90.0);
    // The pairs must follow the order in which the axis values stand in the file, or each cell
    // would be tied to the wrong latitude.
    return bounds_pairs(edges, reversed);
}

void horizontal_atts(const RunOptions& opt, CfAtts& a, const Coord& c, bool latitude, const std::string& bnds) {
    // An axis of bare point numbers gets no standard name and no bounds. define_cf_coord_extras
    // makes the same test before it defines the bounds variable, so attribute and variable appear
    // together.
    if (!in_degrees(opt, c)) {
        a.text("units", "1");
        return;
    }
    a.text("standard_name", latitude ? "latitude" : "longitude");
    a.text("units", latitude ? "degrees_north" : "degrees_east");
    a.text("axis", latitude ? "Y" : "X");
    a.text("bounds", bnds);
}

void level_atts(const RunOptions& opt, CfAtts& a, const Coord& z, const CfLayout& layout, std::size_t k,
                int avar, int bvar) {
    a.text("axis", "Z");
    a.text("positive", "down");  // pressure, depth and level numbers all grow downwards here
    if (z.ctype == "eta levels") {
        a.text("standard_name", "atmosphere_hybrid_sigma_pressure_coordinate");
        a.text("units", "1");
        // An index past the end of the list counts as no reason given. The conditional yields a
        // string of its own, which the reference keeps alive to the end of the block.
        const std::string& missing = k < layout.formula_missing.size() ? layout.formula_missing[k] : std::string();
        // formula_terms names three other variables, so it is written only when both coefficient
        // variables and the surface pressure exist. For an axis "level" and a pressure "PS" it
        // reads "ap: A_level b: B_level ps: PS". Otherwise a comment tells the reader why it is
        // absent.
        if (missing.empty() && avar >= 0 && bvar >= 0 && !layout.ps_name.empty()) {
            const std::string n(trim(z.nc_name));
            a.text("formula_terms", fmt::format("ap: A_{} b: B_{} ps: {}", n, n, layout.ps_name));
        } else {
            a.text("comment", missing.empty() ? "no formula_terms: the hybrid coefficients are not written" : missing);
        }
    } else if (z.ctype == "pressure levels") {
        a.text("standard_name", "air_pressure");
        a.text("units", trim(z.units).empty() ? "hPa" : trim(z.units));
    } else if (opt.assume_ocn_hgrid) {
        a.text("standard_name", "depth");
        a.text("units", "m");
    } else {
        // Level numbers, such as the rows of a zonal cross-section. (Named
        // hybrid levels they would look like hybrid levels without
        // coefficients to CDO, whose files made from them then lack them.)
        a.text("standard_name", "model_level_number");
        a.text("units", "1");
    }
}

int define_bounds_var(NcFile& nc, const std::string& name, int dim, int nv_dim) {
    // The two-point dimension comes last, so the lower and upper edge of a cell lie side by side,
    // the layout that put_bounds writes.
    return nc.def_var(name, NC_DOUBLE, {dim, nv_dim}, "nf_def_var: " + name);
}

// The bounds of hybrid levels: the interfaces around each level, and the
// coefficients there with formula_terms of their own, as CF has them for the
// bounds of parametric coordinates.
void define_hybrid_bounds(NcFile& nc, const std::string& n, int zvar, int zdim, const std::string& ps_name,
                          CfIds& ids, std::size_t k) {
    // The attributes below go straight to the file without the user check of CfAtts, so the caller
    // must first make sure that the user gives neither bounds nor formula_terms. The three id
    // lists must already reach index k.
    const int nv_dim = ids.nv_dim;
    const std::string bnds = n + "_bnds", a = "A_" + n + "_bnds", b = "B_" + n + "_bnds";
    nc.put_att_text(zvar, "bounds", bnds);
    ids.zbnds[k] = define_bounds_var(nc, bnds, zdim, nv_dim);
    nc.put_att_text(ids.zbnds[k], "formula_terms", fmt::format("ap: {} b: {} ps: {}", a, b, ps_name));
    ids.abnds[k] = define_bounds_var(nc, a, zdim, nv_dim);
    nc.put_att_text(ids.abnds[k], "long_name", "hybrid coefficient A at the layer interfaces");
    nc.put_att_text(ids.abnds[k], "units", "Pa");
    ids.bbnds[k] = define_bounds_var(nc, b, zdim, nv_dim);
    nc.put_att_text(ids.bbnds[k], "long_name", "hybrid coefficient B at the layer interfaces");
    nc.put_att_text(ids.bbnds[k], "units", "1");
}

void time_atts(CfAtts& a, const Coord& t, const std::string& bnds) {
    const std::string_view units = trim(t.units);
    a.text("axis", "T");
    if (is_time_unit(units)) {
        a.text("standard_name", "time");
        a.text("units", units);
        a.text("calendar", label_calendar);
    } else {
        // Raw label steps (no time step known, or "-raw_time").
        a.text("units", "1");
        a.text("comment", "model time step numbers of the labels");
    }
    // Only axes whose labels stand for periods have bounds; define_cf_time_extras defines the
    // variable under the same condition.
    if (t.bounds) a.text("bounds", bnds);
}

void put_bounds(NcFile& nc, int varid, const std::vector<double>& b, std::size_t n, std::string_view what) {
    // The guard for missing variables, empty axes and bounds that could not be worked out: b must
    // hold a pair for each of the n cells, or the library would read past its end. With n = 3, six
    // values are needed; four write nothing, and of eight the first six are written.
    if (varid < 0 || n == 0 || b.size() < 2 * n) return;
    std::size_t start[2] = {0, 0};
    std::size_t count[2] = {n, 2};
    nc.put_vara_double(varid, start, count, b.data(), what);
}

}  // namespace

std::string cf_units_text(std::string_view units) {
    static const struct {
        std::string_view table, udunits;
    } spellings[] = {{"mb", "hPa"}, {"1/sec", "s-1"}};
    // Trimmed before the lookup, so "mb" with trailing blanks still becomes "hPa". A blank unit
    // becomes "1", and a unit not in the table passes through as it is.
    units = trim(units);
    if (units.empty()) return "1";
    for (const auto& s : spellings)
        if (units == s.table) return std::string(s.udunits);
    return std::string(units);
}

std::string cf_history_text(const std::tm& utc, std::string_view command_line) {
    // std::tm counts years from 1900 and months from 0, so tm_year 124 and tm_mon 0 print as
    // 2024-01. The closing Z holds only if the caller passes UTC.
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z: {}", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                       utc.tm_hour, utc.tm_min, utc.tm_sec, command_line);
}

void write_cf_global_atts(RunContext& ctx, NcFile& nc) {
    const bool forecast = ctx.opt.forecast.chfp_forecast;
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    const std::string history = cf_history_text(utc, ctx.opt.command_line);
    // A forecast file takes its whole global set from forecast_global_atts and returns here, so
    // neither the title nor the user's global entries below are written for it. Only the
    // Conventions value is exchanged for the one this output follows.
    if (forecast) {
        // The project set, dated and declared as this file is.
        for (const TextAtt& a : forecast_global_atts(ctx.opt.forecast, history))
            nc.put_att_text(NC_GLOBAL, a.name, a.name == "Conventions" ? std::string(cf_conventions) : a.value);
        return;
    }
    const auto& entries = ctx.usr.entries;
    auto global = std::find_if(entries.begin(), entries.end(),
                               [](const MetadataEntry& e) { return trim(e.vname) == global_attr_vname; });
    // A global entry without attributes counts as none, so the file still gets its default title
    // and source name.
    const bool user_globals = global != entries.end() && global->nattr() > 0;
    if (!user_globals) {
        nc.put_att_text(NC_GLOBAL, "title", "Converted from Krynd format");
        std::string_view kry = trim_right(ctx.opt.kryfile);
        nc.put_att_text(NC_GLOBAL, "Krynd_file", kry.empty() ? " " : kry);
    }
    nc.put_att_text(NC_GLOBAL, "Conventions", cf_conventions);
    nc.put_att_text(NC_GLOBAL, "history", history);
    if (ctx.opt.add_data_licence) nc.put_att_text(NC_GLOBAL, "Krynd_data_licence", data_licence_text());
    // Comes last so that a user's attribute of the same name, such as history, replaces the one
    // written above.
    if (user_globals) add_variable_attributes(ctx, nc, NC_GLOBAL, Variable{}, Coord{}, meta_global);
}

// The length 2 stands for the lower and upper edge of a cell. The bounds variables reach this
// dimension through ids.nv_dim.
int define_cf_bounds_dim(NcFile& nc) { return nc.def_dim("nv", 2, "nf_def_dim: nv"); }

void define_cf_coord_extras(RunContext& ctx, NcFile& nc, const CfLayout& layout, const CfAxisIds& axes,
                            CfIds& ids) {
    const RunOptions& opt = ctx.opt;
    const auto& co = ctx.coords;
    // Starts with no bounds variable on any axis; only the axes that pass the tests below get an
    // id.
    ids.xbnds.assign(co.x.size(), -1);
    ids.ybnds.assign(co.y.size(), -1);
    const struct {
        const std::vector<Coord>& table;
        const std::vector<int>& var;
        const std::vector<int>& dim;
        std::vector<int>& bnds;
        bool latitude;
    } horizontal[] = {{co.x, axes.xvar, axes.xdim, ids.xbnds, false}, {co.y, axes.yvar, axes.ydim, ids.ybnds, true}};
    for (const auto& h : horizontal) {
        for (std::size_t k = 0; k < h.table.size(); ++k) {
            const Coord& c = h.table[k];
            CfAtts a(nc, h.var[k], user_entry(ctx, c.name, ""));
            horizontal_atts(opt, a, c, h.latitude, bounds_name(c));
            // When the user names a bounds variable, the attribute of horizontal_atts is held
            // back, and a variable defined here would have nothing pointing to it.
            if (in_degrees(opt, c) && !a.user_gives("bounds"))
                h.bnds[k] = define_bounds_var(nc, bounds_name(c), h.dim[k], ids.nv_dim);
        }
    }
    ids.zbnds.assign(co.z.size(), -1);
    ids.abnds.assign(co.z.size(), -1);
    ids.bbnds.assign(co.z.size(), -1);
    for (std::size_t k = 0; k < co.z.size(); ++k) {
        const Coord& z = co.z[k];
        // The coefficient lists may be shorter than the table of levels; a level axis beyond their
        // end is treated as having no coefficients.
        const int avar = k < axes.avar.size() ? axes.avar[k] : -1;
        const int bvar = k < axes.bvar.size() ? axes.bvar[k] : -1;
        CfAtts a(nc, axes.zvar[k], user_entry(ctx, z.name, ""));
        level_atts(opt, a, z, layout, k, avar, bvar);
        // Interfaces are defined only where the layout holds cells for this axis and both
        // coefficient variables exist. The user's attributes are asked about here because
        // define_hybrid_bounds does not ask.
        if (k < layout.hybrid_cells.size() && !layout.hybrid_cells[k].eta.empty() && avar >= 0 && bvar >= 0 &&
            !a.user_gives("bounds") && !a.user_gives("formula_terms"))
            define_hybrid_bounds(nc, std::string(trim(z.nc_name)), axes.zvar[k], axes.zdim[k], layout.ps_name, ids, k);
        if (avar >= 0) {
            nc.put_att_text(avar, "long_name", "hybrid coefficient A (pressure term)");
            nc.put_att_text(avar, "units", "Pa");
        }
        if (bvar >= 0) {
            nc.put_att_text(bvar, "long_name", "hybrid coefficient B (surface pressure factor)");
            nc.put_att_text(bvar, "units", "1");
        }
    }
    define_cf_time_extras(ctx, nc, axes, ids);
}

bool has_time_bounds(const RunContext& ctx) {
    return !ctx.opt.forecast.chfp_forecast && std::any_of(ctx.coords.t.begin(), ctx.coords.t.end(),
                                                          [](const Coord& t) { return t.bounds.has_value(); });
}

void define_cf_time_extras(RunContext& ctx, NcFile& nc, const CfAxisIds& axes, CfIds& ids) {
    const auto& co = ctx.coords;
    ids.tbnds.assign(co.t.size(), -1);
    // axes.tdim is indexed without a test of its own, so it must be at least as long as axes.tvar.
    for (std::size_t k = 0; k < co.t.size() && k < axes.tvar.size(); ++k) {
        const Coord& t = co.t[k];
        CfAtts a(nc, axes.tvar[k], user_entry(ctx, t.name, ""));
        time_atts(a, t, bounds_name(t));
        if (t.bounds && !a.user_gives("bounds"))
            ids.tbnds[k] = define_bounds_var(nc, bounds_name(t), axes.tdim[k], ids.nv_dim);
    }
}

void define_cf_forecast_time(RunContext& ctx, NcFile& nc, const CfAxisIds& axes, const ForecastIds& forecast,
                             CfIds& ids) {
    // Without a time dimension, a lead time variable or a time axis, nothing is defined and ids
    // stays as it was. The other functions take a negative ids.forecast_time to mean that there is
    // no such variable.
    if (axes.tdim.empty() || forecast.leadtime < 0 || ctx.coords.t.empty()) return;
    const std::string name(trim(ctx.coords.t.front().nc_name));
    ids.forecast_time = nc.def_var(name, NC_DOUBLE, {axes.tdim.front()}, "nf_def_var: " + name);
    CfAtts a(nc, ids.forecast_time, user_entry(ctx, ctx.coords.t.front().name, ""));
    a.text("standard_name", "time");
    a.text("long_name", "valid time");
    a.text("units", days_since_year_one);
    a.text("calendar", label_calendar);
    a.text("axis", "T");
    a.text("bounds", name + "_bnds");
    ids.forecast_time_bnds = define_bounds_var(nc, name + "_bnds", axes.tdim.front(), ids.nv_dim);
    // The project's time bounds are hours from the start, as the lead times are.
    nc.put_att_text(forecast.leadtime, "bounds", "time_bnd");
    if (forecast.realization >= 0) nc.put_att_text(forecast.realization, "units", "1");
}

void add_cf_data_attributes(RunContext& ctx, NcFile& nc, int varid, const Variable& var, const CfIds& ids) {
    // Data variables match by name and super label, whereas the axes above are looked up with a
    // blank label.
    CfAtts a(nc, varid, user_entry(ctx, var.name, var.superlab));
    const CfDescription d = cf_description(var);
    // The description's name goes before the variable's own. Outside a forecast run an empty
    // description leaves long_name unwritten here.
    if (!d.long_name.empty()) a.text("long_name", d.long_name);
    else if (ctx.opt.forecast.chfp_forecast) a.text("long_name", att_text(var.long_name));
    a.text("standard_name", d.standard_name);
    // The variable's own units go before those of the description. With both blank, cf_units_text
    // gives "1", so the value is never empty.
    a.text("units", cf_units_text(trim(var.units).empty() ? d.units : var.units));

    std::vector<std::string> methods;
    // The area said in words: scalar coordinates stating it would become
    // coordinates of every variable in tools that read a file as one data
    // set (xarray).
    if (var.kind == RecordKind::series) methods.emplace_back("area: mean (whole globe)");
    if (var.kind == RecordKind::zonal) methods.emplace_back("longitude: mean");
    // Gives nullptr for t_id 0, a variable without a time axis.
    const Coord* t = table_entry(ctx.coords.t, var.t_id);
    if (t && t->bounds) methods.emplace_back("time: mean");
    std::string cell_methods;
    // Joins the methods with single blanks: a zonal variable over periods gets "longitude: mean
    // time: mean". With no method the text stays empty, and CfAtts then leaves the attribute out.
    for (const std::string& m : methods) cell_methods += (cell_methods.empty() ? "" : " ") + m;
    a.text("cell_methods", cell_methods);
    if (ids.forecast_time >= 0 && var.t_id > 0) a.text("coordinates", "reftime leadtime");
}

void add_cf_fill_value(RunContext& ctx, NcFile& nc, const Variable& var, const FieldStats& stats) {
    // The marker read back through 32-bit packing may lie a little off.
    if (!(stats.vmax >= spval * (1.0 - 1e-6)) || var.kind == RecordKind::data) return;
    CfAtts a(nc, nc_varid(var.nc_vid), user_entry(ctx, var.name, var.superlab));
    // netCDF requires _FillValue to have the type of its variable, so the marker is narrowed to
    // float, as the data of a float variable are.
    a.floats("_FillValue", {static_cast<float>(spval)});
    a.floats("missing_value", {static_cast<float>(spval)});
}

void write_cf_text_attributes(RunContext& ctx, NcFile& nc, const std::vector<TextRecord>& char_recs, int ncrecs) {
    if (!ctx.opt.add_char_rec) return;
    // Texts are gathered before any is written, because a second attribute of the same name would
    // replace the first. A vector keeps the names in order of first appearance.
    std::vector<std::pair<std::string, std::string>> atts;
    // Keeps a count that is negative or larger than the list within it.
    const int n = std::clamp(ncrecs, 0, static_cast<int>(char_recs.size()));
    for (int k = 0; k < n; ++k) {
        const TextRecord& rec = char_recs[static_cast<std::size_t>(k)];
        if (rec.lines <= 0) continue;
        std::string name(trim(rec.nc_name));
        // The number is the record's place in the list, with skipped records counted: if the
        // second record has no lines, a nameless third is still CHREC03.
        if (name.empty()) name = fmt::format("CHREC{:02}", k + 1);
        std::string text;
        // Stops at the shorter of the stated line count and the lines held, since the two are
        // separate fields. The line break goes before each line but the first, so the text does
        // not end in one.
        for (int l = 0; l < rec.lines && static_cast<std::size_t>(l) < rec.text.size(); ++l)
            text += (l ? "\n" : "") + std::string(trim_right(rec.text[static_cast<std::size_t>(l)]));
        // Two records named NOTE with the texts "a" and "b" become one attribute holding "a", a
        // line break and "b".
        auto same = std::find_if(atts.begin(), atts.end(), [&](const auto& p) { return p.first == name; });
        if (same == atts.end())
            atts.emplace_back(name, text);
        else
            same->second += "\n" + text;
    }
    for (const auto& [name, text] : atts) nc.put_att_text(NC_GLOBAL, name, text.empty() ? " " : text);
}

void write_cf_bounds_values(RunContext& ctx, NcFile& nc, const CfLayout& layout, const CfAxisIds& axes,
                            const CfIds& ids) {
    const auto& co = ctx.coords;
    // Needs the ids that define_cf_coord_extras filled. An axis whose id is -1 is dropped inside
    // put_bounds.
    for (std::size_t k = 0; k < co.x.size() && k < ids.xbnds.size(); ++k)
        put_bounds(nc, ids.xbnds[k], horizontal_bounds(co.x[k], false, false),
                   static_cast<std::size_t>(co.x[k].nval), "nf_put_vara_double: lon_bnds");
    for (std::size_t k = 0; k < co.y.size() && k < ids.ybnds.size(); ++k)
        put_bounds(nc, ids.ybnds[k], horizontal_bounds(co.y[k], true, ctx.opt.invert_ycoord),
                   static_cast<std::size_t>(co.y[k].nval), "nf_put_vara_double: lat_bnds");
    for (std::size_t k = 0; k < co.z.size() && k < ids.zbnds.size(); ++k) {
        // Must come before the lookup in layout.hybrid_cells: an id was given only where that list
        // reaches k, so the index below is in range as long as the layout is the one used for the
        // definitions.
        if (ids.zbnds[k] < 0) continue;
        const HybridCells& c = layout.hybrid_cells[k];
        const auto n = static_cast<std::size_t>(co.z[k].nval);
        put_bounds(nc, ids.zbnds[k], c.eta, n, "nf_put_vara_double: level bounds");
        put_bounds(nc, ids.abnds[k], c.a, n, "nf_put_vara_double: A bounds");
        put_bounds(nc, ids.bbnds[k], c.b, n, "nf_put_vara_double: B bounds");
    }
    write_cf_time_bounds(ctx, nc, axes, ids);
}

void write_cf_time_bounds(RunContext& ctx, NcFile& nc, const CfAxisIds& axes, const CfIds& ids) {
    const auto& co = ctx.coords;
    // tcoord_unlim counts from 1, hence k + 1. The axis it names is left out here, and
    // write_cf_record_bounds writes its bounds.
    for (std::size_t k = 0; k < co.t.size() && k < ids.tbnds.size(); ++k)
        if (static_cast<int>(k + 1) != axes.tcoord_unlim && co.t[k].bounds)
            put_bounds(nc, ids.tbnds[k], *co.t[k].bounds, static_cast<std::size_t>(co.t[k].nval),
                       "nf_put_vara_double: time_bnds");
}

void write_cf_record_bounds(RunContext& ctx, NcFile& nc, const CfAxisIds& axes, const CfIds& ids) {
    // Zero or less means that no time axis is unlimited; otherwise the number counts from 1 and is
    // turned into an index.
    if (axes.tcoord_unlim <= 0) return;
    const auto k = static_cast<std::size_t>(axes.tcoord_unlim - 1);
    if (k >= ids.tbnds.size() || ids.tbnds[k] < 0 || !ctx.coords.t[k].bounds) return;
    // The length of an unlimited dimension is the number of records written so far, so this
    // belongs after the records. With 12 records and 20 bounds values, 10 pairs are written; with
    // no records, put_bounds does nothing.
    const std::size_t nrec = std::min(nc.inq_dimlen(axes.tdim[k]), ctx.coords.t[k].bounds->size() / 2);
    put_bounds(nc, ids.tbnds[k], *ctx.coords.t[k].bounds, nrec, "nf_put_vara_double: time_bnds");
}

void write_cf_forecast_time(NcFile& nc, const ForecastTimes& ft, const CfIds& ids) {
    if (ids.forecast_time < 0 || ft.leadtime.empty()) return;
    const double start = days_since_start(ft.start);
    std::vector<double> time, bnds;
    // Lead times and their bounds are in hours and the axis in days: a lead time of 36 lands at
    // start + 1.5, and bounds of 0 and 744 at start and start + 31. ft.time_bnd must have a pair
    // for each lead time.
    for (std::size_t k = 0; k < ft.leadtime.size(); ++k) {
        time.push_back(start + ft.leadtime[k] / 24.0);
        bnds.push_back(start + ft.time_bnd[k][0] / 24.0);
        bnds.push_back(start + ft.time_bnd[k][1] / 24.0);
    }
    std::size_t start_at[1] = {0};
    std::size_t count[1] = {time.size()};
    nc.put_vara_double(ids.forecast_time, start_at, count, time.data(), "nf_put_vara_double: time");
    put_bounds(nc, ids.forecast_time_bnds, bnds, time.size(), "nf_put_vara_double: time_bnds");
}

}  // namespace kry
