/*
 * Computes the edges between the points of an axis and splits them into a pair of bounds per
 * point. Edges come from midpoints or, for Gaussian latitudes, from summed row weights; either way
 * n points have n + 1 edges. The functions share no state and pass plain vectors on, which
 * clip_edges alone changes in place.
 */
#include "plan/cf_bounds.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "transforms/gaussian.hpp"

namespace kry {

std::vector<double> midpoint_edges(std::span<const double> points) {
    const std::size_t n = points.size();
    std::vector<double> e(n + 1);
    if (n == 0) return {};
    if (n == 1) {
        e[0] = points[0] - 180.0;
        e[1] = points[0] + 180.0;
        return e;
    }
    for (std::size_t i = 1; i < n; ++i) e[i] = 0.5 * (points[i - 1] + points[i]);
    // The points 10, 20, 40 get the edges 5, 15, 30, 50: each outer edge uses the spacing nearest
    // to it.
    e[0] = points[0] - 0.5 * (points[1] - points[0]);
    e[n] = points[n - 1] + 0.5 * (points[n - 1] - points[n - 2]);
    return e;
}

std::vector<double> gaussian_edges(int ny) {
    if (ny < 2 || ny % 2 != 0 || ny > nlat_max) return {};
    const GaussianRows rows = gaussian_rows(ny / 2);
    std::vector<double> e(static_cast<std::size_t>(ny) + 1);
    double s = -1.0;
    e[0] = -90.0;
    for (int j = 0; j < ny; ++j) {
        s += rows.weight[static_cast<std::size_t>(j)];
        // `s` is the sine of the edge. Clamping keeps a rounding excess over 1 from making asin
        // return NaN.
        e[static_cast<std::size_t>(j) + 1] = std::asin(std::clamp(s, -1.0, 1.0)) * 180.0 / std::numbers::pi;
    }
    e.back() = 90.0;  // the weights sum to 2 up to rounding
    return e;
}

bool are_gaussian_latitudes(std::span<const double> lat) {
    if (lat.size() < 2 || lat.size() > static_cast<std::size_t>(nlat_max)) return false;
    const std::vector<double> g = gaussian_lat_axis(static_cast<int>(lat.size()));
    for (std::size_t j = 0; j < lat.size(); ++j)
        if (std::abs(g[j] - lat[j]) > 1e-9) return false;
    return true;
}

void clip_edges(std::vector<double>& edges, double lo, double hi) {
    for (double& e : edges) e = std::clamp(e, lo, hi);
}

std::vector<double> bounds_pairs(std::span<const double> edges, bool reversed) {
    std::vector<double> b;
    if (edges.size() < 2) return b;
    const std::size_t n = edges.size() - 1;
    b.reserve(2 * n);
    for (std::size_t i = 0; i < n; ++i) {
        if (reversed) {
            // Edges 0, 10, 30 give the pairs 30, 10 and 10, 0 when reversed.
            b.push_back(edges[n - i]);
            b.push_back(edges[n - i - 1]);
        } else {
            b.push_back(edges[i]);
            b.push_back(edges[i + 1]);
        }
    }
    return b;
}

}  // namespace kry
