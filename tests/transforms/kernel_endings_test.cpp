// What a stage prints and how the run ends for each reason a kernel gives.
#include "transforms/kernel_endings.hpp"

#include <gtest/gtest.h>

#include "core/termination.hpp"
#include "test_support.hpp"

namespace kry {
namespace {

using test::lines_of;
using test::run_with;

// The lines a refusal prints, then the banner and the closing line.
std::vector<std::string> ending(std::vector<std::string> message, std::string_view name, int code) {
    // message is the caller's lines by value, so they stay in front: the reason first, then the
    // banner, then the closing line.
    message.push_back(termination_banner(name, code));
    message.push_back(" 0Closing data I/O units");
    return message;
}

TEST(KernelEndings, EverySpectralReasonHasItsMessageAndCode) {
    using F = SpectralFault;
    struct Case {
        SpectralError error;
        std::vector<std::string> lines;
    };
    // The numbers after each fault are the ones its message prints, in that order. Faults paired
    // with an empty list have no message of their own and print only the banner and closing line.
    // The length field is four wide, so 44 is padded and 14000 becomes four asterisks.
    const Case cases[] = {
        {{F::illegal_fft_length, {44}}, ending({"1N =  44 - CONTAINS ILLEGAL FACTORS"}, "FTSETUP", -1)},
        {{F::illegal_fft_length, {14000}}, ending({"1N =**** - CONTAINS ILLEGAL FACTORS"}, "FTSETUP", -1)},
        {{F::too_many_fft_factors, {1 << 21}}, ending({}, "FTSETUP", -2)},
        {{F::too_many_sequences, {65}}, ending({"1VECTOR LENGTH =  65, GREATER THAN 64"}, "VFFT", -1)},
        {{F::unsupported_factor, {7}}, ending({"1FACTOR =  7, NOT CATERED FOR"}, "VFFT", -1)},
        {{F::radix8_not_last, {8}}, ending({"1FACTOR =  8, ONLY CATERED FOR IF LA*IFAC=N"}, "VFFT", -1)},
        {{F::analysis_direction, {-1}},
         ending({" vfft: only the synthesis direction (isign = +1) is provided; isign = -1"}, "VFFT", -2)},
        {{F::lr_below_lm, {32642}}, ending({}, "DIMGT", -1)},
        {{F::unknown_truncation_type, {1, 2021}},
         ending({" dimgt: truncation type 1 of code 2021 is not supported (0 rhomboidal, 2 triangular)."},
                "DIMGT", -2)},
        {{F::no_wavenumbers, {2000}}, ending({" dimgt: truncation code 2000 has no zonal wavenumbers."}, "DIMGT", -2)},
        {{F::legendre_rows_short, {2, 4, 8}},
         ending({" FOURIER TRANSFORM CODE REQUIRES ILEV=  2, BE 1 WHENEVER ILH=,  4 < LM=  8"}, "STAF", -1)},
        {{F::fourier_rows_short, {2, 12, 16}},
         ending({" FOURIER TRANSFORM CODE REQUIRES ILEV=  2, BE 1 WHENEVER ILG=, 12 < 2*(IR+1)= 16"}, "FFGFW", -1)},
        {{F::rows_shorter_than_grid, {16, 18}}, ending({}, "FFGFW", -2)},
        {{F::grid_cannot_hold, {96, 64, 64642}},
         ending({" synthesis_plan: grid of 96 longitudes by 64 latitudes cannot hold truncation 64642"},
                "SYNTHESIS_PLAN", -1)},
    };
    // Codes -1 and -2 alike must end with the abort status, whichever routine the banner names.
    for (const Case& c : cases) {
        const auto r = run_with([&](RunContext& ctx) { end_run(ctx.out, c.error); });
        EXPECT_EQ(lines_of(r.out), c.lines);
        EXPECT_EQ(r.ending, Ending::terminated);
        EXPECT_EQ(r.status, status_abort);
        EXPECT_EQ(r.hint, "");
        // A hint goes with the ending of an FFT length alone, and changes
        // nothing that is printed.
        const auto hinted = run_with([&](RunContext& ctx) { end_run(ctx.out, c.error, "try another grid"); });
        EXPECT_EQ(hinted.out, r.out);
        // For the other faults the hint passed in is dropped, so the hint stream stays empty.
        EXPECT_EQ(hinted.hint, c.error.fault == F::illegal_fft_length ? "try another grid" : "");
    }
}

// Level faults carry no numbers and print no message; the routine name and code in the banner are
// all that tells them apart.
TEST(KernelEndings, EveryLevelReasonEndsUnderItsRoutine) {
    struct Case {
        LevelFault fault;
        std::string_view name;
        int code;
    } cases[] = {
        {LevelFault::unknown_coordinate, "COORDAB", -1},
        {LevelFault::too_many_targets, "eta2pl", -1},
        {LevelFault::targets_not_increasing, "eta2pl", -2},
    };
    for (const Case& c : cases) {
        const auto r = run_with([&](RunContext& ctx) { end_run(ctx.out, c.fault); });
        EXPECT_EQ(lines_of(r.out), ending({}, c.name, c.code));
        EXPECT_EQ(r.status, status_abort);
    }
}

TEST(KernelEndings, ValuesPassAndReasonsEnd) {
    const auto fine = run_with([](RunContext& ctx) {
        // A good layout is returned and the run goes on: code 8082 gives la = 8 * 9 / 2 = 36.
        EXPECT_EQ(value_or_end(ctx.out, spectral_layout(8082)).la, 36);
        // An empty optional means no fault, so this returns and the ending stays normal.
        end_if(ctx.out, std::optional<LevelFault>());
    });
    EXPECT_EQ(fine.out, "");
    EXPECT_EQ(fine.ending, Ending::normal);

    // Code 32642 has lr 32 below lm 64, which is the lr_below_lm reason. The result is dropped
    // because the call ends the run instead of returning.
    const auto refused = run_with([](RunContext& ctx) { value_or_end(ctx.out, spectral_layout(32642)); });
    EXPECT_EQ(lines_of(refused.out), ending({}, "DIMGT", -1));
    // The same call with a fault inside must end the run exactly as end_run does for that fault.
    const auto fault = run_with([](RunContext& ctx) { end_if(ctx.out, std::optional(LevelFault::unknown_coordinate)); });
    EXPECT_EQ(lines_of(fault.out), ending({}, "COORDAB", -1));
}

TEST(KernelEndings, StaggShortRowsWarning) {
    // The second number is already 2 * LM, so 18 < 22 is printed as given, without further
    // doubling.
    const auto r = run_with([](RunContext& ctx) { warn(ctx.out, ShortRowsWarning{18, 22}); });
    EXPECT_EQ(lines_of(r.out),
              (std::vector<std::string>{
                  "", " *** STAGG-WARNING,COMPUTATION BY SINGLE LEVEL IS USED SINCE MAXL= 18 < 2*LM= 22 ***", ""}));
    // A warning only prints, with an empty line before and after it; the run then continues.
    EXPECT_EQ(r.ending, Ending::normal);
}

}  // namespace
}  // namespace kry
