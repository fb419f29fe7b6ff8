// The run monitor: the stop a signal asks for ends the run at its next
// checkpoint, unfinished files are settled once (by their owner or by the
// process), and the progress line says what a user needs in one line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include "core/output.hpp"
#include "core/run_end.hpp"
#include "core/run_monitor.hpp"
#include "test_support.hpp"

namespace kry {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string file_text(const fs::path& p) {
    std::ifstream f(p);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

TEST(RunMonitor, StopEndsTheRunAtTheNextCheckpointWithTheSignalsStatus) {
    RunMonitor m;
    m.begin_phase(RunPhase::scan, 10);
    m.advance(3);
    m.request_stop(15);
    m.request_stop(2);  // the first request counts
    EXPECT_EQ(m.stop_signal(), 15);
    EXPECT_EQ(m.progress().done, 3u);
    try {
        m.advance();
        FAIL() << "no stop";
    } catch (const RunEnd& e) {
        EXPECT_EQ(e.ending, Ending::interrupted);
        EXPECT_EQ(e.signal, 15);
        EXPECT_EQ(e.status, 143);
    }
    EXPECT_THROW(m.begin_phase(RunPhase::writing, 1), RunEnd);
}

TEST(UnfinishedFiles, EachFileIsSettledOnceByWhoeverComesFirst) {
    test::TempDir dir;
    for (const char* n : {"a.nc", "b.txt", "c.nc"}) std::ofstream(dir / n) << n;
    UnfinishedFiles files;
    UnfinishedFile a(files, (dir / "a.nc").string(), (dir / "a.nc.incomplete").string());
    UnfinishedFile b(files, (dir / "b.txt").string(), "");
    {
        UnfinishedFile c(files, (dir / "c.nc").string(), (dir / "c.nc.incomplete").string());
        EXPECT_TRUE(c.claim());  // its owner finished it
    }
    const auto settled = files.settle_all();  // the process ends at once
    ASSERT_EQ(settled.size(), 2u);
    EXPECT_TRUE(settled[0].done && settled[1].done);
    EXPECT_FALSE(fs::exists(dir / "a.nc"));
    EXPECT_TRUE(fs::exists(dir / "a.nc.incomplete"));
    EXPECT_FALSE(fs::exists(dir / "b.txt"));
    EXPECT_TRUE(fs::exists(dir / "c.nc"));
    // Their owners come too late: nothing is theirs to settle any more.
    EXPECT_FALSE(a.claim());
    EXPECT_FALSE(b.claim());
    EXPECT_TRUE(files.settle_all().empty());
}

// Only a file that exists as it did when it was armed is settled: not one
// registered before it was made, nor one that another file replaced since.
TEST(UnfinishedFiles, NothingButTheFileItselfIsSettled) {
    test::TempDir dir;
    UnfinishedFiles files;
    std::ofstream(dir / "earlier.nc") << "an earlier run's output";
    UnfinishedFile not_made;
    not_made.enlist(files, (dir / "earlier.nc").string(), (dir / "earlier.nc.incomplete").string());
    std::ofstream(dir / "replaced.txt") << "ours";
    UnfinishedFile replaced(files, (dir / "replaced.txt").string(), "");
    std::ofstream(dir / "other.txt") << "another run's";  // made while ours still is: another inode
    fs::rename(dir / "other.txt", dir / "replaced.txt");
    EXPECT_TRUE(files.settle_all().empty());
    EXPECT_EQ(test::lines_of(file_text(dir / "earlier.nc")).front(), "an earlier run's output");
    EXPECT_TRUE(fs::exists(dir / "replaced.txt"));
}

struct TextCase {
    const char* name;
    ProgressSnapshot p;
    const char* text;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class ProgressTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(ProgressTextTest, SaysPhaseShareRateAndTimeLeft) { EXPECT_EQ(progress_text(GetParam().p), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgressTextTest,
    ::testing::Values(
        TextCase{"ScanInBytes", {RunPhase::scan, 1'200'000'000, 2'000'000'000, 2500ms},
                 "kry2nc: scan 1.2 GB of 2.0 GB (60%), 480 MB/s, 2 s left"},
        TextCase{"FieldsWithMinutesLeft", {RunPhase::writing, 100, 10000, 10s},
                 "kry2nc: writing 100 of 10000 fields (1%), 10 fields/s, 16 min 30 s left"},
        TextCase{"TooEarlyForARate", {RunPhase::transforms, 5, 50, 100ms}, "kry2nc: transforms 5 of 50 fields (10%)"},
        TextCase{"UnderASecondLeftShowsOne", {RunPhase::pressure_levels, 99, 100, 1s},
                 "kry2nc: pressure levels 99 of 100 fields (99%), 99 fields/s, 1 s left"},
        TextCase{"NoTotal", {RunPhase::waiting, 0, 0, 3s}, "kry2nc: waiting for the scratch directory"},
        TextCase{"DoneBeyondTheTotal", {RunPhase::transforms, 60, 50, 1s},
                 "kry2nc: transforms 50 of 50 fields (100%), 50 fields/s"}),
    [](const ::testing::TestParamInfo<TextCase>& i) { return std::string(i.param.name); });

TEST(ProgressText, CutToTheWidth) {
    const ProgressSnapshot p{RunPhase::writing, 100, 10000, 10s};
    EXPECT_EQ(progress_text(p, 20), "kry2nc: writing 100 ");
}

// Counts the flushes of a stream.
class CountingBuf : public std::stringbuf {
public:
    int syncs = 0;

protected:
    int sync() override {
        ++syncs;
        return std::stringbuf::sync();
    }
};

TEST(Out, ALineGoesOutAtOnceAndADenseListingInBlocks) {
    CountingBuf buf;
    std::ostream os(&buf);
    Out out(os);
    out.say("first");
    EXPECT_EQ(buf.syncs, 1);  // a line alone: at once
    for (int i = 0; i < 1000; ++i) out.say("line ", i);
    EXPECT_LT(buf.syncs, 100) << "a flush for every line";
    const int before = buf.syncs;
    out.flush_pending();  // what the process does every few tens of milliseconds
    EXPECT_EQ(buf.syncs, before + 1);
    out.flush_pending();  // nothing left to pass on
    EXPECT_EQ(buf.syncs, before + 1);
    std::this_thread::sleep_for(Out::burst_gap);
    out.say("later");
    EXPECT_EQ(buf.syncs, before + 2);
    EXPECT_EQ(test::lines_of(buf.str()).size(), 1002u);
}

TEST(Out, AHookSeesTheFirstLineAfterEachFlush) {
    std::ostringstream os;
    Out out(os);
    int calls = 0;
    out.before_lines_go_out([&] { ++calls; });
    out.say("a");  // goes out at once
    EXPECT_EQ(calls, 1);
    out.say("b");  // after a flush, within the burst gap: held back
    out.say("c");  // joins it
    EXPECT_EQ(calls, 2);
    out.flush();
    EXPECT_TRUE(out.lines_within({" d", " e"}, 10ms));
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(os.str(), " a\n b\n c\n d\n e\n");
}

}  // namespace
}  // namespace kry
