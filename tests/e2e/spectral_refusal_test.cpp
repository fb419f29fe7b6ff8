// A spectral record that does not fit its batch ends the conversion as a
// failure, whatever its position: convert_spectral_file ends with code -(10+k) for the
// k-th record of a batch, which falls below -100 for k above 90, and such a
// run must still exit with the abort status, never 0.
#include <gtest/gtest.h>

#include "core/run_end.hpp"
#include "core/termination.hpp"
#include "e2e/e2e_support.hpp"

namespace kry {
namespace {

namespace fs = std::filesystem;

// 100 steps of spectral T15 (120 coefficients, a batch of 100 levels on the
// 31 x 15 grid); the record at index `bad` carries the code of R15 instead,
// the same coefficient count under another truncation. -1: none. Without
// parameter records the runs take the level words as they are (-raw_levs).
void write_input(const fs::path& p, int bad) {
    test::KryndBuilder b(p.string());
    for (int k = 0; k < 100; ++k)
        b.field("SPEC", 6 * k, "   T", 1, 120, 1, 1, [](std::size_t i) { return i == 0 ? 1.0 : 0.0; },
                k == bad ? 15150 : 15152);
    b.close();
}

TEST(E2eSpectralRefusal, EveryBatchPositionEndsAsAFailure) {
    struct Case {
        int bad;
        int code;
    } cases[] = {{0, -11}, {89, -100}, {90, -101}, {99, -110}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bad);
        test::TempDir dir;
        write_input(dir.path() / "in.kry", c.bad);
        const e2e::Run r = e2e::kry2nc(dir.path(), {"-raw_levs", "-o", "out.nc", "in.kry"});
        EXPECT_EQ(r.status, status_abort) << r.out;
        EXPECT_TRUE(r.has_line(termination_banner("spec2gg", c.code))) << r.out;
        EXPECT_FALSE(fs::exists(dir.path() / "out.nc"));
    }
}

TEST(E2eSpectralRefusal, TheSameFileWithoutTheOddRecordConverts) {
    test::TempDir dir;
    write_input(dir.path() / "in.kry", -1);
    const e2e::Run r = e2e::kry2nc(dir.path(), {"-raw_levs", "-o", "out.nc", "in.kry"});
    EXPECT_EQ(r.status, status_ok) << r.out;
    EXPECT_TRUE(fs::exists(dir.path() / "out.nc"));
}

}  // namespace
}  // namespace kry
