#pragma once
// The value of "-spec_grid=": the grid spectral fields are transformed onto.
#include <string_view>

#include "core/output.hpp"
#include "model/run_options.hpp"

namespace kry {

// `arg` is the whole argument, "-spec_grid=" and its value: "quadratic", or
// a number N of Gaussian rows (N >= 1, at most 9 digits) whose 2*N
// longitudes the FFT can transform. Anything else (no "=", another word, a
// sign, blanks, a length with other factors) prints one line saying what is
// wrong and stops the run with status 1. Whether N rows hold the
// truncations of the file is checked when they are known.
SpectralGridChoice spec_grid_option_value(Out& out, std::string_view arg);

}  // namespace kry
