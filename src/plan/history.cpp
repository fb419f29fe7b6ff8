/*
 * Formats a broken-down time as the "history" text, by default the current local time.
 */
#include "plan/history.hpp"

#include <fmt/format.h>

namespace kry {

std::string history_text(const std::tm& when) {
    // Years count from 1900 and months from 0: 124 and 0 give 2024-01.
    return fmt::format("created: {:04}-{:02}-{:02} {:02}:{:02}:{:02} by kry2nc",
                       when.tm_year + 1900, when.tm_mon + 1, when.tm_mday, when.tm_hour,
                       when.tm_min, when.tm_sec);
}

std::string history_text() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return history_text(local);
}

}  // namespace kry
