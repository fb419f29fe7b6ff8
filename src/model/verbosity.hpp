#pragma once
// How much a run tells on standard output besides its messages: "-d" adds
// one level each time it is given. Each level prints what the ones below it
// print, and more.
namespace kry {

enum class Verbosity : int {
    // The statistics report of each variable (the default).
    report = 0,
    // Each stage as it starts, each coordinate and data variable as it is
    // defined, each spectral field transformed, each file read back.
    stages = 1,
    // One line per record read; the tables the stages build (variables,
    // coordinates, time groups, user metadata) and the coordinates added.
    records = 2,
    // Scratch files opened and closed; parameter and text records; the time
    // steps of each variable; the forecast dates; the ocean grid.
    files = 3,
    // Records per variable and the values of added and ocean coordinates.
    values = 4,
    // Every record's key and label; the ensemble dimension.
    labels = 6,
    // The definitions of the text and data record variables.
    definitions = 8,
    // Every reopening, comparison and record list.
    trace = 11,
};

// Whether a run at `verbose` prints what `level` adds.
constexpr bool at_least(int verbose, Verbosity level) { return verbose >= static_cast<int>(level); }

}  // namespace kry
