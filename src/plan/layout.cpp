#include "plan/layout.hpp"

#include <fmt/format.h>

#include <sstream>

#include "model/verbosity.hpp"
#include "plan/axes.hpp"
#include "plan/cf_parts.hpp"
#include "plan/data_vars.hpp"
#include "plan/forecast_parts.hpp"
#include "plan/globals.hpp"
#include "scan/listings.hpp"

namespace kry {

void no_part(Planning&) {}

namespace {

void cf_prepare(Planning& p) { p.cf_layout = prepare_cf_layout(p.ctx, p.vars, p.input); }

constexpr Layout classic_layout{
    .globals = classic_globals,
    .bounds_dim = time_bounds_dim,
    .coordinate_extras = dated_time_extras,
    .bounds_values = time_bounds_values,
    .records_dims = records_dims,
    .records_vars = records_vars,
};

// The forecast projects' layout: their axes, attributes and variables.
// Their time values are the raw labels: no bounds, no CF time axes.
constexpr Layout forecast_layout{
    .globals = forecast_globals,
    .forecast_axes = true,
    .forecast_dims = forecast_dims,
    .forecast_vars = forecast_vars,
    .forecast_values = forecast_values,
    .project_attributes = forecast_attributes,
    .records_dims = records_dims,
    .records_vars = records_vars,
};

// What "-CF" changes in a layout: time values from the labels, bounds and
// the CF attributes of every axis and field, the text and free-data
// records as global attributes.
constexpr Layout with_cf(Layout l) {
    l.prepare = cf_prepare;
    l.label_times = true;
    l.bounds_dim = cf_bounds_dim;
    l.coordinate_extras = cf_coordinate_extras;
    l.bounds_values = cf_bounds_values;
    l.fill_slots = cf_fill_slots;
    l.records_dims = no_part;
    l.records_vars = no_part;
    l.records_atts = cf_records_atts;
    return l;
}

constexpr Layout cf_layout = [] {
    Layout l = with_cf(classic_layout);
    l.globals = cf_globals;
    l.data_extras = cf_data_attributes;
    return l;
}();

constexpr Layout cf_forecast_layout = [] {
    Layout l = with_cf(forecast_layout);
    l.globals = cf_forecast_globals;
    l.forecast_vars = cf_forecast_vars;
    l.forecast_values = cf_forecast_values;
    l.data_extras = cf_forecast_data_attributes;
    return l;
}();

// [forecast][CF]
constexpr const Layout* layouts[2][2] = {{&classic_layout, &cf_layout}, {&forecast_layout, &cf_forecast_layout}};

const Layout& layout_for(const MetadataOptions& meta) {
    return *layouts[meta.forecast.any()][meta.cf_compliant];
}

void list_variables(Out& out, const std::vector<Variable>& vars, const std::vector<TextRecord>& char_recs,
                    int ncrecs) {
    for (std::size_t i = 0; i < vars.size(); ++i) {
        const Variable& v = vars[i];
        out.line(fmt::format("{:>4} {:<4} {:<4}{:>6}{:>6}{:>6}{:>6}{:>6}{:>6}{:>6}", i + 1, kind_name(v.kind),
                             v.name, v.nxdim, v.nydim, v.nzdim, v.ntdim, v.z_id, v.t_id, v.nrec));
    }
    for (int k = 0; k < ncrecs && static_cast<std::size_t>(k) < char_recs.size(); ++k)
        list_text_record(out, char_recs[static_cast<std::size_t>(k)]);
    for (std::size_t i = 0; i < vars.size(); ++i)
        out.say("i, var(i)%name, var(i)%nc_name, var(i)%file_name : ", i + 1, vars[i].name, " ", vars[i].nc_name,
                " ", vars[i].file_name);
}

// The definitions, in the order the writer makes them.
void definitions(Planning& p) {
    const Layout& layout = p.layout;
    layout.globals(p);
    coordinate_dims(p);
    layout.bounds_dim(p);
    layout.forecast_dims(p);
    layout.records_dims(p);
    coordinate_vars(p);
    layout.coordinate_extras(p);
    layout.forecast_vars(p);
    data_vars(p);
    statistics_slots(p);
    layout.records_vars(p);
    layout.records_atts(p);
    data_storage(p);
}

// The writes, in the order the writer makes them: the record coordinate's
// values last, so that their number is the number of records the data
// have established.
void writes(Planning& p) {
    p.b.begin_writes();
    coordinate_values(p);
    p.layout.bounds_values(p);
    p.layout.forecast_values(p);
    data_values(p);
    text_values(p);
    record_coordinate_values(p);
    record_bounds_values(p);
}

}  // namespace

Plan plan_output(RunContext& ctx, std::vector<Variable>& vars, std::vector<TextRecord>& char_recs, int ncrecs,
                 const ScratchStats& written, const RecordReader* input) {
    Planning p(ctx, vars, char_recs, ncrecs, written, layout_for(ctx.opt.meta), input);
    Out& out = ctx.out;
    const RunOptions& opt = ctx.opt;
    const CoordTables& co = ctx.coords;
    if (at_least(opt.run.verbose, Verbosity::records)) list_variables(out, vars, char_recs, ncrecs);
    rename_variables(out, ctx, vars);
    p.layout.prepare(p);
    p.data = count_data_records(out, vars);
    if (at_least(opt.run.verbose, Verbosity::records))
        out.say("nxcoord,nycoord,nzcoord,ntcoord: ", co.x.size(), co.y.size(), co.z.size(), co.t.size());
    p.var_of.assign(vars.size(), -1);
    p.ndims.assign(vars.size(), 0);
    p.defined.assign(vars.size(), 0);
    if (p.b.run([&] { definitions(p); })) p.b.run([&] { writes(p); });
    std::ostringstream closing;
    Out(closing).say("nc_write: Created netcdf file ", opt.files.outfile);
    return p.b.finish(closing.str());
}

}  // namespace kry
