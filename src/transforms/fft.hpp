#pragma once
// Temperton's self-sorting mixed-radix FFT for real data, synthesis
// direction (Fourier coefficients to grid values), radices 2, 3, 4, 5, 6, 8.
//
// Between passes every sequence is held in half-complex form: for each of
// `la` interleaved subsequences, the real part of frequency 0, then real and
// imaginary parts of frequencies 1, 2, ..., and the real Nyquist term when
// the length is even; frequency 0 and Nyquist terms are held at half value.
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "transforms/kernel_result.hpp"
#include "transforms/spectral_error.hpp"

namespace kry {

// Tables for one transform length n: trigs[2k] = cos(2 pi k / n),
// trigs[2k+1] = sin(2 pi k / n) for k < n/2, and the factors of n in the
// order the passes use them (an 8 always last).
struct FftTables {
    int n = 0;
    std::vector<double> trigs;
    std::vector<int> ifax;
};

// Builds the tables. A length with a prime factor above 5 (or below 2) is
// refused as illegal_fft_length, one of more than 9 factors as
// too_many_fft_factors.
// Classic name: ftsetup.
Result<FftTables, SpectralError> make_fft_tables(int n);

// The factors of n in pass order, or an empty list when n has other factors.
std::vector<int> fft_factors(int n);

// Sizes of the chunks a count is processed in: the first takes
// count mod size (size when that is 0), every later one `size`.
std::vector<int> split_groups(int count, int size);

// One inverse pass of radix `ifac` over `lot` (<= 64) sequences of length n,
// `la` being the product of the factors of the earlier passes. Element w of
// sequence s is read at a[w*inc1 + s*inc3] and written at c[w*inc2 + s*inc4].
// Returns 0, or 1 for lot > 64, 2 for an unsupported radix, 3 for radix 8
// anywhere but the last pass.
// Classic name: rpassf.
int fft_pass(const double* a, double* c, std::span<const double> trigs, std::ptrdiff_t inc1,
           std::ptrdiff_t inc2, std::ptrdiff_t inc3, std::ptrdiff_t inc4, int lot, int n, int ifac,
           int la);

// Multiple real inverse transforms. Sequence s starts at a[s*jump] and holds
// a0, b0, a1, b1, ..., a(n/2), b(n/2) at stride `inc` (n+2 words); on return
// it holds the n grid values x(j) = a0 + 2 sum (am cos - bm sin)(2 pi j m / n)
// + a(n/2) cos(pi j) followed by two zeros. `work` grows as needed. Only
// isign = +1 (synthesis) is provided: another isign is refused as
// analysis_direction before anything is touched. Tables whose factors no
// pass serves are refused as fft_pass's codes say (too_many_sequences,
// unsupported_factor, radix8_not_last), with `a` then partly transformed.
// Classic name: vfft.
[[nodiscard]] std::optional<SpectralError> real_fft_synthesis(std::span<double> a, std::vector<double>& work,
                                                const FftTables& fft, std::ptrdiff_t inc,
                                                std::ptrdiff_t jump, int lot, int isign);

}  // namespace kry
