#pragma once
// What forecast mode adds to the output, apart from the netCDF calls: the
// project texts and attributes, the per-member values, and the reference
// times, lead times and time bounds derived from the time labels.
#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/output.hpp"
#include "model/run_options.hpp"
#include "timecal/step_label_date.hpp"
#include "timecal/time_from_date.hpp"

namespace kry {

// One text attribute.
struct TextAtt {
    std::string name;
    std::string value;
    bool operator==(const TextAtt&) const = default;
};
using TextAtts = std::vector<TextAtt>;

// The unit texts the writer stores before describing the forecast variables.
inline constexpr std::string_view chfp_reftime_units_text = "days since 1950-01-01 00:00:00";
inline constexpr std::string_view chfp_leadtime_units_text = "hours";

// Widths of the per-member texts ("string15", "string4", "string60").
inline constexpr std::size_t institution_width = 15;
inline constexpr std::size_t experiment_id_width = 4;
inline constexpr std::size_t source_width = 60;

std::string forecast_title(const ForecastPresets& presets);
std::string forecast_references(const ForecastPresets& presets);
std::string forecast_comment(const ForecastPresets& presets);

// The global attributes of forecast mode, in order: Conventions, history
// (the given text, see plan/history.hpp), Title, References, Comment.
TextAtts forecast_global_atts(const ForecastPresets& presets, std::string_view history);

// The attributes of a forecast variable, coordinate or data variable by its
// netCDF name (compared without leading and trailing blanks); empty for
// names the projects do not describe.
TextAtts forecast_named_atts(std::string_view nc_name, bool assume_ocn_hgrid,
                             std::string_view reftime_units, std::string_view leadtime_units);

// The attribute kinds the forecast attributes are asked for: 1 data or
// forecast variable, 2 coordinate, 3 global. Any other value prints
// "chfp_att: Invalid meta_in value" and ends through terminate_run("CHFP_ATT", -1).
void check_chfp_meta_in(Out& out, int meta_in);

struct ForecastMember {
    std::string institution;    // padded to institution_width
    std::string experiment_id;  // experiment_id_width characters
    std::string source;         // padded to source_width
    int realization = 0;
};

// Members 1..ensemble. When no preset is given the run ends through
// terminate_run("NC_WRITE", -1) after "write_netcdf: Unknown CHFP/SHFP forecast. ensemble=".
std::vector<ForecastMember> forecast_members(Out& out, const ForecastPresets& presets, int ensemble);

struct ForecastTimes {
    std::string layout;                        // "YYYYMMDD" (labels with hours) or "YYYYMM"
    int datedef = 0;                           // placement of the current dates in their period
    Date start;                                // the first label at the start of its period
    double reftime = 0.0;                      // start day in days since 1950-1-1
    std::vector<float> reftime_values;         // reftime at every time
    std::vector<int> leadtime;                 // hours from the start
    std::vector<std::array<int, 2>> time_bnd;  // hours to period start and end
};

// Whole hours from `start` to `d` in the 365-day year, truncated toward
// zero (and held to the 32-bit range).
int hours_between(const Date& start, const Date& d);

// Times of the first time coordinate, whose values `steps` are raw label
// steps (their whole parts are used). At Verbosity::files the start, the
// reference time and every current date are listed. Invalid labels end the
// run in date_from_step_label, a missing units database in time_from_date.
ForecastTimes forecast_times(Out& out, UnitsSession& units, std::span<const double> steps,
                             int verbose);

}  // namespace kry
