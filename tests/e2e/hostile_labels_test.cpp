// Labels whose sizes no data justify: a record of a few bytes may claim
// billions of latitudes, levels or values. Each such input must end at once
// with a line that names the record and a non-zero status, or skip the
// record with such a line and convert the rest; never with a signal, always
// in little memory; none may hang or exhaust memory.
#include <gtest/gtest.h>

#include <iostream>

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
    bool after_valid_record = false;  // a record of the same field with values comes first
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.what; }

class HostileLabels : public ::testing::TestWithParam<HostileCase> {};

// Runs `command` through a small python3 process that reports the peak
// resident set of what it started ("peak_kib=N", in KiB) and exits with its
// status (128 + the signal for a signal). Measured from this process, the
// figure would be this test process's own size: a child forked from it
// counts the pages it shares until it starts the program, and under the
// sanitizers this process alone holds some 100 MB.
const char* const peak_reporter =
    "python3 -c 'import resource, subprocess, sys\n"
    "s = subprocess.call(sys.argv[1:])\n"
    "print(\"peak_kib=%d\" % resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)\n"
    "sys.exit(s if s >= 0 else 128 - s)' ";

long reported_peak_kib(const e2e::Run& r) {
    for (const std::string& l : r.lines)
        if (l.starts_with("peak_kib=")) return std::stol(l.substr(9));
    return -1;
}

TEST_P(HostileLabels, EndWithClearLineQuicklyAndInLittleMemory) {
    const HostileCase& c = GetParam();
    test::TempDir dir;
    {
        test::KryndBuilder b((dir.path() / "in.kry").string());
        if (c.after_valid_field) b.grid(0, "  ST", 1, 8, 4, 280.0);
        if (c.after_valid_record) b.field(c.kind, 0, " XYZ", 1, 4, 1, 1, [](std::size_t) { return 1.0; });
        // No values: the data record is empty whatever the label says.
        b.field(c.kind, 0, " XYZ", 1, c.ilg, c.ilat, 1, [](std::size_t) { return 0.0; });
    }
    if (!c.after_valid_field && !c.after_valid_record) {
        ASSERT_EQ(fs::file_size(dir.path() / "in.kry"), 80u);
    }
    std::vector<std::string> args = c.options;
    for (const char* a : {"-o", "out.nc", "in.kry"}) args.emplace_back(a);
    // A hang is a failure too: the watchdog turns it into status 124.
    const bool measured = e2e::have_program("python3");
    e2e::Run r = e2e::run_in(dir.path(), std::string("timeout 120 ") + (measured ? peak_reporter : "") + "env " +
                                             e2e::kry2nc_command(args));
    if (c.status == 0) {
        EXPECT_EQ(r.status, 0) << r.out;
    } else {
        EXPECT_GT(r.status, 0) << r.out;    // -1 would be a signal
        EXPECT_LT(r.status, 100) << r.out;  // 124: the watchdog; 134: an abort
    }
    EXPECT_TRUE(r.contains(c.message)) << r.out;
    EXPECT_EQ(fs::exists(dir.path() / "out.nc"), c.status == 0);
    if (measured) {
        EXPECT_GT(reported_peak_kib(r), 0) << r.out;
        EXPECT_LT(reported_peak_kib(r), 100 * 1024) << r.out;
    } else {
        std::cout << "python3 not found: the converter's memory is not measured\n";
    }
}

const std::vector<std::string> levels = {"plid=50", "coord=ET15"};

INSTANTIATE_TEST_SUITE_P(
    , HostileLabels,
    ::testing::Values(
        // A zonal record of 2^29 latitudes: 80 bytes in all. Without level
        // parameters the run stops at the levels, with them at the axis.
        // Holding no values, such a field is left out before any axis is
        // made from it: alone it leaves nothing to convert, after a valid
        // field the rest converts.
        HostileCase{"ZonalLatitudes2p29", "ZONL", 1 << 29, 0, false, {},
                    " get_vinfo: Skipping variable without values:  ZONL  XYZ (ILG 536870912, ILAT 0)"},
        HostileCase{"ZonalLatitudes2p24", "ZONL", 1 << 24, 0, false, levels,
                    " get_vinfo: Skipping variable without values:  ZONL  XYZ (ILG 16777216, ILAT 0)"},
        HostileCase{"ZonalLatitudesMax", "ZONL", 2147483647, 0, false, levels,
                    " get_vinfo: Skipping variable without values:  ZONL  XYZ (ILG 2147483647, ILAT 0)"},
        HostileCase{"ZonalLatitudes2p29AfterField", "ZONL", 1 << 29, 0, true, levels,
                    " get_vinfo: Skipping variable without values:  ZONL  XYZ (ILG 536870912, ILAT 0)", 0},
        HostileCase{"ZonalLatitudes2p24AfterField", "ZONL", 1 << 24, 0, true, {}, " get_level_info: plid requires a value."},
        HostileCase{"ZonalLatitudesMaxAfterField", "ZONL", 2147483647, 0, true, levels,
                    " get_vinfo: Skipping variable without values:  ZONL  XYZ (ILG 2147483647, ILAT 0)", 0},
        // A zonal cross-section of 2^29 levels.
        HostileCase{"ZonalLevels2p29", "ZONL", 0, 1 << 29, false, levels,
                    " get_vinfo: Skipping variable without values:  ZONL  XYZ (ILG 0, ILAT 536870912)"},
        // Fourier rows: the record holds nothing to weigh; the writer skips it.
        HostileCase{"FourierRows2p29", "FOUR", 0, 1 << 29, true, levels,
                    " nc_write: Skipping variable:  FOUR  XYZ", 0},
        // A zonal record without values whose label claims 874540133
        // latitudes, after a record of the same field: the writer made room
        // for them all (3.5 GB) before the library refused the write.
        HostileCase{"ZonalLatitudesAfterRecordOfTheField", "ZONL", 874540133, 0, false, levels,
                    " nf_put_vara_real: XYZ:   return code -57", 1, true},
        // A free data record of 2^29 values, whose fill alone was 4 GB.
        HostileCase{"DataLength2p29", "DATA", 0, 1 << 29, true, levels,
                    " nc_write: DATA record length 536870912 exceeds the largest field size 2075040"}),
    [](const ::testing::TestParamInfo<HostileCase>& param_info) { return std::string(param_info.param.what); });

}  // namespace
}  // namespace kry
