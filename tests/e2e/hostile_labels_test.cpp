// Labels whose sizes no data justify: a record of a few bytes may claim
// billions of latitudes, levels or values. Each such input must end at once
// with a line that names the record, a non-zero status and no signal, in
// little memory; none may hang or exhaust memory.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include "e2e/e2e_support.hpp"

namespace kry {
namespace {

namespace fs = std::filesystem;

struct HostileCase {
    const char* what;
    const char* kind;
    int ilg, ilat;
    bool after_valid_field;       // a valid field comes first
    std::vector<std::string> options;
    const char* message;          // a line of the output
    int status = 1;               // 0: the record is skipped, the rest converts
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.what; }

class HostileLabels : public ::testing::TestWithParam<HostileCase> {};

// The largest resident set of any child process waited for so far, in KiB.
long peak_child_kib() {
    rusage ru{};
    getrusage(RUSAGE_CHILDREN, &ru);
    return ru.ru_maxrss;
}

TEST_P(HostileLabels, EndWithClearLineQuicklyAndInLittleMemory) {
    const HostileCase& c = GetParam();
    test::TempDir dir;
    {
        test::KryndBuilder b((dir.path() / "in.kry").string());
        if (c.after_valid_field) b.grid(0, "  ST", 1, 8, 4, 280.0);
        // No values: the data record is empty whatever the label says.
        b.field(c.kind, 0, " XYZ", 1, c.ilg, c.ilat, 1, [](std::size_t) { return 0.0; });
    }
    if (!c.after_valid_field) {
        ASSERT_EQ(fs::file_size(dir.path() / "in.kry"), 80u);
    }
    std::vector<std::string> args = c.options;
    for (const char* a : {"-o", "out.nc", "in.kry"}) args.emplace_back(a);
    // A child started from this process counts this process's resident set
    // as its own peak until it executes its program (some 100 MB in a
    // sanitizer build): what the run may take is measured above the peak of
    // a child that does nothing.
    ASSERT_EQ(e2e::run_in(dir.path(), "true").status, 0);
    const long idle_child_kib = peak_child_kib();
    // A hang is a failure too: the watchdog turns it into status 124.
    e2e::Run r = e2e::run_in(dir.path(), "timeout 120 env " + e2e::kry2nc_command(args));
    if (c.status == 0) {
        EXPECT_EQ(r.status, 0) << r.out;
    } else {
        EXPECT_GT(r.status, 0) << r.out;    // -1 would be a signal
        EXPECT_LT(r.status, 100) << r.out;  // 124: the watchdog; 134: an abort
    }
    EXPECT_TRUE(r.contains(c.message)) << r.out;
    EXPECT_EQ(fs::exists(dir.path() / "out.nc"), c.status == 0);
    EXPECT_LT(peak_child_kib(), idle_child_kib + 100 * 1024);
}

const std::vector<std::string> levels = {"plid=50", "coord=ET15"};

INSTANTIATE_TEST_SUITE_P(
    , HostileLabels,
    ::testing::Values(
        // A zonal record of 2^29 latitudes: 80 bytes in all. Without level
        // parameters the run stops at the levels, with them at the axis.
        HostileCase{"ZonalLatitudes2p29", "ZONL", 1 << 29, 0, false, {}, " get_level_info: plid requires a value."},
        HostileCase{"ZonalLatitudes2p24", "ZONL", 1 << 24, 0, false, levels,
                    " get_vinfo: Horizontal coordinate size 16777216 exceeds the largest field size 2075040"},
        HostileCase{"ZonalLatitudesMax", "ZONL", 2147483647, 0, false, levels,
                    " get_vinfo: Horizontal coordinate size 2147483647 exceeds the largest field size 2075040"},
        HostileCase{"ZonalLatitudes2p29AfterField", "ZONL", 1 << 29, 0, true, levels,
                    " get_vinfo: Horizontal coordinate size 536870912 exceeds the largest field size 2075040"},
        HostileCase{"ZonalLatitudes2p24AfterField", "ZONL", 1 << 24, 0, true, {}, " get_level_info: plid requires a value."},
        HostileCase{"ZonalLatitudesMaxAfterField", "ZONL", 2147483647, 0, true, levels,
                    " get_vinfo: Horizontal coordinate size 2147483647 exceeds the largest field size 2075040"},
        // A zonal cross-section of 2^29 levels.
        HostileCase{"ZonalLevels2p29", "ZONL", 0, 1 << 29, false, levels,
                    "    record: ZONL \" XYZ\" step 0 level 1 ILG 0 ILAT 536870912"},
        // Fourier rows: the record holds nothing to weigh; the writer skips it.
        HostileCase{"FourierRows2p29", "FOUR", 0, 1 << 29, true, levels,
                    " nc_write: Skipping variable:  FOUR  XYZ", 0},
        // A free data record of 2^29 values, whose fill alone was 4 GB.
        HostileCase{"DataLength2p29", "DATA", 0, 1 << 29, true, levels,
                    " nc_write: DATA record length 536870912 exceeds the largest field size 2075040"}),
    [](const ::testing::TestParamInfo<HostileCase>& param_info) { return std::string(param_info.param.what); });

}  // namespace
}  // namespace kry
