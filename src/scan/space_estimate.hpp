#pragma once
// The disk space a run will take, worked out from the input's labels before
// anything is written: the scratch files the scan copies the variables into,
// the files the spectral transforms, the winds and the pressure-level
// interpolation add, and the netCDF output. A run checks its working
// directory's room against it before the scan; "-space_needed" prints it,
// so that a batch can plan its disks.
#include <cstdint>
#include <string>
#include <vector>

#include "model/run_options.hpp"
#include "recio/record_file.hpp"

namespace kry {

// One scratch file of the run and the size it will have.
struct ScratchFileSize {
    std::string name;
    uint64_t bytes = 0;
};

struct SpaceEstimate {
    // Every scratch file the run will write, in the order it writes them,
    // with the size it will have: the fields as the record writer stores
    // them (densities above 4 stored as 4, transformed fields unpacked).
    std::vector<ScratchFileSize> scratch;
    // The netCDF output as the classic format stores it uncompressed: every
    // data variable's values, text and DATA records, coordinates and a
    // header allowance. Compressed NetCDF-4 files take less.
    uint64_t output_bytes = 0;

    [[nodiscard]] uint64_t scratch_bytes() const;
};

// Walks the labels of `in` from its first record, passing over the data
// records (only super labels are read, for the selection), and leaves it
// rewound. `opt` is taken as the scan takes it: the selection lists with the
// names the winds need already appended, the wind flags set. With
// opt.levels.interp_pl the model-level variables are counted as interpolated to
// `pressure_levels` levels.
//
// The sizes are exact for an input the run converts to the end; they do not
// fall below what the run writes. Fields the scan would not take (beyond its
// record and variable limits, after a label it refuses, at a damaged record)
// end the walk where they end the scan; a transform the run would refuse
// counts nothing. Never prints and never ends the run.
[[nodiscard]] SpaceEstimate estimate_space(const RunOptions& opt, RecordReader& in, std::size_t pressure_levels);

}  // namespace kry
