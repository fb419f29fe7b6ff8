#pragma once
// The shape of a CF output, settled before anything is defined: which level
// axes have a meaning, which longitude columns repeat, and the surface
// pressure that turns hybrid levels into pressures.
#include <string>
#include <vector>

#include "model/run_context.hpp"

namespace kry {

// The netCDF name under which the derived surface pressure (in Pa) is
// written, unless a variable of the file has it already.
inline constexpr std::string_view cf_surface_pressure_name = "ps";
// The record name of that variable in its scratch file and in the listings.
inline constexpr std::string_view cf_surface_pressure_code = "PSPA";

// The cells of hybrid levels: for each level, in the axis' order, the
// values at its two interfaces (the one on the surface side of the level
// first when the levels run upwards from the surface), two per level.
struct HybridCells {
    std::vector<double> eta, a, b;
};

struct CfLayout {
    // netCDF name of the surface pressure variable; empty when there is none.
    std::string ps_name;
    // Per level axis (by position): why its hybrid levels have no
    // formula_terms; empty when they have them or when it has no hybrid levels.
    std::vector<std::string> formula_missing;
    // Per level axis (by position): the cells of hybrid levels that have
    // formula_terms, which their bounds state with formula_terms of their
    // own (what CDO builds its hybrid coordinate from); empty for the others
    // and for base levels, which are interfaces themselves.
    std::vector<HybridCells> hybrid_cells;
};

// A level axis with one level and no vertical meaning: a single raw level
// code or level index (the levels of single-level fields).
bool is_levelless_axis(const Coord& z);

// Removes the level axes without vertical meaning: the variables on them
// lose their level dimension, the other axes are renumbered.
void drop_levelless_axes(CoordTables& coords, std::vector<Variable>& vars);

// Removes the vertical axis of every variable on one level that the built-in
// table knows as a quantity of one level (screen temperature, surface
// fluxes, ...): its level code says nothing of a height, even where the
// level option reads it as a pressure. Axes left without variables go.
void drop_single_level_axes(CoordTables& coords, std::vector<Variable>& vars);

// The cells of the hybrid levels with codes `codes` (in the axis' order),
// from the interfaces of the model levels.
HybridCells hybrid_cells(RunContext& ctx, const std::vector<int32_t>& codes);

// Whether the last longitude of `x` lies on its first one (360 degrees on,
// or the same point), so that a field whose rows repeat their first value
// there holds that column twice.
bool has_cyclic_repeat(const Coord& x);

// Whether every row of `g` (rows of `ilg` values) ends with its first value.
bool rows_repeat_first(std::span<const double> g, std::size_t ilg);

// Prepares the tables and the variable list for CF output (see the header
// comment); appends the derived surface pressure variable to `vars` when the
// file has hybrid levels and PS or LNSP. Prints one warning per hybrid
// level axis left without formula_terms.
CfLayout prepare_cf_layout(RunContext& ctx, std::vector<Variable>& vars);

}  // namespace kry
