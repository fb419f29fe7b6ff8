#pragma once
// Recognising step labels that are dates although the run reads them as
// model steps: files of monthly, daily or 6-hourly means are often labelled
// with their dates, and read as steps they give plausible but wrong times.
#include <cstdint>
#include <span>
#include <string_view>

namespace kry {

// The date layout in which every one of `labels` is a valid date of the
// 365-day calendar: "YYYYMM" for six digits with a month 1 to 12,
// "YYYYMMDD" for eight digits with a day of that month, "YYYYMMDDHH" for
// ten digits with an hour 0 to 23. Empty when the labels are not all of
// one such layout, or when there are none.
std::string_view date_layout_of_labels(std::span<const int64_t> labels);

}  // namespace kry
