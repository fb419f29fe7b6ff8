#pragma once
// Refusals a run makes before its scan reads a field, so that a run that
// cannot end well does not first spend minutes and gigabytes of scratch
// files: an output or text file that cannot be created where it is to go,
// and a working directory too small for the scratch files.
#include <cstdint>
#include <optional>

#include "core/output.hpp"
#include "model/run_options.hpp"
#include "model/run_parameters.hpp"
#include "scan/space_estimate.hpp"

namespace kry {

// Stops the run (status 1) with one line when the directory of the netCDF
// output, or that of the information text file, is missing, is not a
// directory or cannot be written: the file, the directory and the system's
// reason.
void refuse_unwritable_destinations(Out& out, const FileOptions& files, const RunParameters& mp);

// The room the scratch files have in the working directory: its file
// system's free space (as the user may use it), and the space of the files
// of an earlier run that this run's scratch files replace. Empty when the
// file system does not say.
[[nodiscard]] std::optional<uint64_t> scratch_room(const SpaceEstimate& e);

// Stops the run (status 1) with one line giving the need and the room when
// the scratch files of `e` do not fit in the working directory.
void refuse_small_working_directory(Out& out, const SpaceEstimate& e);

}  // namespace kry
