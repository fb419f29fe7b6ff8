/*
 * Turns the label steps of each time coordinate into numeric values with a units text and, where
 * the labels yield them, period bounds. A blank time unit option gives days since year one; other
 * text must parse, or the run stops.
 */
#include "plan/cf_time.hpp"

#include "core/run_end.hpp"
#include "core/text.hpp"
#include "timecal/label_times.hpp"

namespace kry {

bool labels_are_dates(const TimeOptions& time) {
    const StepLabelPeriod p = step_label_period(time.time_labels);
    return p != StepLabelPeriod::model_steps && p != StepLabelPeriod::unknown;
}

void set_label_time_values(Out& out, RunContext& ctx) {
    const RunParameters& mp = ctx.params;
    std::string units(days_since_year_one);
    std::optional<TimeUnit> unit;
    if (!trim(ctx.opt.time.time_units).empty()) {
        units = std::string(trim(ctx.opt.time.time_units));
        unit = parse_time_unit(units);
        if (!unit) {
            out.say("kry2nc: ***ERROR -tunits=", units, " is no time unit with an origin",
                    " (such as days since 2000-01-01) in the 365-day calendar");
            stop_run();
        }
    }
    for (Coord& t : ctx.coords.t) {
        // Coordinates without label steps keep the values they have.
        if (!t.steps) continue;
        LabelTimes lt = label_times(out, *t.steps, ctx.opt.time.time_labels, mp.delt, mp.time_offset);
        if (unit) {
            // Values and bounds go through the same conversion, since one units text describes
            // both.
            for (double& v : lt.days) v = in_time_unit(v, *unit);
            for (double& v : lt.bounds) v = in_time_unit(v, *unit);
        }
        t.val = std::move(lt.days);
        t.units = units;
        if (!lt.bounds.empty()) t.bounds = std::move(lt.bounds);
    }
}

}  // namespace kry
