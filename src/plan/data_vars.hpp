#pragma once
// The data variables in the plan: their definitions with attributes, their
// statistics slots, their NetCDF-4 storage and the sources of their values.
// Internal to the layout builders.
#include "plan/layout_parts.hpp"

namespace kry {

// The GRID, then the ZONL, then the TIME variables, each kind in list
// order. The members of an ensemble share the variable their first member
// defines.
void data_vars(Planning& p);

// The statistics pass over the variables defined, with the slots the
// layout gives them; the information text file's name settled first.
void statistics_slots(Planning& p);

// Chunks, compression and bit rounding of every data variable (and the
// DATA variables), when the file is NetCDF-4.
void data_storage(Planning& p);

// The data pass: every variable's fields in list order, the members of an
// ensemble all at their first member; a variable that has no netCDF
// variable is said to be skipped.
void data_values(Planning& p);

}  // namespace kry
