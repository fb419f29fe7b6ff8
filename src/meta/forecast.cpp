/*
 * Supplies what forecast mode adds to the output: project texts and attributes, one record per
 * ensemble member, and times measured from the forecast start. The texts and members depend on
 * which presets were given, and two different orders decide when several are: the project order
 * for title and references, the enumerator order for experiment and source. The time part turns
 * raw label steps into whole labels, picks one layout for them, fixes the start date from the
 * first label, and then expresses every lead time and bound as hours from that start.
 */
#include "meta/forecast.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "core/termination.hpp"
#include "core/text.hpp"
#include "model/verbosity.hpp"

namespace kry {
namespace {

// The four projects, in the order in which their texts take precedence.
enum class Project { strat, ice, nmme, chfp };

// Tests run in precedence order, so an ice preset given together with a multi-model one yields
// ice. The last return also covers a run with no preset at all.
Project project_of(const ForecastPresets& f) {
    if (f.stratospheric()) return Project::strat;
    if (f.has(ForecastPreset::icehfp)) return Project::ice;
    if (f.multi_model()) return Project::nmme;
    return Project::chfp;
}

// Handed to time_from_date to compute the reference time. It names the same epoch as
// chfp_reftime_units_text; if only one of them changed, the stored number would no longer match
// its units.
constexpr std::string_view reftime_calendar_units = "days since 1950-1-1";
// Labels above this value are dates with an hour and are reduced to days.
constexpr std::int64_t largest_month_label = 999999;

// The test is written as a negated "less than" so that NaN, which fails every comparison, also
// ends up as -1.
std::int64_t whole_label(double v) {
    // Label steps are integers; anything outside the 64-bit range is not a
    // label and is passed on as an invalid (negative) value.
    if (!(std::fabs(v) < 9.0e18)) return -1;
    // Drops any fraction, so 200512.7 gives 200512. The range test above comes first because
    // converting an out-of-range double to an integer is undefined.
    return static_cast<std::int64_t>(std::trunc(v));
}

std::string date_columns(const Date& d) {
    return fmt::format("{:6}{:6}{:6}{:10.4f}{:10.4f}", d.year, d.mon, d.dom, d.hod, d.doy);
}

}  // namespace

std::string forecast_title(const ForecastPresets& presets) {
    switch (project_of(presets)) {
        case Project::strat:
            return "StratHFP project";
        case Project::ice:
            return "Tiskel IceHFP project";
        case Project::nmme:
            return "Dorvane NMME data";
        case Project::chfp:
            break;
    }
    // The chfp case breaks out to here, so the function returns a value on every path.
    return "GOAPP CHFP project";
}

std::string forecast_references(const ForecastPresets& presets) {
    switch (project_of(presets)) {
        case Project::strat:
            return "https://www.climate-programme.example/projects/strathfp/ "
                   "https://www.krynd.example/";
        case Project::ice:
            return "https://www.tiskel.example/icehfp/ https://polardata.tiskel.example/ "
                   "https://www.krynd.example/";
        case Project::nmme:
            return "Plovo, A. M., R. Dorvane and K. Sellin, 2013: The Krynd coupled "
                   "seasonal forecast system. Krynd Journal of Forecasting, 28, 412-437, "
                   "doi:10.1234/kjf-d-12-00071.1";
        case Project::chfp:
            break;
    }
    return "https://www.goapp-network.example/ https://www.krynd.example/";
}

std::string forecast_comment(const ForecastPresets& presets) {
    std::string c =
        "Data interpolated from original model grid onto a regular grid. Data restrictions: "
        "none";
    // Asks for the ice preset itself rather than the winning project, so this sentence is added
    // even when a stratospheric preset decides the title.
    if (presets.has(ForecastPreset::icehfp))
        c = "Forecast with full or climatological ice initialization for IceHFP. " + c;
    return c;
}

TextAtts forecast_global_atts(const ForecastPresets& presets, std::string_view history) {
    return {{"Conventions", "CF-1.4"},
            {"history", std::string(history)},
            {"Title", forecast_title(presets)},
            {"References", forecast_references(presets)},
            {"Comment", forecast_comment(presets)}};
}

TextAtts forecast_named_atts(std::string_view nc_name, bool assume_ocn_hgrid,
                             std::string_view reftime_units, std::string_view leadtime_units) {
    std::string_view n = trim(nc_name);
    // Copied because the attribute values are owning strings, and a string_view does not convert
    // to one implicitly.
    std::string reft(reftime_units), lead(leadtime_units);
    if (n == "longitude")
        return {{"standard_name", "longitude"}, {"units", "degrees_east"}, {"axis", "X"}};
    if (n == "latitude")
        return {{"standard_name", "latitude"}, {"units", "degrees_north"}, {"axis", "Y"}};
    if (n == "level") {
        if (assume_ocn_hgrid) return {{"standard_name", "depth"}, {"units", "m"}, {"axis", "Z"}};
        return {{"standard_name", "air_pressure"}, {"units", "hPa"}, {"axis", "Z"}};
    }
    if (n == "reftime")
        return {{"standard_name", "forecast_reference_time"},
                {"units", reft},
                {"calendar", "standard"},
                {"long_name", "forecast reference time"}};
    // The 365_day calendar matches hours_between, which counts every year as 365 days; the
    // reference time above keeps the standard calendar.
    if (n == "leadtime")
        return {{"standard_name", "forecast_period"},
                {"units", lead},
                {"calendar", "365_day"},
                {"long_name", "Time elapsed since the start of the forecast"}};
    if (n == "time_bnd") return {{"units", lead}};
    if (n == "realization")
        return {{"standard_name", "realization"},
                {"long_name", "Number of the simulation in the ensemble"}};
    if (n == "experiment_id")
        return {{"standard_name", "experiment_id"}, {"long_name", "Experiment identifier"}};
    if (n == "source")
        return {{"standard_name", "source"}, {"long_name", "Method of production of the data"}};
    if (n == "institution")
        return {{"standard_name", "institution"},
                {"long_name", "Institution responsible for the forecast system"}};
    if (n == "sc")
        return {{"units", "m"}, {"standard_name", "height"}, {"axis", "Z"}, {"positive", "up"}};
    return {};
}

void check_chfp_meta_in(Out& out, int meta_in) {
    if (meta_in >= 1 && meta_in <= 3) return;
    out.say("chfp_att: Invalid meta_in value ", meta_in);
    terminate_run(out, "CHFP_ATT", -1);
}

std::vector<ForecastMember> forecast_members(Out& out, const ForecastPresets& presets, int ensemble) {
    struct Row {
        std::string_view experiment_id;
        std::string_view source;
    };
    // By preset, in the order of ForecastPreset.
    static const Row rows[] = {
        {"CHFP", "Vorbel3, Sys 1, Met 1, CHFP2A"},
        {"CHFP", "Vorbel4, Sys 1, Met 2, CHFP2B"},
        {"CHFP", "Vorbel4, Sys 1, Met 2, CHFP2C"},
        {"CHFP", "Vorbel3, Sys 1, Met 1, CHFP2D"},
        {"SHFP", "Ombrixlo, Sys 1, Met 0a, SHFP"},
        {"SHFP", "Ombrix, Sys 1, Met 0c, SHFP"},
        {"IHFP", "Vorbel4, Sys 1, Met 2, IceHFP_full, IceHFP_clim"},
        {"NMME", "Vorbel4, Sys 1, Met 2, CHFP2C"},
        {"NMME", "Vorbel3, Sys 1, Met 1, CHFP2D"},
    };
    // Rows are found by enumerator value, so a new preset needs a row at the same position. This
    // catches a wrong row count (now 9), but not two rows in the wrong order.
    static_assert(std::size(rows) == static_cast<std::size_t>(ForecastPreset::nmme2d) + 1);
    const std::optional<ForecastPreset> first = presets.first();
    const Row* row = first ? &rows[static_cast<std::size_t>(*first)] : nullptr;
    // Depends on any multi-model preset, not on the chosen row: chfp2a with nmme2c takes the
    // chfp2a row but the joint institution.
    std::string institution = pad(presets.multi_model() ? "Krynd/Plovo" : "Krynd", institution_width);
    std::vector<ForecastMember> members;
    for (int m = 1; m <= ensemble; ++m) {
        // Checked inside the loop, so an ensemble of 0 returns an empty list even without a
        // preset. The row is dereferenced just below, which relies on terminate_run not returning.
        if (row == nullptr) {
            out.say("nc_write: Unknown CHFP/SHFP forecast. ensemble=", m);
            terminate_run(out, "NC_WRITE", -1);
        }
        // Realizations count from 0: member 1 is stored as 0.
        members.push_back({institution, pad(row->experiment_id, experiment_id_width),
                           pad(row->source, source_width), m - 1});
    }
    return members;
}

int hours_between(const Date& start, const Date& d) {
    // Day 335 of 2005 to day 1 of 2006 gives 0 * 8760 + (1 + 365 - 335) * 24 = 744 hours. The year
    // is widened to double first, so the subtraction cannot overflow an int.
    double hours = d.year == start.year
                       ? (d.doy - start.doy) * 24.0
                       : (static_cast<double>(d.year) - start.year - 1.0) * 8760.0 +
                             (d.doy + 365.0 - start.doy) * 24.0;
    hours = std::trunc(hours);
    constexpr double lo = std::numeric_limits<int>::min();
    constexpr double hi = std::numeric_limits<int>::max();
    // Held to the limits before the cast, since converting a double outside the int range is
    // undefined.
    if (hours < lo) return std::numeric_limits<int>::min();
    if (hours > hi) return std::numeric_limits<int>::max();
    return static_cast<int>(hours);
}

ForecastTimes forecast_times(Out& out, UnitsSession& units, std::span<const double> steps,
                             int verbose) {
    ForecastTimes t;
    // Without steps the result keeps its defaults, and labels.front() below is never reached on an
    // empty list.
    if (steps.empty()) return t;
    std::vector<std::int64_t> labels;
    labels.reserve(steps.size());
    for (double v : steps) labels.push_back(whole_label(v));
    // The first label alone decides the layout for all of them. 2005120112 is above the limit, so
    // each label is divided by 100, giving 20051201; 200512 stays a month.
    if (labels.front() > largest_month_label) {
        t.layout = "YYYYMMDD";
        t.datedef = datedef_end;
        for (auto& l : labels) l /= 100;
    } else {
        t.layout = "YYYYMM";
        t.datedef = datedef_middle;
    }

    // Always placed at the start of its period, whatever datedef says, because every lead time and
    // bound below is counted from this date.
    t.start = date_from_step_label(out, labels.front(), t.layout, 0.0, datedef_start);
    if (at_least(verbose, Verbosity::files))
        out.line("Start year,mon,day,hour,doy: " + date_columns(t.start));

    // The hour is passed as 0, so the reference time falls at midnight of the start day.
    t.reftime = time_from_date(out, units, t.start.year, t.start.mon, t.start.dom, 0, 0, 0,
                               reftime_calendar_units);
    if (at_least(verbose, Verbosity::files)) out.say("time_val = ", t.reftime, " days since 1950-01-01");
    t.reftime_values.assign(labels.size(), static_cast<float>(t.reftime));

    t.leadtime.reserve(labels.size());
    for (std::size_t k = 0; k < labels.size(); ++k) {
        Date current = date_from_step_label(out, labels[k], t.layout, 0.0, t.datedef);
        if (at_least(verbose, Verbosity::files)) {
            out.line(fmt::format("Current ib2,year,mon,day,hour,doy: {:10}", labels[k]) +
                     date_columns(current));
            if (k == 0)
                out.line(fmt::format("  Start ib2,year,mon,day,hour,doy: {:10}", labels[0]) +
                         date_columns(t.start));
        }
        // Hours to the current date as placed by datedef: the middle of the month for monthly
        // labels, the end of the day for daily ones.
        t.leadtime.push_back(hours_between(t.start, current));
    }

    t.time_bnd.reserve(labels.size());
    for (std::int64_t label : labels) {
        Date first = date_from_step_label(out, label, t.layout, 0.0, datedef_start);
        Date last = date_from_step_label(out, label, t.layout, 0.0, datedef_end);
        // The first label's lower bound is 0, as its period start is t.start itself. For daily
        // labels the upper bound equals the lead time, since both use datedef_end.
        t.time_bnd.push_back({hours_between(t.start, first), hours_between(t.start, last)});
    }
    return t;
}

}  // namespace kry
