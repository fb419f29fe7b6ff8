// A run without scratch files (-noscratch) leaves what the default run
// leaves for the user and nothing else: for inputs that take every step the
// fields can take (spectral fields onto the grid, winds, pressure levels from
// spectral and gridded surface pressure, packed and unpacked grids, CF,
// NetCDF-4 storage, bit rounding, a listing) and for inputs that end the run
// (a damaged input, a grid the transform cannot take), with -threads=1, 2
// and 8 too, the status, the information text file and the netCDF file are
// those of the default run apart from "history", and the working directory
// holds no file the default run's user would not keep.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>

#include "core/run_end.hpp"
#include "e2e/e2e_support.hpp"
#include "e2e/nc_compare.hpp"

namespace kry {
namespace {

namespace fs = std::filesystem;

struct NoScratchCase {
    const char* name;
    std::vector<std::string> krygen;   // the input
    std::vector<std::string> options;  // of both runs
    int status;
    std::size_t cut_bytes = 0;  // taken off the input's end: a damaged input
};

void PrintTo(const NoScratchCase& c, std::ostream* os) { *os << c.name; }

std::string file_text(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

// The contents of a netCDF file without "history", which names the command line.
e2e::NcContents without_history(e2e::NcContents c) {
    std::erase_if(c.global, [](const e2e::NcAttValue& a) { return a.name == "history"; });
    return c;
}

class NoScratch : public ::testing::TestWithParam<NoScratchCase> {};

TEST_P(NoScratch, LeavesTheDefaultRunsOutputsAndNothingElse) {
    if (e2e::in_round_trip()) GTEST_SKIP() << "runs its own conversions";
    const NoScratchCase& c = GetParam();
    test::TempDir top;
    std::vector<std::string> gen = c.krygen;
    gen.insert(gen.end(), {"-o", (top.path() / "in.kry").string()});
    e2e::krygen(gen);
    if (c.cut_bytes > 0) fs::resize_file(top.path() / "in.kry", fs::file_size(top.path() / "in.kry") - c.cut_bytes);
    auto convert = [&](const std::string& dir_name, const std::vector<std::string>& added) {
        const fs::path dir = top.path() / dir_name;
        fs::create_directories(dir);
        fs::copy_file(top.path() / "in.kry", dir / "in.kry");
        std::vector<std::string> args = added;
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {"-o", "out.nc", "in.kry"});
        return std::make_pair(dir, e2e::kry2nc(dir, args));
    };
    const auto [default_dir, first] = convert("default", {});
    ASSERT_EQ(first.status, c.status) << first.out;
    const bool has_output = fs::exists(default_dir / "out.nc");
    for (const std::vector<std::string>& added :
         {std::vector<std::string>{"-noscratch"}, {"-noscratch", "-threads=1"}, {"-noscratch", "-threads=2"},
          {"-noscratch", "-threads=8"}}) {
        const std::string name = added.size() == 1 ? "noscratch" : "noscratch" + added[1];
        SCOPED_TRACE(name);
        const auto [dir, run] = convert(name, added);
        EXPECT_EQ(run.status, first.status) << run.out;
        // Only what the default run's user keeps, of the files it leaves.
        std::set<std::string> kept;
        for (const std::string& f : names_in(default_dir))
            if (f == "in.kry" || f.starts_with("out.")) kept.insert(f);
        EXPECT_EQ(names_in(dir), kept) << run.out;
        if (fs::exists(default_dir / "out.txt")) {
            EXPECT_EQ(file_text(dir / "out.txt"), file_text(default_dir / "out.txt"));
        }
        if (has_output) {
            e2e::expect_same_contents(without_history(e2e::read_nc_contents((default_dir / "out.nc").string())),
                                      without_history(e2e::read_nc_contents((dir / "out.nc").string())));
        }
        // The last line says how the run ended, the same way.
        ASSERT_FALSE(run.lines.empty());
        EXPECT_EQ(run.lines.back(), first.lines.back());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, NoScratch,
    ::testing::Values(
        NoScratchCase{"Sample", {}, {}, status_ok},
        NoScratchCase{"SampleListed", {}, {"-d", "-d", "-d"}, status_ok},
        NoScratchCase{"SpectralWindsAndGrids", {"-trunc", "32", "-nlat", "32", "-nlev", "12", "-nstep", "6"}, {},
                      status_ok},
        NoScratchCase{"PressureLevelsFromSpectralSurfacePressure",
                      {"-nlat", "24", "-trunc", "24", "-nlev", "9", "-nstep", "4"}, {"-pl"}, status_ok},
        NoScratchCase{"PressureLevelsOfPackedGridsCF",
                      {"-nlat", "24", "-nlev", "20", "-nstep", "5", "-nvar", "2", "-nospec", "-mlev", "-gridlnsp",
                       "-pack", "4"},
                      {"-pl", "-CF"}, status_ok},
        NoScratchCase{"UnpackedGrids", {"-nlat", "32", "-nlev", "8", "-nstep", "4", "-pack", "1"}, {}, status_ok},
        NoScratchCase{"CFWithSurfacePressure", {"-labels", "YYYYMM", "-nlat", "8", "-nlev", "3", "-nstep", "4", "-ps"},
                      {"-CF", "-time_labels=YYYYMM"}, status_ok},
        NoScratchCase{"CompressedAndRounded", {"-nlat", "24", "-nlev", "6", "-nstep", "4"}, {"-keepbits=10"},
                      status_ok},
        NoScratchCase{"QuadraticGrid", {}, {"-spec_grid=quadratic", "-nc4"}, status_ok},
        // A grid the transform cannot take ends the run before the output.
        NoScratchCase{"UntransformableGrid", {"-pack", "4", "-nlat", "24", "-trunc", "21", "-nlev", "6"}, {},
                      status_abort},
        // The input ends inside its last field: what precedes it is converted.
        NoScratchCase{"DamagedInput", {"-nlat", "16", "-nlev", "4", "-nstep", "3"}, {}, status_input_damaged, 100}));

}  // namespace
}  // namespace kry

namespace kry {
namespace {

// The estimate of a run without scratch files counts its output alone.
TEST(NoScratchSpace, EstimateCountsTheOutputAlone) {
    test::TempDir dir;
    e2e::krygen({"-o", (dir.path() / "in.kry").string()});
    const e2e::Run classic = e2e::kry2nc(dir.path(), {"-space_needed", "in.kry"});
    const e2e::Run alone = e2e::kry2nc(dir.path(), {"-noscratch", "-space_needed", "in.kry"});
    ASSERT_EQ(classic.status, status_ok) << classic.out;
    ASSERT_EQ(alone.status, status_ok) << alone.out;
    ASSERT_EQ(classic.lines.size(), 2u) << classic.out;
    EXPECT_NE(classic.lines[0], "scratch_bytes 0");
    EXPECT_EQ(alone.lines, (std::vector<std::string>{"scratch_bytes 0", classic.lines[1]}));
}

}  // namespace
}  // namespace kry
