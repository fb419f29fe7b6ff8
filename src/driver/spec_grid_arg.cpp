/*
 * Turns one command-line argument into a SpectralGridChoice, either the quadratic grid or a count
 * of rows, checking syntax first, then range, then the FFT length of twice the count. A refused
 * value is reported through `out` before stop_run ends the run.
 */
#include "driver/spec_grid_arg.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/run_end.hpp"
#include "transforms/spectral_grid.hpp"

namespace kry {

SpectralGridChoice spec_grid_option_value(Out& out, std::string_view arg) {
    // The value follows "=", which must be there: "-spec_grid43" is no 43.
    constexpr std::string_view option = "-spec_grid";
    const bool has_value = arg.size() > option.size() && arg[option.size()] == '=';
    // The start is capped at the argument's length because substr throws beyond the end.
    // "-spec_grid=48" gives "48"; "-spec_grid43" gives "43", which serves only the refusal
    // message.
    const std::string_view text = arg.substr(std::min(arg.size(), option.size() + (has_value ? 1 : 0)));
    if (has_value && text == "quadratic") return {SpectralGridChoice::Kind::quadratic, 0};

    // At most 9 digits: 2*N then still fits an int.
    const bool digits = has_value && !text.empty() && text.size() <= 9 &&
                        std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    int rows = 0;
    if (digits)
        for (char c : text) rows = 10 * rows + (c - '0');
    if (!digits || rows < 1) {
        out.say("kry2nc_driver: ",
                fmt::format("Invalid value for -spec_grid: {} (allowed: quadratic, or a number N >= 1 of rows)",
                            text));
        stop_run();
    }
    // For example, 48 rows need 96 longitudes, and 96 = 2*6*8.
    if (!fft_length_supported(2 * rows)) {
        out.say("kry2nc_driver: ",
                fmt::format("Invalid value for -spec_grid: {} (the transform cannot factor its 2*N = {} longitudes "
                            "into 2, 3, 4, 5, 6 and 8)",
                            text, 2 * rows));
        stop_run();
    }
    return {SpectralGridChoice::Kind::rows, rows};
}

}  // namespace kry
