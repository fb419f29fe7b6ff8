#pragma once
// Where one record goes in its netCDF variable: the array section (start and
// count per dimension) from the record's kind, its positions on the time and
// level axes and the variable's axes, or the reason it has no place. Both
// data writers place records with it and print their own messages for the
// reasons.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kry {

enum class PlaceFailure {
    none,
    ndims,                 // the dimension count does not fit the axes
    level,                 // the level is not on the level axis
    level_listed,          // the same, reported with the axis' level codes
    time,                  // the step is not on the time axis
    level_or_time,         // either is missing where both are needed
    disposition,           // a kind the writer does not place
    disposition_with_ids,  // a placeable kind on axes the writer cannot handle
};

struct RecordPlace {
    std::vector<std::size_t> start, count;
    // The level dimension, along which the records of consecutive levels
    // join into one write; -1 when there is none.
    int along = -1;
    PlaceFailure failure = PlaceFailure::none;
    int code = 0;  // the termination code of a failure
    bool placed() const { return failure == PlaceFailure::none; }
};

// The variable as the placement sees it.
struct VariableAxes {
    int ndims = 0;
    bool level = false, time = false;  // has a level axis, a time axis
    // Ensemble member number (from 1) when the record goes into the shared
    // ensemble variable, 0 for an ordinary variable.
    int member = 0;
    // A time series whose time axis is the record dimension is stored as
    // (time, level); otherwise as (level, time).
    bool series_time_first = false;
};

// The record's place. `kind` is the record kind code, `tidx` and `zidx` its
// 1-based positions on the time and level axes (0: not found), `ilg` and
// `ilat` its sizes. A zonal cross-section (values for every level in one
// record) is not placed here.
RecordPlace place_record(int32_t kind, const VariableAxes& var, int tidx, int zidx, std::size_t ilg,
                         std::size_t ilat);

}  // namespace kry
