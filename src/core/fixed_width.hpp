#pragma once
// Numbers in the fixed-width fields of the fixed-layout messages and
// listings. A value that does not fit its field shows as asterisks, as a
// Fortran edit descriptor prints it, rather than shifting the rest of the line.
#include <cstdint>
#include <string>

namespace kry {

// An integer right-aligned in `width` columns.
std::string fixed_int(int64_t v, int width);

// Reals in w columns. format_g is the general layout with d significant
// digits: for magnitudes from 0.1 up to 10**d a fixed-point number in w-4
// columns (d-k decimals for k integer digits) and four blanks, else the
// exponent form 0.dddE+xx. format_es has one digit before the point and d
// after, then `letter` and the exponent (the letter is dropped for
// three-digit exponents). format_e is the exponent layout 0.dddE+xx with d
// digits after the point (Fortran Ew.d), right-aligned.
std::string format_g(double v, int w, int d);
std::string format_es(double v, int w, int d, char letter = 'E');
std::string format_e(double v, int w, int d);

}  // namespace kry
