/*
 * Turns the fault values that the transform code returns into printed messages and the end of the
 * run. The kernels hand back a fault with its numbers, and an overload of end_run picks the text,
 * the routine name and the negative code passed to terminate_run. A short-rows warning takes the
 * other path: it is printed and control goes back to the caller.
 */
#include "transforms/kernel_endings.hpp"

#include <fmt/format.h>

#include <utility>

#include "core/fixed_width.hpp"
#include "core/termination.hpp"

namespace kry {

// The meaning of n1, n2 and n3 depends on the fault, so their order must match the place that
// builds the error: pass_error, for instance, puts the lot first for too_many_sequences but the
// radix for unsupported_factor. The cases have no break because each one ends in terminate_run.
void end_run(Out& out, const SpectralError& error, std::string length_hint) {
    const auto& [n1, n2, n3] = error.numbers;
    switch (error.fault) {
        case SpectralFault::illegal_fft_length:
            out.line(fmt::format("1N ={} - CONTAINS ILLEGAL FACTORS", fixed_int(n1, 4)));
            // Only this fault passes on length_hint; for the others it is dropped.
            terminate_run(out, "FTSETUP", -1, std::move(length_hint));
        case SpectralFault::too_many_fft_factors:
            terminate_run(out, "FTSETUP", -2);
        case SpectralFault::too_many_sequences:
            out.line(fmt::format("1VECTOR LENGTH ={}, GREATER THAN 64", fixed_int(n1, 4)));
            terminate_run(out, "VFFT", -1);
        case SpectralFault::unsupported_factor:
            out.line(fmt::format("1FACTOR ={}, NOT CATERED FOR", fixed_int(n1, 3)));
            terminate_run(out, "VFFT", -1);
        case SpectralFault::radix8_not_last:
            out.line(fmt::format("1FACTOR ={}, ONLY CATERED FOR IF LA*IFAC=N", fixed_int(n1, 3)));
            terminate_run(out, "VFFT", -1);
        case SpectralFault::analysis_direction:
            out.say("vfft: only the synthesis direction (isign = +1) is provided; isign = ", n1);
            terminate_run(out, "VFFT", -2);
        case SpectralFault::lr_below_lm:
            terminate_run(out, "DIMGT", -1);
        case SpectralFault::unknown_truncation_type:
            out.say("dimgt: truncation type ", n1, " of code ", n2,
                    " is not supported (0 rhomboidal, 2 triangular).");
            terminate_run(out, "DIMGT", -2);
        case SpectralFault::no_wavenumbers:
            out.say("dimgt: truncation code ", n1, " has no zonal wavenumbers.");
            terminate_run(out, "DIMGT", -2);
        case SpectralFault::legendre_rows_short:
            out.line(fmt::format(" FOURIER TRANSFORM CODE REQUIRES ILEV={}, BE 1 WHENEVER ILH=,{} < LM={}",
                                 fixed_int(n1, 3), fixed_int(n2, 3), fixed_int(n3, 3)));
            terminate_run(out, "STAF", -1);
        case SpectralFault::fourier_rows_short:
            // n3 must arrive as 2*(IR+1), since nothing is computed here. With IR = 499 it is
            // 1000, which overflows the three columns and prints as ***.
            out.line(fmt::format(" FOURIER TRANSFORM CODE REQUIRES ILEV={}, BE 1 WHENEVER ILG=,{} < 2*(IR+1)={}",
                                 fixed_int(n1, 3), fixed_int(n2, 3), fixed_int(n3, 3)));
            terminate_run(out, "FFGFW", -1);
        case SpectralFault::rows_shorter_than_grid:
            terminate_run(out, "FFGFW", -2);
        case SpectralFault::grid_cannot_hold:
            out.say("synthesis_plan: grid of ", n1, " longitudes by ", n2, " latitudes cannot hold truncation ",
                    n3);
            terminate_run(out, "SYNTHESIS_PLAN", -1);
    }
    // Every reason ends above; a value cast from outside the list still ends
    // the run as a failure.
    terminate_run(out, "TRANSFORMS", -1);
}

// A LevelFault carries no numbers, so the two eta2pl reasons differ only in their code, -1 or -2.
void end_run(Out& out, LevelFault fault) {
    switch (fault) {
        case LevelFault::unknown_coordinate: terminate_run(out, "COORDAB", -1);
        case LevelFault::too_many_targets: terminate_run(out, "eta2pl", -1);
        case LevelFault::targets_not_increasing: terminate_run(out, "eta2pl", -2);
    }
    terminate_run(out, "TRANSFORMS", -1);
}

// Returns normally, as the synthesis result stays usable.
void warn(Out& out, const ShortRowsWarning& warning) {
    out.line("");
    out.line(fmt::format(" *** STAGG-WARNING,COMPUTATION BY SINGLE LEVEL IS USED SINCE MAXL={} < 2*LM={} ***",
                         fixed_int(warning.maxl, 3), fixed_int(warning.two_lm, 3)));
    out.line("");
}

}  // namespace kry
