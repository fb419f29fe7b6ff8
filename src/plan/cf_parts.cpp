/*
 * Adds to an output plan what CF asks for beyond the plain coordinates and fields: descriptive
 * attributes, bounds variables and the values of those bounds. The work comes in two stages, first
 * the definitions, which record variable ids in p.cf, then the value functions, which read those
 * ids and skip an id of -1. The nv dimension must exist before a bounds variable is planned, and
 * the forecast time variable before the data attributes that depend on it. Attributes set through
 * CfAtts give way to the user's metadata entry, and a user's own bounds attribute on a coordinate
 * axis also keeps the matching bounds variable from being made.
 */
#include "plan/cf_parts.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "core/text.hpp"
#include "meta/builtin_meta.hpp"
#include "meta/forecast.hpp"
#include "plan/cf_bounds.hpp"
#include "plan/cf_time.hpp"
#include "plan/globals.hpp"
#include "timecal/label_times.hpp"

namespace kry {

namespace {

// Adds text attributes to one target, except those its user entry gives:
// the user's own values, given before, stand.
class CfAtts {
public:
    CfAtts(Planning& p, int var, const MetadataEntry* user) : p_(p), var_(var), user_(user) {}
    void text(std::string_view name, std::string_view value) {
        // An empty value writes no attribute at all, so callers can pass on a description that may
        // be missing without testing it.
        if (value.empty() || user_gives(name)) return;
        p_.b.att(var_, text_att(name, value));
    }
    bool user_gives(std::string_view name) const {
        // No entry for the target means the user gives nothing, and the CF text is used.
        if (!user_) return false;
        return std::any_of(user_->attr.begin(), user_->attr.end(),
                           [&](const AttributeValue& a) { return trim(a.name) == name; });
    }

private:
    Planning& p_;
    int var_;
    const MetadataEntry* user_;
};

// Whether a horizontal axis holds positions in degrees rather than point numbers.
bool in_degrees(const GridOptions& grid, const Coord& c) {
    if (grid.assume_atm_hgrid || !trim(c.units).empty()) return true;
    if (!c.val) return false;
    // Without units, values of exactly 1, 2, 3, ... are read as point numbers, while 0, 1, 2 or 1,
    // 2.5, 4 count as degrees. One deviation is enough.
    for (std::size_t i = 0; i < c.val->size(); ++i)
        if ((*c.val)[i] != static_cast<double>(i + 1)) return true;
    return false;
}

// The blanks around the word matter: "days since ..." is a time unit, plain "days" is not.
bool is_time_unit(std::string_view units) { return units.find(" since ") != std::string_view::npos; }

std::string bounds_name(const Coord& c) { return std::string(trim(c.nc_name)) + "_bnds"; }

// Bounds pairs of a horizontal axis as written (latitudes reversed on request).
std::vector<double> horizontal_bounds(const Coord& c, bool latitude, bool reversed) {
    // An empty result is passed on to put_bounds, which then plans no values.
    if (!c.val || c.val->empty()) return {};
    const std::vector<double>& v = *c.val;
    std::vector<double> edges;
    // Gaussian latitudes have edges of their own that are not midway between the points. If none
    // come back, the midpoints serve as for any other axis.
    if (latitude && are_gaussian_latitudes(v)) edges = gaussian_edges(static_cast<int>(v.size()));
    if (edges.empty()) edges = midpoint_edges(v);
    // Keeps an edge estimated for the outermost rows from lying beyond a pole.
    if (latitude) clip_edges(edges, -90.0, 90.0);
    return bounds_pairs(edges, reversed);
}

void horizontal_atts(const GridOptions& grid, CfAtts& a, const Coord& c, bool latitude, const std::string& bnds) {
    // Point numbers get no axis or bounds attribute. cf_coordinate_extras asks in_degrees as well
    // before it plans the bounds variable, so the attribute and the variable come together.
    if (!in_degrees(grid, c)) {
        a.text("units", "1");
        return;
    }
    a.text("standard_name", latitude ? "latitude" : "longitude");
    a.text("units", latitude ? "degrees_north" : "degrees_east");
    a.text("axis", latitude ? "Y" : "X");
    a.text("bounds", bnds);
}

void level_atts(const GridOptions& grid, CfAtts& a, const Coord& z, const CfLayout& layout, std::size_t k,
                int avar, int bvar) {
    a.text("axis", "Z");
    a.text("positive", "down");  // pressure, depth and level numbers all grow downwards here
    if (z.ctype == "eta levels") {
        a.text("standard_name", "atmosphere_hybrid_sigma_pressure_coordinate");
        a.text("units", "1");
        // The conditional makes a temporary string, which lives as long as this reference, so an
        // index past the end simply reads as no reason.
        const std::string& missing = k < layout.formula_missing.size() ? layout.formula_missing[k] : std::string();
        // The formula names three other variables, so it is stated only when all of them are
        // there. For an axis lev and a pressure ps it reads "ap: A_lev b: B_lev ps: ps", meaning p
        // = ap + b * ps.
        if (missing.empty() && avar >= 0 && bvar >= 0 && !layout.ps_name.empty()) {
            const std::string n(trim(z.nc_name));
            a.text("formula_terms", fmt::format("ap: A_{} b: B_{} ps: {}", n, n, layout.ps_name));
        } else {
            // Says in the file itself why the levels cannot be turned into pressures: the reason
            // found by prepare_cf_layout, or else that the coefficients are left out.
            a.text("comment", missing.empty() ? "no formula_terms: the hybrid coefficients are not written" : missing);
        }
    } else if (z.ctype == "pressure levels") {
        a.text("standard_name", "air_pressure");
        a.text("units", trim(z.units).empty() ? "hPa" : trim(z.units));
    } else if (grid.assume_ocn_hgrid) {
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

// Every bounds variable has the shape (axis, nv), so p.cf.nv_dim must be set by cf_bounds_dim
// before this is called.
int bounds_var(Planning& p, const std::string& name, int dim) {
    PlanVar v;
    v.name = name;
    v.type = ValueType::float64;
    v.dims = {dim, p.cf.nv_dim};
    return p.b.var(std::move(v));
}

// The bounds of hybrid levels: the interfaces around each level, and the
// coefficients there with formula_terms of their own, as CF has them for the
// bounds of parametric coordinates.
void hybrid_bounds(Planning& p, const std::string& n, int zvar, int zdim, std::size_t k) {
    const std::string bnds = n + "_bnds", a = "A_" + n + "_bnds", b = "B_" + n + "_bnds";
    CfIds& ids = p.cf;
    // Written past CfAtts, which is why the caller first makes sure that the user gives neither
    // bounds nor formula_terms for this axis.
    p.b.att(zvar, text_att("bounds", bnds));
    ids.zbnds[k] = bounds_var(p, bnds, zdim);
    p.b.att(ids.zbnds[k], text_att("formula_terms", fmt::format("ap: {} b: {} ps: {}", a, b, p.cf_layout.ps_name)));
    ids.abnds[k] = bounds_var(p, a, zdim);
    p.b.att(ids.abnds[k], text_att("long_name", "hybrid coefficient A at the layer interfaces"));
    p.b.att(ids.abnds[k], text_att("units", "Pa"));
    ids.bbnds[k] = bounds_var(p, b, zdim);
    p.b.att(ids.bbnds[k], text_att("long_name", "hybrid coefficient B at the layer interfaces"));
    p.b.att(ids.bbnds[k], text_att("units", "1"));
}

void time_atts(CfAtts& a, const Coord& t, const std::string& bnds) {
    const std::string_view units = trim(t.units);
    a.text("axis", "T");
    // The units decide whether the axis holds dates; a calendar on bare step numbers would make
    // readers decode them as times.
    if (is_time_unit(units)) {
        a.text("standard_name", "time");
        a.text("units", units);
        a.text("calendar", label_calendar);
    } else {
        // Raw label steps (no time step known, or "-raw_time").
        a.text("units", "1");
        a.text("comment", "model time step numbers of the labels");
    }
    if (t.bounds) a.text("bounds", bnds);
}

// Bounds pairs of n points, when there are that many.
void put_bounds(Planning& p, int var, const std::vector<double>& b, std::size_t n, std::string_view what) {
    // Nothing is planned for an axis without a bounds variable or with too few values: 3 points
    // need 6. A longer list is cut to the first 2 * n values.
    if (var < 0 || n == 0 || b.size() < 2 * n) return;
    PutValues put;
    put.var = var;
    put.type = ValueType::float64;
    put.doubles.assign(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(2 * n));
    put.start = {0, 0};
    put.count = {n, 2};
    put.label = std::string(what);
    p.b.put(std::move(put));
}

std::string cf_history(const MetadataOptions& meta) {
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    return cf_history_text(utc, meta.command_line);
}

void data_attributes(Planning& p, int var, const Variable& v, bool classic_long_name) {
    CfAtts a(p, var, user_entry(p.ctx, v.name, v.superlab));
    const CfDescription d = cf_description(v);
    // The built-in description comes first. The variable's own long name stands in only where the
    // caller asks for it, so in the other case a variable may end up without one.
    if (!d.long_name.empty())
        a.text("long_name", d.long_name);
    else if (classic_long_name)
        a.text("long_name", att_text(v.long_name));
    a.text("standard_name", d.standard_name);
    // The variable's own units win over the built-in ones. If both are empty, cf_units_text turns
    // them into "1", so a units attribute is written in any case unless the user gives it.
    a.text("units", cf_units_text(trim(v.units).empty() ? d.units : v.units));

    std::vector<std::string> methods;
    // The area said in words: scalar coordinates stating it would become
    // coordinates of every variable in tools that read a file as one data
    // set (xarray).
    if (v.kind == RecordKind::series) methods.emplace_back("area: mean (whole globe)");
    if (v.kind == RecordKind::zonal) methods.emplace_back("longitude: mean");
    const Coord* t = table_entry(p.ctx.coords.t, v.t_id);
    // Bounds on the time axis are taken as the sign that the values are means over those
    // intervals.
    if (t && t->bounds) methods.emplace_back("time: mean");
    std::string cell_methods;
    // Joined by blanks in the order added, as in "longitude: mean time: mean". With no method the
    // string stays empty and no attribute is written.
    for (const std::string& m : methods) cell_methods += (cell_methods.empty() ? "" : " ") + m;
    a.text("cell_methods", cell_methods);
    // Relies on cf_forecast_time having run before, since a forecast_time id below 0 leaves the
    // attribute out.
    if (p.cf.forecast_time >= 0 && v.t_id > 0) a.text("coordinates", "reftime leadtime");
}

}  // namespace

std::string cf_units_text(std::string_view units) {
    static const struct {
        std::string_view table, udunits;
    } spellings[] = {{"mb", "hPa"}, {"1/sec", "s-1"}};
    units = trim(units);
    if (units.empty()) return "1";
    // Only a whole unit is respelled: "mb" becomes "hPa", but "mb/day" is returned as it stands,
    // apart from the blanks at its ends.
    for (const auto& s : spellings)
        if (units == s.table) return std::string(s.udunits);
    return std::string(units);
}

std::string cf_history_text(const std::tm& utc, std::string_view command_line) {
    // std::tm counts years from 1900 and months from 0, hence the two additions; the Z says that
    // the caller must pass UTC, as cf_history does.
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z: {}", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                       utc.tm_hour, utc.tm_min, utc.tm_sec, command_line);
}

void cf_globals(Planning& p) { usual_globals(p, {cf_conventions, cf_history(p.opt().meta), false}); }

void cf_forecast_globals(Planning& p) { project_globals(p, cf_conventions, cf_history(p.opt().meta)); }

// Holds the two ends of an interval. The id is kept in p.cf because all bounds variables share
// this one dimension.
void cf_bounds_dim(Planning& p) { p.cf.nv_dim = p.b.dim("nv", 2, false, "nf_def_dim: nv"); }

void time_bounds_dim(Planning& p) {
    const auto& t = p.ctx.coords.t;
    // Defined only if a time axis has bounds, so that the file does not get a dimension nothing
    // uses.
    if (std::any_of(t.begin(), t.end(), [](const Coord& c) { return c.bounds.has_value(); })) cf_bounds_dim(p);
}

void cf_coordinate_extras(Planning& p) {
    const RunOptions& opt = p.opt();
    const auto& co = p.ctx.coords;
    const AxisIds& axes = p.ids;
    CfIds& ids = p.cf;
    // An id of -1 means no bounds variable; the value functions test for it, so the lists must
    // have one entry per axis even where nothing is planned.
    ids.xbnds.assign(co.x.size(), -1);
    ids.ybnds.assign(co.y.size(), -1);
    // Longitudes and latitudes go through the same loop. The members are references, so setting
    // h.bnds[k] fills ids.xbnds or ids.ybnds directly.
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
            CfAtts a(p, h.var[k], user_entry(p.ctx, c.name, ""));
            horizontal_atts(opt.grid, a, c, h.latitude, bounds_name(c));
            // If the user names other bounds, a variable of ours would be left without anything
            // pointing to it, so none is made.
            if (in_degrees(opt.grid, c) && !a.user_gives("bounds")) h.bnds[k] = bounds_var(p, bounds_name(c), h.dim[k]);
        }
    }
    ids.zbnds.assign(co.z.size(), -1);
    ids.abnds.assign(co.z.size(), -1);
    ids.bbnds.assign(co.z.size(), -1);
    const CfLayout& layout = p.cf_layout;
    for (std::size_t k = 0; k < co.z.size(); ++k) {
        const Coord& z = co.z[k];
        // The coefficient lists may be shorter than the table of level axes; an axis beyond their
        // end counts as having no coefficients.
        const int avar = k < axes.avar.size() ? axes.avar[k] : -1;
        const int bvar = k < axes.bvar.size() ? axes.bvar[k] : -1;
        CfAtts a(p, axes.zvar[k], user_entry(p.ctx, z.name, ""));
        level_atts(opt.grid, a, z, layout, k, avar, bvar);
        // Cells exist only for axes whose formula holds, as prepare_cf_layout fills them. Both
        // coefficients must be written too, because the bounds repeat the formula with
        // coefficients of their own.
        if (k < layout.hybrid_cells.size() && !layout.hybrid_cells[k].eta.empty() && avar >= 0 && bvar >= 0 &&
            !a.user_gives("bounds") && !a.user_gives("formula_terms"))
            hybrid_bounds(p, std::string(trim(z.nc_name)), axes.zvar[k], axes.zdim[k], k);
        if (avar >= 0) {
            // Goes to the coefficient variable directly, since the CfAtts object here writes to
            // the level axis.
            p.b.att(avar, text_att("long_name", "hybrid coefficient A (pressure term)"));
            p.b.att(avar, text_att("units", "Pa"));
        }
        if (bvar >= 0) {
            p.b.att(bvar, text_att("long_name", "hybrid coefficient B (surface pressure factor)"));
            p.b.att(bvar, text_att("units", "1"));
        }
    }
    cf_time_extras(p);
}

void cf_time_extras(Planning& p) {
    const auto& co = p.ctx.coords;
    const AxisIds& axes = p.ids;
    p.cf.tbnds.assign(co.t.size(), -1);
    for (std::size_t k = 0; k < co.t.size() && k < axes.tvar.size(); ++k) {
        const Coord& t = co.t[k];
        CfAtts a(p, axes.tvar[k], user_entry(p.ctx, t.name, ""));
        time_atts(a, t, bounds_name(t));
        // The attribute is set in time_atts under the same conditions, and the id is what
        // time_bounds_values and record_bounds_values later look for.
        if (t.bounds && !a.user_gives("bounds")) p.cf.tbnds[k] = bounds_var(p, bounds_name(t), axes.tdim[k]);
    }
}

void dated_time_extras(Planning& p) {
    // The dates as CF states them.
    if (labels_are_dates(p.opt().time) && p.ctx.params.time_udunits) cf_time_extras(p);
}

void cf_forecast_time(Planning& p) {
    const AxisIds& axes = p.ids;
    const ForecastIds& forecast = p.forecast;
    // Without a time dimension, a lead time variable and a time axis there is nothing to attach
    // valid times to; p.cf.forecast_time is then left as it was, and later steps go by its sign.
    if (axes.tdim.empty() || forecast.leadtime < 0 || p.ctx.coords.t.empty()) return;
    const Coord& t = p.ctx.coords.t.front();
    const std::string name(trim(t.nc_name));
    PlanVar v;
    v.name = name;
    v.type = ValueType::float64;
    // Shares the dimension of the first time axis, so each lead time gets exactly one valid time.
    v.dims = {axes.tdim.front()};
    p.cf.forecast_time = p.b.var(std::move(v));
    CfAtts a(p, p.cf.forecast_time, user_entry(p.ctx, t.name, ""));
    a.text("standard_name", "time");
    a.text("long_name", "valid time");
    a.text("units", days_since_year_one);
    a.text("calendar", label_calendar);
    a.text("axis", "T");
    a.text("bounds", name + "_bnds");
    p.cf.forecast_time_bnds = bounds_var(p, name + "_bnds", axes.tdim.front());
    // The project's time bounds are hours from the start, as the lead times are.
    p.b.att(forecast.leadtime, text_att("bounds", "time_bnd"));
    if (forecast.realization >= 0) p.b.att(forecast.realization, text_att("units", "1"));
}

void cf_forecast_time_values(Planning& p) {
    if (p.cf.forecast_time < 0) return;
    // The values are worked out when the plan runs this function, not here. It captures the two
    // ids by value, so it needs nothing from p by reference.
    p.b.compute({[times = p.forecast_times, var = p.cf.forecast_time, bnds = p.cf.forecast_time_bnds](Out&) {
        std::vector<PutValues> puts;
        const ForecastTimes& ft = *times;
        if (ft.leadtime.empty()) return puts;
        const double start = days_since_start(ft.start);
        PutValues time, bounds;
        for (std::size_t k = 0; k < ft.leadtime.size(); ++k) {
            // Lead times and their bounds are hours, while the units are days: a lead time of 36
            // hours lies 1.5 days after the start. Each lead time needs its entry in time_bnd.
            time.doubles.push_back(start + ft.leadtime[k] / 24.0);
            bounds.doubles.push_back(start + ft.time_bnd[k][0] / 24.0);
            bounds.doubles.push_back(start + ft.time_bnd[k][1] / 24.0);
        }
        time.var = var;
        time.type = ValueType::float64;
        time.start = {0};
        time.count = {time.doubles.size()};
        time.label = "nf_put_vara_double: time";
        // Copied rather than moved, because the count of the bounds below still asks for the size
        // of time.doubles.
        puts.push_back(time);
        if (bnds >= 0) {
            bounds.var = bnds;
            bounds.type = ValueType::float64;
            bounds.start = {0, 0};
            bounds.count = {time.doubles.size(), 2};
            bounds.label = "nf_put_vara_double: time_bnds";
            puts.push_back(std::move(bounds));
        }
        return puts;
    }});
}

void cf_data_attributes(Planning& p, int var, const Variable& v) { data_attributes(p, var, v, false); }

// Differs from cf_data_attributes only in falling back on the variable's own long name when the
// built-in table has none.
void cf_forecast_data_attributes(Planning& p, int var, const Variable& v) { data_attributes(p, var, v, true); }

std::vector<std::string> cf_fill_slots(Planning& p, const Variable& v) {
    if (v.kind == RecordKind::data) return {};
    const MetadataEntry* user = user_entry(p.ctx, v.name, v.superlab);
    std::vector<std::string> slots;
    for (const char* name : {"_FillValue", "missing_value"}) {
        const bool given = user && std::any_of(user->attr.begin(), user->attr.end(),
                                               [&](const AttributeValue& a) { return trim(a.name) == name; });
        // Returns the names that the user leaves open: an entry giving only _FillValue leaves
        // missing_value. Variables of kind data get neither.
        if (!given) slots.emplace_back(name);
    }
    return slots;
}

void cf_records_atts(Planning& p) {
    const RunOptions& opt = p.opt();
    if (opt.output.add_char_rec) {
        std::vector<std::pair<std::string, std::string>> atts;
        // Limits the count to the records really held, so that neither a negative nor a too large
        // ncrecs leads outside the list.
        const int n = std::clamp(p.ncrecs, 0, static_cast<int>(p.char_recs.size()));
        for (int k = 0; k < n; ++k) {
            const TextRecord& rec = p.char_recs[static_cast<std::size_t>(k)];
            if (rec.lines <= 0) continue;
            std::string name(trim(rec.nc_name));
            // A record without a name is called after its position counted from 1, so the third
            // becomes CHREC03.
            if (name.empty()) name = fmt::format("CHREC{:02}", k + 1);
            std::string text;
            for (int l = 0; l < rec.lines && static_cast<std::size_t>(l) < rec.text.size(); ++l)
                text += (l ? "\n" : "") + std::string(trim_right(rec.text[static_cast<std::size_t>(l)]));
            // Records of the same name are joined, one below the other, because a second attribute
            // of that name would replace the first. The vector keeps them in order of first
            // appearance.
            auto same = std::find_if(atts.begin(), atts.end(), [&](const auto& a) { return a.first == name; });
            if (same == atts.end())
                atts.emplace_back(name, text);
            else
                same->second += "\n" + text;
        }
        // The target -1 is the file as a whole. A text without characters is written as a single
        // blank, so the record still leaves its attribute.
        for (const auto& [name, text] : atts) p.b.att(-1, text_att(name, text.empty() ? " " : text));
    }
    data_record_atts(p);
}

void cf_bounds_values(Planning& p) {
    const auto& co = p.ctx.coords;
    const CfIds& ids = p.cf;
    for (std::size_t k = 0; k < co.x.size() && k < ids.xbnds.size(); ++k)
        put_bounds(p, ids.xbnds[k], horizontal_bounds(co.x[k], false, false), static_cast<std::size_t>(co.x[k].nval),
                   "nf_put_vara_double: lon_bnds");
    // The bounds are reversed together with the latitudes, or each row would carry the cell of its
    // mirror image.
    for (std::size_t k = 0; k < co.y.size() && k < ids.ybnds.size(); ++k)
        put_bounds(p, ids.ybnds[k], horizontal_bounds(co.y[k], true, p.opt().output.invert_ycoord),
                   static_cast<std::size_t>(co.y[k].nval), "nf_put_vara_double: lat_bnds");
    for (std::size_t k = 0; k < co.z.size() && k < ids.zbnds.size(); ++k) {
        // A set id also guarantees that hybrid_cells has an entry at k, since cf_coordinate_extras
        // checks that before planning the variable. The A and B ids are set along with it.
        if (ids.zbnds[k] < 0) continue;
        const HybridCells& c = p.cf_layout.hybrid_cells[k];
        const auto n = static_cast<std::size_t>(co.z[k].nval);
        put_bounds(p, ids.zbnds[k], c.eta, n, "nf_put_vara_double: level bounds");
        put_bounds(p, ids.abnds[k], c.a, n, "nf_put_vara_double: A bounds");
        put_bounds(p, ids.bbnds[k], c.b, n, "nf_put_vara_double: B bounds");
    }
    time_bounds_values(p);
}

void time_bounds_values(Planning& p) {
    const auto& co = p.ctx.coords;
    // tcoord_unlim counts from 1 and k from 0, hence the k + 1. The unlimited axis is left to
    // record_bounds_values; with 0 there is none, and all time axes are handled here.
    for (std::size_t k = 0; k < co.t.size() && k < p.cf.tbnds.size(); ++k)
        if (static_cast<int>(k + 1) != p.ids.tcoord_unlim && co.t[k].bounds)
            put_bounds(p, p.cf.tbnds[k], *co.t[k].bounds, static_cast<std::size_t>(co.t[k].nval),
                       "nf_put_vara_double: time_bnds");
}

void record_bounds_values(Planning& p) {
    if (p.ids.tcoord_unlim <= 0) return;
    const auto k = static_cast<std::size_t>(p.ids.tcoord_unlim - 1);
    if (k >= p.cf.tbnds.size() || p.cf.tbnds[k] < 0 || !p.ctx.coords.t[k].bounds) return;
    const std::vector<double>& b = *p.ctx.coords.t[k].bounds;
    PutValues put;
    put.var = p.cf.tbnds[k];
    put.type = ValueType::float64;
    put.doubles = b;
    put.start = {0, 0};
    // The count of records is left at 0 and tied to the time dimension through records_of, as an
    // unlimited axis has no fixed length. records_max is the number of pairs at hand: 12 values
    // make 6.
    put.count = {0, 2};
    put.records_of = p.ids.tdim[k];
    put.records_max = b.size() / 2;
    put.label = "nf_put_vara_double: time_bnds";
    p.b.put(std::move(put));
}

}  // namespace kry
