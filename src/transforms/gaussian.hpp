#pragma once
// Gaussian latitudes and weights: the rows of a Gaussian grid sit at the
// roots of the ordinary Legendre polynomial whose degree is the row count.
#include <span>
#include <vector>

namespace kry {

// Normalised Legendre polynomial of degree `ir` (>= 1) at `coa`, the cosine of
// colatitude; its square integrates to 1 over [-1, 1].
// Classic name: ordleg.
double legendre_polynomial(double coa, int ir);

// Roots and weights of one hemisphere, index 0 nearest the north pole. Each
// span must hold at least `nzero` entries; entries 0..nzero-1 are filled:
// f = sine of latitude, wt = weight (summing to 1 over the hemisphere),
// sia = cosine of latitude, rad = colatitude, wocs = wt / sia^2.
// Classic name: gaussg.
void gaussian_hemisphere(int nzero, std::span<double> f, std::span<double> wt, std::span<double> sia,
            std::span<double> rad, std::span<double> wocs);

// Mirrors gaussian_hemisphere's hemisphere results onto the globe in place, south to
// north: 2*ilath entries of sines, weights, cosines, latitudes (radians) and
// weight over cosine squared.
// Classic name: trigl.
void mirror_hemisphere(int ilath, std::span<double> sr, std::span<double> wr, std::span<double> cr,
           std::span<double> radr, std::span<double> wosq);

// Global Gaussian rows, south to north: gaussian_hemisphere then mirror_hemisphere for `ilath` rows per
// hemisphere (2*ilath entries each).
struct GaussianRows {
    std::vector<double> sin, weight, cos, rad, wosq;
};
GaussianRows gaussian_rows(int ilath);

// Most Gaussian rows a latitude axis may have. The cost of the roots grows
// with the square of the row count, so a garbage size would run for hours.
inline constexpr int nlat_max = 4097;

// `ny` latitudes in degrees, south to north. An odd count takes the outer
// rows of the next even grid and puts the equator in the middle.
std::vector<double> gaussian_lat_axis(int ny);

}  // namespace kry
