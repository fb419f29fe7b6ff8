#pragma once
// Cell bounds of coordinate axes: the edges between the points of an axis,
// and the bounds pairs CF output stores for each point.
#include <span>
#include <vector>

namespace kry {

// n+1 edges of n ascending or descending points: the midpoints between
// neighbours, the outer edges half a step beyond the end points. One point
// gets the edges 180 either side (a whole circle of longitude).
std::vector<double> midpoint_edges(std::span<const double> points);

// The edges of `ny` Gaussian latitudes (south to north, degrees): from the
// south pole, each edge's sine exceeds the one before by the row's Gaussian
// weight, so a row's cell covers exactly its share of the sphere. An odd
// row count has no such edges: empty.
std::vector<double> gaussian_edges(int ny);

// Whether `lat` (ascending) are the Gaussian latitudes of their count.
bool are_gaussian_latitudes(std::span<const double> lat);

// Edges clipped to [lo, hi].
void clip_edges(std::vector<double>& edges, double lo, double hi);

// The bounds pairs of the points between `edges` (n+1 of them), 2 per point,
// in the points' order; `reversed` gives them for the points written in
// reverse order (each pair still runs in the direction of the points).
std::vector<double> bounds_pairs(std::span<const double> edges, bool reversed = false);

}  // namespace kry
