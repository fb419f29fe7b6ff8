// The space estimate against the files a run really writes: for krygen
// inputs of every kind the stages treat differently, every scratch file the
// run leaves is one the estimate names, none is larger than estimated, and
// the output is not larger than its estimate either.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "driver/cmdline.hpp"
#include "driver/run_sequence.hpp"
#include "scan/space_estimate.hpp"
#include "test_support.hpp"

namespace kry {
namespace {

namespace fs = std::filesystem;
using test::ChangeDir;
using test::TempDir;

struct Case {
    const char* name;
    std::vector<std::string> krygen;  // the input
    std::vector<std::string> kry2nc;  // the options of the run
};

const Case cases[] = {
    {"defaults", {}, {}},
    {"packed_at_8_stored_at_4", {"-pack", "8", "-nvar", "2"}, {}},
    {"unpacked", {"-pack", "1"}, {}},
    {"winds_kept_with_their_sources", {}, {"-v", "U V VORT DIV ST"}},
    {"winds_asked_for_alone", {}, {"-v", "V"}},
    {"no_winds", {}, {"-nouv"}},
    {"one_super_label", {}, {"-s", "ZONAL MEANS"}},
    {"pressure_levels_from_lnsp", {"-nlat", "16", "-trunc", "16"}, {"-pl"}},
    {"pressure_levels_from_ps",
     {"-nlat", "16", "-trunc", "16", "-specvars", "T,VORT,DIV", "-ps", "-pack", "8"},
     {"-pl"}},
    {"pressure_levels_of_winds", {"-nlat", "16", "-trunc", "16"}, {"-pl", "-v", "U LNSP"}},
    {"grid_only", {"-nospec", "-mlev", "-gridlnsp"}, {"-pl"}},
    {"ocean", {"-ocean"}, {"-OCN"}},
};

std::map<std::string, uint64_t> scratch_files_in(const fs::path& dir) {
    std::map<std::string, uint64_t> files;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string n = e.path().filename().string();
        if (n.starts_with("KRY2NC_") || n.starts_with("ln_")) files[n] = fs::file_size(e.path());
    }
    return files;
}

class SpaceEstimateTest : public ::testing::TestWithParam<Case> {};

TEST_P(SpaceEstimateTest, NoFileOfTheRunIsLargerThanEstimated) {
    const Case& c = GetParam();
    TempDir dir;
    ChangeDir in_dir(dir.path());
    std::string make = std::string(KRYGEN_EXE) + " -o in.kry -nstep 4";
    for (const auto& a : c.krygen) make += " '" + a + "'";
    ASSERT_EQ(test::shell(make + " >/dev/null").status, 0) << make;

    std::vector<std::string> args = c.kry2nc;
    for (const char* a : {"plid=50", "-o", "out", "in.kry"}) args.push_back(a);

    std::ostringstream os;
    Out out(os);
    RunContext ctx(out);
    parse_command_line(ctx, args);
    static_cast<void>(derive_wind_flags(ctx.opt));
    RecordReader in("in.kry");
    ASSERT_TRUE(in.is_open());
    const SpaceEstimate e = estimate_space(ctx.opt, in, npl_default);
    EXPECT_EQ(in.tell(), 0u);  // left at the top for the scan

    const test::RunResult r = test::run_args(args);
    ASSERT_EQ(r.status, 0) << r.out;
    const std::map<std::string, uint64_t> real = scratch_files_in(dir.path());
    ASSERT_FALSE(real.empty());
    std::map<std::string, uint64_t> estimated;
    for (const ScratchFileSize& f : e.scratch) estimated[f.name] = f.bytes;

    uint64_t real_total = 0;
    for (const auto& [name, bytes] : real) {
        real_total += bytes;
        ASSERT_TRUE(estimated.count(name)) << name << " is not estimated";
        EXPECT_GE(estimated[name], bytes) << name;
    }
    for (const auto& [name, bytes] : estimated) EXPECT_TRUE(real.count(name)) << name << " was not written";
    // Exact for inputs converted to the end.
    EXPECT_EQ(e.scratch_bytes(), real_total);

    const uint64_t nc = fs::file_size(dir / "out.nc");
    EXPECT_GE(e.output_bytes, nc);
    EXPECT_LE(e.output_bytes, nc + nc / 4 + (256u << 10)) << "far above the output";
}

INSTANTIATE_TEST_SUITE_P(Inputs, SpaceEstimateTest, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// The scan's limits end the walk where they end the scan, and so does a
// label the scan refuses: the estimate never counts what the run never
// writes, and it never prints.
TEST(SpaceEstimate, StopsWhereTheScanStops) {
    TempDir dir;
    ChangeDir in_dir(dir.path());
    ASSERT_EQ(test::shell(std::string(KRYGEN_EXE) + " -o in.kry -nstep 2 >/dev/null").status, 0);
    RunOptions all, limited;
    limited.selection.nrec_max = 3;
    RecordReader in("in.kry");
    const SpaceEstimate whole = estimate_space(all, in, npl_default);
    const SpaceEstimate three = estimate_space(limited, in, npl_default);
    EXPECT_LT(three.scratch_bytes(), whole.scratch_bytes());
    EXPECT_LE(three.scratch.size(), 3u + 3u);  // three variables at most, with their transforms

    // A label whose packing density no record can have ends the walk.
    const uintmax_t size = fs::file_size("in.kry");
    {
        FILE* f = std::fopen("in.kry", "r+b");
        ASSERT_NE(f, nullptr);
        // The first field's PACK word: low half of the label's eighth word.
        std::fseek(f, 4 + 7 * 8 + 4, SEEK_SET);
        const unsigned char bad[4] = {0, 0, 0, 99};
        std::fwrite(bad, 1, 4, f);
        std::fclose(f);
    }
    ASSERT_EQ(fs::file_size("in.kry"), size);
    RecordReader damaged("in.kry");
    EXPECT_EQ(estimate_space(all, damaged, npl_default).scratch_bytes(), 0u);
}

}  // namespace
}  // namespace kry
