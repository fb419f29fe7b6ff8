/*
 * Defines the forecast variables and queues their values. The calls build on ids kept in the
 * Planning: forecast_dims makes the dimensions, forecast_vars uses them and records the variable
 * ids, and forecast_values reads those ids to decide what to write. Values that depend on time
 * labels or members are queued as functions that compute them when run, while the single-level
 * height is queued at once. The CF variants call the plain ones first and then add the CF time
 * coordinate.
 */
#include "plan/forecast_parts.hpp"

#include <algorithm>
#include <memory>

#include "core/text.hpp"
#include "meta/forecast.hpp"
#include "plan/cf_parts.hpp"
#include "plan/globals.hpp"
#include "plan/history.hpp"
#include "timecal/time_from_date.hpp"

namespace kry {

namespace {

// The attributes are looked up by the variable's name, so the name passed here decides both.
int define(Planning& p, const char* name, ValueType type, std::vector<int> dims) {
    PlanVar v;
    v.name = name;
    v.type = type;
    v.dims = std::move(dims);
    const int var = p.b.var(std::move(v));
    forecast_attributes(p, var, name, AttTarget::data_var);
    return var;
}

// One fixed-width text per member, written as a (member, width) matrix.
PutValues member_texts(int var, const std::vector<ForecastMember>& members, std::size_t width,
                       std::string ForecastMember::*field, std::string_view label) {
    PutValues put;
    put.var = var;
    put.type = ValueType::text;
    // The texts follow each other without separators, and the count below asks for members times
    // width characters. Each must therefore fill its width exactly: at width 4, the second member
    // starts at character 4.
    for (const auto& m : members) put.text += pad(m.*field, width);
    put.start = {0, 0};
    put.count = {members.size(), width};
    put.label = std::string(label);
    return put;
}

}  // namespace

void forecast_attributes(Planning& p, int var, std::string_view nc_name, AttTarget target) {
    const auto meta_in = static_cast<int>(target);
    // Checks the target before it selects a set. Below, everything but the global target gets the
    // attributes that belong to nc_name.
    check_chfp_meta_in(p.out(), meta_in);
    const RunContext& ctx = p.ctx;
    TextAtts atts = target == AttTarget::global
                        ? forecast_global_atts(ctx.opt.meta.forecast, history_text())
                        : forecast_named_atts(nc_name, ctx.opt.grid.assume_ocn_hgrid, ctx.usr.chfp_reftime_units,
                                              ctx.usr.chfp_leadtime_units);
    for (const auto& a : atts) p.b.att(var, text_att(a.name, a.value));
}

void forecast_globals(Planning& p) { project_globals(p, {}, history_text()); }

void forecast_dims(Planning& p) {
    ForecastIds& ids = p.forecast;
    ids.string4 = p.b.dim("string4", experiment_id_width, false, "nf_def_dim: string4");
    ids.string15 = p.b.dim("string15", institution_width, false, "nf_def_dim: string15");
    ids.string60 = p.b.dim("string60", source_width, false, "nf_def_dim: string60");
    // Reuses the CF bounds dimension if it exists, so the bounds dimension step has to run before
    // this one.
    ids.time_bnd_dim = p.cf.nv_dim >= 0 ? p.cf.nv_dim : p.b.dim("time_bnd", 2, false, "nf_def_dim: time_bnd");
}

void forecast_vars(Planning& p) {
    // The unit texts the attributes of the time variables refer to.
    p.ctx.usr.chfp_reftime_units = std::string(chfp_reftime_units_text);
    // Both unit texts must be in place before the first define, which reads them while it adds the
    // attributes.
    p.ctx.usr.chfp_leadtime_units = std::string(chfp_leadtime_units_text);
    ForecastIds& ids = p.forecast;
    // Minus one stands for an absent dimension, and the variables on it are then not defined.
    const int time_dim = p.ids.tdim.empty() ? -1 : p.ids.tdim.front();
    const int ens_dim = p.ids.ens_dim;
    if (time_dim >= 0) {
        ids.reftime = define(p, "reftime", ValueType::float32, {time_dim});
        ids.leadtime = define(p, "leadtime", ValueType::int32, {time_dim});
        ids.time_bnd = define(p, "time_bnd", ValueType::int32, {time_dim, ids.time_bnd_dim});
    }
    if (ens_dim >= 0) {
        ids.institution = define(p, "institution", ValueType::text, {ens_dim, ids.string15});
        ids.experiment_id = define(p, "experiment_id", ValueType::text, {ens_dim, ids.string4});
        ids.source = define(p, "source", ValueType::text, {ens_dim, ids.string60});
        ids.realization = define(p, "realization", ValueType::int32, {ens_dim});
    }
    // Has no dimensions: one height for the whole file, wanted only when no vertical coordinate
    // gives one.
    if (p.ctx.coords.z.empty()) ids.sc = define(p, "sc", ValueType::float32, {});
}

void cf_forecast_vars(Planning& p) {
    forecast_vars(p);
    cf_forecast_time(p);
}

void forecast_values(Planning& p) {
    // Copied for the functions queued below, so the variables must already be defined when this
    // runs.
    const ForecastIds ids = p.forecast;
    const auto& t = p.ctx.coords.t;
    if (ids.reftime >= 0 && !t.empty() && t.front().val && !t.front().val->empty()) {
        // The label steps are copied into the function, which does not need the Planning when it
        // runs. The pointer times is shared instead: what it points to is filled only once the
        // function has run.
        p.b.compute({[ids, steps = *t.front().val, verbose = p.opt().run.verbose, times = p.forecast_times](Out& out) {
            UnitsSession units;
            *times = forecast_times(out, units, steps, verbose);
            const ForecastTimes& ft = *times;
            const std::size_t nt = ft.leadtime.size();
            std::vector<PutValues> puts(3);
            for (PutValues& put : puts) {
                // The count of two values a time serves all three variables:
                // only the time bounds have a second dimension.
                put.start = {0, 0};
                // netCDF reads as many entries of start and count as a variable has dimensions, so
                // the one-dimensional variables take nt and ignore the 2.
                put.count = {nt, 2};
            }
            puts[0].var = ids.reftime;
            puts[0].type = ValueType::float32;
            puts[0].floats = ft.reftime_values;
            puts[0].label = "nf_put_vara_real: reftime";
            puts[1].var = ids.leadtime;
            puts[1].type = ValueType::int32;
            puts[1].ints = ft.leadtime;
            puts[1].label = "nf_put_vara_int: leadtime";
            puts[2].var = ids.time_bnd;
            puts[2].type = ValueType::int32;
            // Flattened time by time, as the last dimension varies fastest: bounds (0, 31) and
            // (31, 59) become 0, 31, 31, 59.
            for (const auto& b : ft.time_bnd) puts[2].ints.insert(puts[2].ints.end(), b.begin(), b.end());
            puts[2].label = "nf_put_vara_int: time_bnd";
            return puts;
        }});
    }
    if (ids.sc >= 0) {
        PutValues sc;
        sc.var = ids.sc;
        sc.type = ValueType::float32;
        sc.floats = {static_cast<float>(p.opt().meta.chfp_sc_val)};
        sc.label = "nf_put_vara_real: sc";
        p.b.put(std::move(sc));
    }
    // The four ensemble variables are defined together, so this one id tells whether any of them
    // exists. Nothing unrelated to members may follow this return.
    if (ids.realization < 0) return;
    p.b.compute({[ids, flags = p.opt().meta.forecast, ensemble = p.opt().output.ensemble](Out& out) {
        // One list serves all four variables, so index i is the same member in each.
        std::vector<ForecastMember> members = forecast_members(out, flags, ensemble);
        std::vector<PutValues> puts;
        puts.push_back(member_texts(ids.institution, members, institution_width, &ForecastMember::institution,
                                    "nf_put_vara_text: institution"));
        puts.push_back(member_texts(ids.experiment_id, members, experiment_id_width, &ForecastMember::experiment_id,
                                    "nf_put_vara_text: experiment_id"));
        puts.push_back(member_texts(ids.source, members, source_width, &ForecastMember::source,
                                    "nf_put_vara_text: source"));
        PutValues realization;
        realization.var = ids.realization;
        realization.type = ValueType::int32;
        for (const auto& m : members) realization.ints.push_back(m.realization);
        realization.start = {0};
        // Taken after the loop has filled the values, so the count always matches them.
        realization.count = {realization.ints.size()};
        realization.label = "nf_put_vara_int: realization";
        puts.push_back(std::move(realization));
        return puts;
    }});
}

void cf_forecast_values(Planning& p) {
    forecast_values(p);
    cf_forecast_time_values(p);
}

}  // namespace kry
