/*
 * Turns step labels into day counts in a 365-day calendar and reads unit texts such as "hours
 * since 2000-1-1" against the same zero point. label_times computes model steps directly and sends
 * date labels through date_from_step_label and days_since_start, once for an instant and three
 * times for a period with bounds. parse_time_unit walks one position through the text with small
 * readers that move it only on success, so whatever they leave is still there for the final zone
 * check.
 */
#include "timecal/label_times.hpp"

#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <string>

#include "core/text.hpp"

namespace kry {

namespace {

constexpr double seconds_per_day = 86400.0;

// Reads a whole number at `pos` (an optional sign, then digits); moves past it.
std::optional<long> read_number(std::string_view s, std::size_t& pos) {
    long v = 0;
    const char* first = s.data() + pos;
    // from_chars takes a minus sign but no plus, so the plus is skipped by hand.
    if (pos < s.size() && s[pos] == '+') ++first;
    auto [end, ec] = std::from_chars(first, s.data() + s.size(), v);
    if (ec != std::errc() || end == first) return std::nullopt;
    pos = static_cast<std::size_t>(end - s.data());
    return v;
}

// Seconds with an optional fraction at `pos`.
std::optional<double> read_seconds(std::string_view s, std::size_t& pos) {
    std::size_t end = pos;
    while (end < s.size() && (std::isdigit(static_cast<unsigned char>(s[end])) || s[end] == '.')) ++end;
    if (end == pos) return std::nullopt;
    double v = 0.0;
    auto [p, ec] = std::from_chars(s.data() + pos, s.data() + end, v);
    // The whole run of digits and dots has to be one number: "1.2.3" stops at the second dot and
    // is refused.
    if (ec != std::errc() || p != s.data() + end) return std::nullopt;
    pos = end;
    return v;
}

bool take(std::string_view s, std::size_t& pos, char c) {
    if (pos < s.size() && s[pos] == c) {
        ++pos;
        return true;
    }
    return false;
}

std::optional<double> days_per_unit(std::string_view word) {
    static const struct {
        std::string_view names[5];
        double days;
    } units[] = {
        {{"days", "day", "d"}, 1.0},
        {{"hours", "hour", "hrs", "hr", "h"}, 1.0 / 24.0},
        {{"minutes", "minute", "mins", "min"}, 1.0 / 1440.0},
        {{"seconds", "second", "secs", "sec", "s"}, 1.0 / seconds_per_day},
    };
    // Shorter name lists are padded with empty views, which must not match an empty word.
    for (const auto& u : units)
        for (std::string_view n : u.names)
            if (!n.empty() && n == word) return u.days;
    return std::nullopt;
}

}  // namespace

double days_since_start(const Date& d) {
    return 365.0 * (d.year - 1) + d.doy;
}

LabelTimes label_times(Out& out, std::span<const int64_t> steps, std::string_view layout, double delt,
                       double time_offset) {
    LabelTimes t;
    t.days.reserve(steps.size());
    const StepLabelPeriod period = step_label_period(layout);
    if (period == StepLabelPeriod::model_steps) {
        for (int64_t s : steps) t.days.push_back((static_cast<double>(s) * delt + time_offset) / seconds_per_day);
        return t;
    }
    // An unknown layout also gets past here; date_from_step_label then ends the run at the first
    // step.
    const bool mean = period != StepLabelPeriod::hour;
    for (int64_t s : steps) {
        t.days.push_back(days_since_start(date_from_step_label(out, s, layout, delt, mean ? datedef_middle : datedef_start)));
        if (!mean) continue;
        // Daily label 10115 (15 January of year 1) gives 14.5 with bounds 14 and 15; the end is
        // the next period's start, so adjoining periods share a bound.
        t.bounds.push_back(days_since_start(date_from_step_label(out, s, layout, delt, datedef_start)));
        t.bounds.push_back(days_since_start(date_from_step_label(out, s, layout, delt, datedef_end)));
    }
    return t;
}

std::optional<TimeUnit> parse_time_unit(std::string_view text) {
    std::string s(trim(text));
    // After this, T and Z in either case match the lower-case tests below.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::size_t since = s.find(" since ");
    if (since == std::string::npos) return std::nullopt;
    auto per = days_per_unit(trim(std::string_view(s).substr(0, since)));
    if (!per) return std::nullopt;
    const std::string_view rest = trim(std::string_view(s).substr(since + 7));

    std::size_t pos = 0;
    auto year = read_number(rest, pos);
    // The dash is consumed before the next read, as read_number would otherwise take it for a
    // minus sign.
    if (!year || !take(rest, pos, '-')) return std::nullopt;
    auto mon = read_number(rest, pos);
    if (!mon || !take(rest, pos, '-')) return std::nullopt;
    auto day = read_number(rest, pos);
    // The month range is tested first because the month indexes days_in_month.
    if (!day || *mon < 1 || *mon > 12 || *day < 1 || *day > days_in_month[static_cast<std::size_t>(*mon)])
        return std::nullopt;
    double seconds = 0.0;
    if (pos < rest.size() && (rest[pos] == ' ' || rest[pos] == 't')) {
        ++pos;
        while (pos < rest.size() && rest[pos] == ' ') ++pos;
        // A separator followed by no digit leaves the rest, such as "utc", to the zone check.
        if (pos < rest.size() && std::isdigit(static_cast<unsigned char>(rest[pos]))) {
            auto hour = read_number(rest, pos);
            long minute = 0;
            double sec = 0.0;
            if (take(rest, pos, ':')) {
                auto m = read_number(rest, pos);
                if (!m) return std::nullopt;
                minute = *m;
                if (take(rest, pos, ':')) {
                    auto sc = read_seconds(rest, pos);
                    if (!sc) return std::nullopt;
                    sec = *sc;
                }
            }
            if (!hour || *hour < 0 || *hour > 24 || minute < 0 || minute > 59 || sec < 0.0 || sec >= 61.0)
                return std::nullopt;
            seconds = static_cast<double>(*hour) * 3600.0 + static_cast<double>(minute) * 60.0 + sec;
        }
    }
    // Anything left must name a zero offset, since the origin is not shifted for a zone.
    const std::string_view zone = trim(rest.substr(pos));
    if (!zone.empty() && zone != "z" && zone != "utc" && zone != "+00:00" && zone != "+0:00")
        return std::nullopt;
    TimeUnit u;
    u.days_per_unit = *per;
    // "hours since 2000-3-1 6:00" gives 365 * 1999 + 59 + 0 + 0.25 = 729694.25.
    u.origin = 365.0 * static_cast<double>(*year - 1) + som[static_cast<std::size_t>(*mon)] +
               static_cast<double>(*day - 1) + seconds / seconds_per_day;
    return u;
}

}  // namespace kry
