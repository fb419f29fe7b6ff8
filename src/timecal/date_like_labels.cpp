/*
 * Tries each date layout on the whole set of labels, checking digit count, month, day and hour,
 * and gives up a layout at its first misfit.
 */
#include "timecal/date_like_labels.hpp"

#include <array>

#include "timecal/step_label_date.hpp"

namespace kry {

namespace {

struct DateLayout {
    std::string_view name;
    int64_t first, last;  // the labels of its number of digits
    int64_t per_month;    // label units per month: 1, 100 or 10000
};

constexpr std::array<DateLayout, 3> date_layouts = {{
    {"YYYYMM", 100000, 999999, 1},
    {"YYYYMMDD", 10000000, 99999999, 100},
    {"YYYYMMDDHH", 1000000000, 9999999999, 10000},
}};

bool is_date(const DateLayout& layout, int64_t label) {
    if (label < layout.first || label > layout.last) return false;
    // Drops day and hour, then the year: 1979022806 / 10000 = 197902, and % 100 leaves month 2.
    const int64_t mon = label / layout.per_month % 100;
    if (mon < 1 || mon > 12) return false;
    if (layout.per_month == 1) return true;
    const int64_t rest = label % layout.per_month;  // day, or day and hour
    const int64_t day = layout.per_month == 100 ? rest : rest / 100;
    // The month check above keeps this index within 1 to 12; 29 February fails against 28.
    if (day < 1 || day > days_in_month[static_cast<std::size_t>(mon)]) return false;
    return layout.per_month == 100 || rest % 100 <= 23;
}

}  // namespace

std::string_view date_layout_of_labels(std::span<const int64_t> labels) {
    // Without this, no labels at all would pass as YYYYMM.
    if (labels.empty()) return {};
    // The label ranges are disjoint, so at most one layout can fit and their order is free.
    for (const DateLayout& layout : date_layouts) {
        bool all = true;
        for (int64_t l : labels)
            if (!is_date(layout, l)) {
                all = false;
                break;
            }
        if (all) return layout.name;
    }
    return {};
}

}  // namespace kry
