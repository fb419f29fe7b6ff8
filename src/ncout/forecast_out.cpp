/*
 * Defines the forecast dimensions and variables in the output file and later fills them. The calls
 * go in order: dimensions first, since the variables are built on their ids, then variables, then
 * values. ForecastIds carries the ids between the steps, and an id still at -1 tells the writing
 * step to skip that variable.
 */
#include "ncout/forecast_out.hpp"

#include <algorithm>

#include "core/text.hpp"
#include "meta/forecast.hpp"
#include "ncout/attributes.hpp"
#include "ncout/history.hpp"
#include "timecal/time_from_date.hpp"

namespace kry {

// The unit texts come from `ctx.usr`, so they have to be set before the time variables are given
// their attributes. The global set ignores `nc_name` and takes a history text made at the moment
// of the call.
void chfp_att(RunContext& ctx, NcFile& nc, int varid, std::string_view nc_name, int meta_in) {
    check_chfp_meta_in(ctx.out, meta_in);
    TextAtts atts = meta_in == meta_global
                        ? forecast_global_atts(ctx.opt.forecast, history_text())
                        : forecast_named_atts(nc_name, ctx.opt.assume_ocn_hgrid,
                                              ctx.usr.chfp_reftime_units, ctx.usr.chfp_leadtime_units);
    for (const auto& a : atts) nc.put_att_text(varid, a.name, a.value);
}

// The text widths are the same constants that the member texts are later padded to, so both sides
// must change together. A dimension passed as `nv_dim` has to hold two entries, because two bounds
// are written per time step.
void define_forecast_dims(NcFile& nc, ForecastIds& ids, int nv_dim) {
    ids.string4 = nc.def_dim("string4", experiment_id_width, "nf_def_dim: string4");
    ids.string15 = nc.def_dim("string15", institution_width, "nf_def_dim: string15");
    ids.string60 = nc.def_dim("string60", source_width, "nf_def_dim: string60");
    ids.time_bnd_dim = nv_dim >= 0 ? nv_dim : nc.def_dim("time_bnd", 2, "nf_def_dim: time_bnd");
}

void define_forecast_vars(RunContext& ctx, NcFile& nc, int time_dim, int ens_dim, ForecastIds& ids) {
    // The unit texts the attributes of the time variables refer to.
    ctx.usr.chfp_reftime_units = std::string(chfp_reftime_units_text);
    ctx.usr.chfp_leadtime_units = std::string(chfp_leadtime_units_text);
    // Defines one variable and attaches its attributes at once. The dimensions are listed slowest
    // first, which fixes the layout the value arrays must follow.
    auto def = [&](const char* name, nc_type type, std::vector<int> dims) {
        int vid = nc.def_var(name, type, dims, std::string("nf_def_var: ") + name);
        chfp_att(ctx, nc, vid, name, meta_data_var);
        return vid;
    };
    if (time_dim >= 0) {
        ids.reftime = def("reftime", NC_FLOAT, {time_dim});
        ids.leadtime = def("leadtime", NC_INT, {time_dim});
        ids.time_bnd = def("time_bnd", NC_INT, {time_dim, ids.time_bnd_dim});
    }
    if (ens_dim >= 0) {
        ids.institution = def("institution", NC_CHAR, {ens_dim, ids.string15});
        ids.experiment_id = def("experiment_id", NC_CHAR, {ens_dim, ids.string4});
        ids.source = def("source", NC_CHAR, {ens_dim, ids.string60});
        ids.realization = def("realization", NC_INT, {ens_dim});
    }
    // A scalar, defined only when there is no vertical coordinate.
    if (ctx.coords.z.empty()) ids.sc = def("sc", NC_FLOAT, {});
}

namespace {

// One fixed-width text per member, written as a (member, width) matrix.
void put_member_texts(NcFile& nc, int varid, const std::vector<ForecastMember>& members,
                      std::size_t width, std::string ForecastMember::*field, std::string_view label) {
    // Row m of the matrix starts at character m * width, so each text must fill exactly `width`
    // characters; with width 4 the second member begins at offset 4.
    std::string all;
    for (const auto& m : members) all += pad(m.*field, width);
    std::size_t start[2] = {0, 0};
    std::size_t count[2] = {members.size(), width};
    nc.put_vara_text(varid, start, count, all.data(), label);
}

}  // namespace

ForecastTimes write_forecast_values(RunContext& ctx, NcFile& nc, const ForecastIds& ids) {
    Out& out = ctx.out;
    ForecastTimes ft;
    // Without label steps on the first time coordinate nothing is written on the time axis, and
    // the returned times stay empty.
    if (ids.reftime >= 0 && !ctx.coords.t.empty() && ctx.coords.t.front().val &&
        !ctx.coords.t.front().val->empty()) {
        UnitsSession units;
        ft = forecast_times(out, units, *ctx.coords.t.front().val, ctx.opt.verbose);
        const std::size_t nt = ft.leadtime.size();
        // One start and count pair serves all three writes: the one-dimensional variables use just
        // the first entry, the bounds use both.
        std::size_t start[2] = {0, 0};
        std::size_t count[2] = {nt, 2};
        nc.put_vara_float(ids.reftime, start, count, ft.reftime_values.data(), "nf_put_vara_real: reftime");
        nc.put_vara_int(ids.leadtime, start, count, ft.leadtime.data(), "nf_put_vara_int: leadtime");
        // The library wants one contiguous array with time varying slowest, so the pairs (a,b),
        // (c,d) become a, b, c, d.
        std::vector<int> bnd;
        for (const auto& b : ft.time_bnd) bnd.insert(bnd.end(), b.begin(), b.end());
        nc.put_vara_int(ids.time_bnd, start, count, bnd.data(), "nf_put_vara_int: time_bnd");
    }
    if (ids.sc >= 0) {
        float sc = static_cast<float>(ctx.opt.chfp_sc_val);
        // A variable without dimensions has no start or count to give.
        nc.put_vara_float(ids.sc, nullptr, nullptr, &sc, "nf_put_vara_real: sc");
    }
    // The four ensemble variables are defined together, so this one id answers for all of them.
    if (ids.realization < 0) return ft;
    std::vector<ForecastMember> members = forecast_members(out, ctx.opt.forecast, ctx.opt.ensemble);
    put_member_texts(nc, ids.institution, members, institution_width, &ForecastMember::institution,
                     "nf_put_vara_text: institution");
    put_member_texts(nc, ids.experiment_id, members, experiment_id_width, &ForecastMember::experiment_id,
                     "nf_put_vara_text: experiment_id");
    put_member_texts(nc, ids.source, members, source_width, &ForecastMember::source,
                     "nf_put_vara_text: source");
    std::vector<int> realization;
    for (const auto& m : members) realization.push_back(m.realization);
    std::size_t start[1] = {0};
    std::size_t count[1] = {realization.size()};
    nc.put_vara_int(ids.realization, start, count, realization.data(), "nf_put_vara_int: realization");
    return ft;
}

}  // namespace kry
