#include "driver/storage_args.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/run_end.hpp"

namespace kry {

int ranged_option_value(Out& out, std::string_view option, std::string_view text, int lo, int hi) {
    // At most 9 digits: enough for any allowed value with leading zeros, and
    // never an overflow.
    const bool digits = !text.empty() && text.size() <= 9 &&
                        std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    int v = 0;
    if (digits)
        for (char c : text) v = 10 * v + (c - '0');
    if (!digits || v < lo || v > hi) refuse_option_value(out, option, text, lo, hi);
    return v;
}

void refuse_option_value(Out& out, std::string_view option, std::string_view text, int lo, int hi) {
    out.say("kry2nc_driver: ", fmt::format("Invalid value for {}: {} (allowed {} to {})", option, text, lo, hi));
    stop_run();
}

}  // namespace kry
