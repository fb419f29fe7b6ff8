#pragma once
// What a stage prints and how the run ends when a numeric kernel refuses its
// work: each reason has its message lines and its routine name and code for
// terminate_run. Only the stages (scratch-file drivers and the scan) include this; the
// kernels report by value and know nothing of output.
#include <optional>
#include <string>
#include <utility>

#include "core/output.hpp"
#include "transforms/fourier_synthesis.hpp"
#include "transforms/kernel_result.hpp"
#include "transforms/level_fault.hpp"
#include "transforms/spectral_error.hpp"

namespace kry {

// Prints the reason's message, if it has one, and ends through terminate_run.
// `length_hint`, when the reason is an FFT length that cannot be factored,
// goes to the hint stream after the ending's lines.
[[noreturn]] void end_run(Out& out, const SpectralError& error, std::string length_hint = {});
[[noreturn]] void end_run(Out& out, LevelFault fault);

// The value, or the end the reason calls for.
template <class T, class E>
T value_or_end(Out& out, Result<T, E>&& result) {
    if (!result) end_run(out, result.error());
    return std::move(result).value();
}

// Nothing, or the end the reason calls for.
template <class E>
void end_if(Out& out, const std::optional<E>& error) {
    if (error) end_run(out, *error);
}

// The three lines full_synthesis's short rows are reported with.
void warn(Out& out, const ShortRowsWarning& warning);

}  // namespace kry
