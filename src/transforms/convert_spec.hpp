#pragma once
// The spectral conversion stage: every spectral variable becomes a
// grid-point variable on a global Gaussian grid, and a vorticity/divergence
// pair also gives the zonal and meridional wind.
#include <functional>
#include <vector>

#include "model/run_context.hpp"
#include "model/written_stats.hpp"

namespace kry {

// Converts the "SPEC" variables of `vars` in place (options from ctx.opt:
// add_uv, keep_vort, keep_div, offset_lon, overlap_lon, spec_grid, verbose).
// A variable of truncation lr gets a grid of 2*lr+1 by lr points (with
// spec_grid, 2*N+1 by N for the N rows it gives, transforms/spectral_grid.hpp;
// "-spec_grid=N" with N rows too few for a variable's truncation stops the
// run with a message before anything is converted), written to its scratch
// file name + "_gg", and the last coordinates of ctx.coords with those sizes;
// when none fits, new ones are appended ("lon"/"lat" as the first entry of
// a table, else "Xnn"/"Ynn"), at most two per table (a third stops the run).
//
// With add_uv, the first pair of P and C (or VORT and DIV) gives "   U" and
// "   V" (through file + "_u" / "_v" and their "_gg"), which replace the
// vorticity and divergence variables, or are appended after the others when
// keep_vort / keep_div is set; so `vars` grows by at most two. A pair member
// without its partner stays spectral, with a message. A variable whose first
// label gives no grid rows (a truncation code below 1000) is reported and
// stays spectral.
//
// `list_converted`, when given, is shown each variable as soon as it is
// converted (the run lists it at the highest verbosity). `written`, when
// given, gathers the statistics of every grid-point file written. The
// fields are transformed with the run's workers (ctx.pool).
using VariableListing = std::function<void(const Variable&)>;
void convert_spec(RunContext& ctx, std::vector<Variable>& vars, const VariableListing& list_converted = {},
                  const WrittenStats* written = nullptr);

}  // namespace kry
