#pragma once
// What "-CF" adds to the output file: the global attributes of the
// conventions, the attributes that say what every axis and field is, cell
// bounds, the text records as global attributes, and in forecast mode a time
// coordinate of valid times. User metadata is applied last and wins: an
// attribute the matching user entry gives is left to it.
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "meta/forecast.hpp"
#include "model/run_context.hpp"
#include "stats/field_stats.hpp"
#include "ncout/cf_layout.hpp"
#include "ncout/forecast_out.hpp"
#include "ncout/nc_file.hpp"

namespace kry {

inline constexpr std::string_view cf_conventions = "CF-1.11";

// Library ids of the coordinates as the writer defined them (-1 = none).
struct CfAxisIds {
    std::vector<int> xdim, ydim, zdim, tdim;
    std::vector<int> xvar, yvar, zvar, tvar, avar, bvar;
    int tcoord_unlim = 0;  // 1-based record time coordinate, 0 for none
};

// What the CF additions defined, for writing their values.
struct CfIds {
    int nv_dim = -1;
    std::vector<int> xbnds, ybnds, tbnds;
    int forecast_time = -1, forecast_time_bnds = -1;
    // The bounds of hybrid levels and their coefficients, by level axis.
    std::vector<int> zbnds, abnds, bbnds;
};

// The units text CF output writes for a table unit: UDUNITS spellings for
// the few the table writes otherwise, "1" for none.
std::string cf_units_text(std::string_view units);

// "history": the ISO 8601 time of the run in UTC and the command line.
std::string cf_history_text(const std::tm& utc, std::string_view command_line);

// The global attributes of a CF file: the classic set (or the forecast
// project's), "Conventions" and the CF "history"; user global attributes
// after them (outside forecast mode, as classic).
void write_cf_global_atts(RunContext& ctx, NcFile& nc);

// The "nv" dimension of the bounds.
int define_cf_bounds_dim(NcFile& nc);

// The attributes of every coordinate variable, the bounds variables of the
// longitude, latitude and time axes and of hybrid levels with their
// coefficients, and the attributes of the hybrid coefficients.
void define_cf_coord_extras(RunContext& ctx, NcFile& nc, const CfLayout& layout, const CfAxisIds& axes,
                            CfIds& ids);

// Whether the file's time coordinate variables (none in forecast mode) have
// bounds to write: labels of days, months or years read as dates.
bool has_time_bounds(const RunContext& ctx);

// The CF attributes of the time coordinate variables and the bounds
// variables of those with bounds (the "nv" dimension defined). Part of the
// coordinate extras; dated labels get them also without "-CF".
void define_cf_time_extras(RunContext& ctx, NcFile& nc, const CfAxisIds& axes, CfIds& ids);

// Forecast mode: a time coordinate variable of valid times with its bounds,
// named like the first time dimension; the lead times get the project's
// time bounds as theirs.
void define_cf_forecast_time(RunContext& ctx, NcFile& nc, const CfAxisIds& axes, const ForecastIds& forecast,
                             CfIds& ids);

// The attributes of one data variable.
void add_cf_data_attributes(RunContext& ctx, NcFile& nc, int varid, const Variable& var, const CfIds& ids);

// "_FillValue" and "missing_value" for a variable whose values hold the
// missing-value marker.
void add_cf_fill_value(RunContext& ctx, NcFile& nc, const Variable& var, const FieldStats& stats);

// The text records as global attributes: one per record name, its lines
// joined by newlines (records of one name one after another).
void write_cf_text_attributes(RunContext& ctx, NcFile& nc, const std::vector<TextRecord>& char_recs, int ncrecs);

// The bounds values of the longitude and latitude axes, of hybrid levels and
// of the time axes other than the record one.
void write_cf_bounds_values(RunContext& ctx, NcFile& nc, const CfLayout& layout, const CfAxisIds& axes,
                            const CfIds& ids);

// The bounds values of the time axes other than the record one (part of
// write_cf_bounds_values).
void write_cf_time_bounds(RunContext& ctx, NcFile& nc, const CfAxisIds& axes, const CfIds& ids);

// The record time axis' bounds, as many as the data have records.
void write_cf_record_bounds(RunContext& ctx, NcFile& nc, const CfAxisIds& axes, const CfIds& ids);

// Forecast mode: the valid times (reference time plus lead time) and their
// bounds, in days since 0001-01-01 of the 365-day calendar.
void write_cf_forecast_time(NcFile& nc, const ForecastTimes& ft, const CfIds& ids);

}  // namespace kry
