#pragma once
// Why a kernel of the vertical interpolation could not do its work. None of
// these needs a number to explain itself; the stage that meets one ends the
// run under the routine's name (transforms/kernel_endings.hpp).
namespace kry {

enum class LevelFault {
    unknown_coordinate,         // a vertical coordinate without hybrid coefficients
    too_many_targets,           // more target pressure levels than one set may have
    targets_not_increasing,     // target pressures that do not rise strictly
};

}  // namespace kry
