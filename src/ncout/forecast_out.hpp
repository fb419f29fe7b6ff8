#pragma once
// What forecast mode adds to the output file: the project attributes, and
// the forecast variables (reference time, lead times, time bounds, member
// descriptions and the single-level height) with their values.
#include <string_view>

#include "meta/forecast.hpp"
#include "model/run_context.hpp"
#include "ncout/nc_file.hpp"

namespace kry {

// Library ids of the forecast dimensions and variables (-1 = none).
struct ForecastIds {
    int string4 = -1, string15 = -1, string60 = -1, time_bnd_dim = -1;
    int reftime = -1, leadtime = -1, time_bnd = -1;
    int institution = -1, experiment_id = -1, source = -1, realization = -1;
    int sc = -1;
};

// The project attributes of one target: the global set for meta_global,
// else those the projects give the netCDF name `nc_name`.
void chfp_att(RunContext& ctx, NcFile& nc, int varid, std::string_view nc_name, int meta_in);

// "string4", "string15", "string60" and "time_bnd"; the bounds dimension
// `nv_dim` in its place when one is given (>= 0).
void define_forecast_dims(NcFile& nc, ForecastIds& ids, int nv_dim = -1);

// The forecast variables, each with its attributes. `time_dim` is the first
// time coordinate's dimension and `ens_dim` the ensemble dimension (-1 when
// absent: the variables on them are then left out).
void define_forecast_vars(RunContext& ctx, NcFile& nc, int time_dim, int ens_dim, ForecastIds& ids);

// The values of the forecast variables, from the first time coordinate's
// label steps and the project flags. Returns the times it wrote (none
// without a time axis).
ForecastTimes write_forecast_values(RunContext& ctx, NcFile& nc, const ForecastIds& ids);

}  // namespace kry
