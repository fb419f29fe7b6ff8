// The guard around the netCDF output: a finished file stays, an unfinished
// one is moved aside to .incomplete (replacing an older one), and a path that
// no longer names the file written is an error and is left alone.
#include "ncout/output_guard.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/run_end.hpp"
#include "test_support.hpp"

namespace kry {
namespace {

namespace fs = std::filesystem;

enum class Meanwhile { nothing, removed, replaced };

struct GuardCase {
    const char* name;
    Meanwhile meanwhile;  // what happens to out.nc while it is written
    bool finished;        // the run reaches the successful close
    int status;
    const char* output;      // what out.nc holds afterwards: "", "netCDF" or a text
    const char* incomplete;  // the same for out.nc.incomplete
    const char* message;     // a line of the run, or ""
};

// "" when absent, "netCDF" for a netCDF file, else the content.
std::string content(const fs::path& p) {
    if (!fs::exists(p)) return "";
    std::ifstream is(p, std::ios::binary);
    std::string s(std::istreambuf_iterator<char>(is), {});
    return s.starts_with("CDF") ? "netCDF" : s;
}

void PrintTo(const GuardCase& c, std::ostream* os) { *os << c.name; }

class OutputGuardTest : public ::testing::TestWithParam<GuardCase> {};

TEST_P(OutputGuardTest, OutputNeverLooksCompleteWhenItIsNot) {
    const GuardCase& c = GetParam();
    test::TempDir dir;
    test::ChangeDir cd(dir.path());
    std::ofstream("out.nc.incomplete") << "old";
    test::RunResult r = test::run_with([&](RunContext& ctx) {
        NcFile nc(ctx.out, "out.nc", false);
        OutputGuard guard(ctx.out, nc, "out.nc");
        nc.def_dim("x", 3, "nf_def_dim");
        if (c.meanwhile != Meanwhile::nothing) fs::remove("out.nc");
        if (c.meanwhile == Meanwhile::replaced) std::ofstream("out.nc") << "other";
        if (!c.finished) stop_run();
        guard.finish();
    });
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(content("out.nc"), c.output);
    EXPECT_EQ(content("out.nc.incomplete"), c.incomplete);
    if (*c.message)
        EXPECT_EQ(r.out, std::string(c.message) + "\n");
    else
        EXPECT_EQ(r.out, "");
}

const char* const vanished = " kry2nc: ***ERROR output file out.nc was removed or replaced before the run ended";

INSTANTIATE_TEST_SUITE_P(
    Cases, OutputGuardTest,
    ::testing::Values(
        GuardCase{"Finished", Meanwhile::nothing, true, status_ok, "netCDF", "old", ""},
        GuardCase{"Unfinished", Meanwhile::nothing, false, status_error_stop, "", "netCDF",
                  " kry2nc: the incomplete output is kept as out.nc.incomplete"},
        GuardCase{"RemovedThenFinished", Meanwhile::removed, true, status_error_stop, "", "old", vanished},
        GuardCase{"ReplacedThenFinished", Meanwhile::replaced, true, status_error_stop, "other", "old", vanished},
        GuardCase{"ReplacedUnfinished", Meanwhile::replaced, false, status_error_stop, "other", "old", ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kry
