// The guard around the netCDF output: a finished file stays and clears away
// the .incomplete of an earlier failed run; an unfinished one, whatever ended
// the run, is moved aside to .incomplete (replacing an older one), or the
// failed move is reported; a path that no longer names the file written is
// an error and is left alone.
#include "ncout/output_guard.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>

#include "core/run_end.hpp"
#include "test_support.hpp"

namespace kry {
namespace {

namespace fs = std::filesystem;

enum class Before { nothing, old_file, directory };  // out.nc.incomplete before the run
enum class Meanwhile { nothing, removed, replaced };   // what happens to out.nc while it is written
enum class End { finish, stop, unexpected };          // how the run leaves the guard

struct GuardCase {
    const char* name;
    Before before;
    Meanwhile meanwhile;
    End end;
    int status;
    const char* output;      // what out.nc holds afterwards: "", "netCDF", "dir" or a text
    const char* incomplete;  // the same for out.nc.incomplete
    const char* printed;     // everything the run printed
};

std::string content(const fs::path& p) {
    if (fs::is_directory(p)) return "dir";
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
    if (c.before == Before::old_file) std::ofstream("out.nc.incomplete") << "old";
    if (c.before == Before::directory) fs::create_directory("out.nc.incomplete");
    test::RunResult r = test::run_with([&](RunContext& ctx) {
        try {
            OutputGuard guard(ctx.out, "out.nc", FileFormat::classic);
            (void)guard.file().def_dim("x", 3, "nf_def_dim");
            if (c.meanwhile != Meanwhile::nothing) fs::remove("out.nc");
            if (c.meanwhile == Meanwhile::replaced) std::ofstream("out.nc") << "other";
            if (c.end == End::stop) stop_run();
            if (c.end == End::unexpected) throw std::bad_alloc();
            guard.finish();
        } catch (const std::bad_alloc&) {
            ctx.out.say("the caller catches std::bad_alloc");  // after the guard has done its work
        }
    });
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(content("out.nc"), c.output);
    EXPECT_EQ(content("out.nc.incomplete"), c.incomplete);
    EXPECT_EQ(r.out, c.printed);
}

#define KEPT " kry2nc: the incomplete output is kept as out.nc.incomplete\n"
#define VANISHED " kry2nc: ***ERROR output file out.nc was removed or replaced before the run ended\n"

INSTANTIATE_TEST_SUITE_P(
    Cases, OutputGuardTest,
    ::testing::Values(
        GuardCase{"Finished", Before::nothing, Meanwhile::nothing, End::finish, status_ok, "netCDF", "", ""},
        GuardCase{"FinishedClearsStale", Before::old_file, Meanwhile::nothing, End::finish, status_ok, "netCDF", "",
                  " kry2nc: removed out.nc.incomplete, left by an earlier run that did not finish\n"},
        GuardCase{"FinishedStaleCannotGo", Before::directory, Meanwhile::nothing, End::finish, status_ok, "netCDF",
                  "dir",
                  " kry2nc: *** WARNING *** cannot remove out.nc.incomplete, left by an earlier run that did not "
                  "finish: Is a directory\n"},
        GuardCase{"Unfinished", Before::old_file, Meanwhile::nothing, End::stop, status_error_stop, "", "netCDF",
                  KEPT},
        GuardCase{"UnexpectedException", Before::old_file, Meanwhile::nothing, End::unexpected, status_ok, "",
                  "netCDF", KEPT " the caller catches std::bad_alloc\n"},
        GuardCase{"RenameFails", Before::directory, Meanwhile::nothing, End::stop, status_error_stop, "netCDF",
                  "dir",
                  " kry2nc: ***ERROR the incomplete output out.nc could not be renamed to out.nc.incomplete: Is a "
                  "directory; out.nc is not a complete result\n"},
        GuardCase{"RemovedThenFinished", Before::old_file, Meanwhile::removed, End::finish, status_error_stop, "",
                  "old", VANISHED},
        GuardCase{"ReplacedThenFinished", Before::old_file, Meanwhile::replaced, End::finish, status_error_stop,
                  "other", "old", VANISHED},
        GuardCase{"ReplacedUnfinished", Before::old_file, Meanwhile::replaced, End::stop, status_error_stop, "other",
                  "old", ""}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace kry
