// SIGINT, SIGTERM and SIGHUP sent to a real kry2nc process in each phase of
// its run, for each kind of output: the run stops at once and ends by the
// signal, leaves no file under the output's or the text file's name (an
// output of an earlier run stays as it was until the run replaces it), keeps
// a partial output as .incomplete, releases the scratch directory's lock, and
// its log holds every line it printed, then one line saying what happened.
//
// The run is held at a known point of each phase by a FIFO where it creates
// a file (a scratch file of the phase, or the text file of the writing):
// the signal comes while it waits there, and the FIFO is opened right after.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/run_monitor.hpp"
#include "e2e/child_process.hpp"
#include "e2e/e2e_support.hpp"
#include "test_support.hpp"

namespace kry {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct StopCase {
    std::string name;
    const char* fifo;  // the file the run waits at
    RunPhase phase;
    std::string format;  // a storage option, or none
    int signal;
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

const char* signal_text(int s) { return s == SIGINT ? "SIGINT" : s == SIGTERM ? "SIGTERM" : "SIGHUP"; }

// Every phase with every format, and every phase with every signal.
std::vector<StopCase> stop_cases() {
    struct Phase {
        const char* name;
        const char* fifo;
        RunPhase phase;
    };
    const Phase phases[] = {{"Scan", "KRY2NC_0001", RunPhase::scan},
                            {"Transforms", "KRY2NC_0001_gg", RunPhase::transforms},
                            {"PressureLevels", "KRY2NC_0001_gg_pl", RunPhase::pressure_levels},
                            {"Writing", "out.txt", RunPhase::writing}};
    const std::pair<const char*, const char*> formats[] = {{"Classic", ""}, {"Nc4", "-nc4"}, {"Zip1", "-zip=1"}};
    const int signals[] = {SIGINT, SIGTERM, SIGHUP};
    std::vector<StopCase> cases;
    for (std::size_t p = 0; p < std::size(phases); ++p)
        for (std::size_t f = 0; f < std::size(formats); ++f) {
            const int sig = signals[(p + f) % 3];
            cases.push_back({std::string(phases[p].name) + formats[f].first + signal_text(sig), phases[p].fifo,
                             phases[p].phase, formats[f].second, sig});
        }
    return cases;
}

std::string interrupted_line(int sig, RunPhase phase, const std::string& how) {
    return " kry2nc: ***ERROR interrupted by " + std::string(signal_text(sig)) + " (signal " + std::to_string(sig) +
           ") " + std::string(phase_clause(phase)) + ": " + how;
}

bool starts_as_netcdf(const fs::path& p) {
    const std::string head = e2e::file_text(p).substr(0, 4);
    return head.starts_with("CDF") || head == "\x89HDF";
}

// The storage round trip repeats what e2e::kry2nc() runs; these tests start
// their own processes and cover the formats in their table.
// An input, and a run of it to the end in ref/ with the options of a case.
class InterruptTest : public ::testing::TestWithParam<StopCase> {
protected:
    void SetUp() override {
        if (e2e::in_round_trip()) GTEST_SKIP() << "runs its own processes in every format";
        e2e::krygen({"-o", (dir / "in.kry").string()});
        fs::create_directory(dir / "ref");
        fs::create_directory(dir / "run");
    }
    std::vector<std::string> args(const std::string& format) const {
        std::vector<std::string> a{"-pl", "-o", "out", "../in.kry"};
        if (!format.empty()) a.insert(a.begin(), format);
        return a;
    }
    test::TempDir dir;
};

TEST_P(InterruptTest, StopsAtOnceAndEndsByTheSignal) {
    const StopCase& c = GetParam();
    const e2e::Run ref = e2e::kry2nc(dir / "ref", args(c.format));
    ASSERT_EQ(ref.status, 0) << ref.out;
    const fs::path run = dir / "run";
    // The output of an earlier run, which only the writing replaces.
    fs::copy_file(dir / "ref" / "out.nc", run / "out.nc");
    if (c.phase != RunPhase::writing) fs::copy_file(dir / "ref" / "out.txt", run / "out.txt");

    e2e::FifoHold hold(run / c.fifo);
    const int log = ::open((dir / "run.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open((dir / "run.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const pid_t pid = e2e::spawn_kry2nc(run, args(c.format), log, err);
    ::close(log);
    ::close(err);
    ASSERT_GT(pid, 0);
    const bool held = e2e::wait_until([&] { return e2e::waits_for_fifo_partner(pid); });
    const std::vector<std::string> before = test::lines_of(e2e::file_text(dir / "run.log"));
    ::kill(pid, c.signal);
    // Taken by the process's signal thread, which asks the run to stop at
    // once: the run goes on only after that.
    const bool taken = e2e::wait_until([&] { return !e2e::signal_pending(pid, c.signal); });
    hold.release();
    const auto released = std::chrono::steady_clock::now();
    const std::optional<int> st = e2e::wait_for_exit(pid, 10s);
    const auto took = std::chrono::steady_clock::now() - released;
    if (!st) ::kill(pid, SIGKILL), ::waitpid(pid, nullptr, 0);
    ASSERT_TRUE(held) << "the run never reached " << c.fifo;
    ASSERT_TRUE(taken) << "the signal was not taken";
    ASSERT_TRUE(st) << "the run did not end";

    EXPECT_TRUE(WIFSIGNALED(*st) && WTERMSIG(*st) == c.signal) << "wait status " << *st;
    EXPECT_LT(took, 1s);
    EXPECT_EQ(e2e::file_text(dir / "run.err"), "");

    // Every line printed before the signal, in order, then what happened.
    std::vector<std::string> lines = test::lines_of(e2e::file_text(dir / "run.log"));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), interrupted_line(c.signal, c.phase, "the run was stopped"));
    lines.pop_back();
    if (c.phase == RunPhase::writing) {
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), " kry2nc: the incomplete output is kept as out.nc.incomplete");
        lines.pop_back();
    }
    EXPECT_GE(lines.size(), before.size());
    ASSERT_LE(lines.size(), ref.lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) ASSERT_EQ(lines[i], ref.lines[i]) << "line " << i + 1;

    if (c.phase == RunPhase::writing) {
        EXPECT_FALSE(fs::exists(run / "out.nc"));
        EXPECT_FALSE(fs::exists(run / "out.txt"));
        EXPECT_TRUE(starts_as_netcdf(run / "out.nc.incomplete"));
    } else {
        EXPECT_EQ(e2e::file_text(run / "out.nc"), e2e::file_text(dir / "ref" / "out.nc"));
        EXPECT_EQ(e2e::file_text(run / "out.txt"), e2e::file_text(dir / "ref" / "out.txt"));
        EXPECT_FALSE(fs::exists(run / "out.nc.incomplete"));
    }
    EXPECT_TRUE(e2e::scratch_lock_free(run));
}

INSTANTIATE_TEST_SUITE_P(Phases, InterruptTest, ::testing::ValuesIn(stop_cases()),
                         [](const ::testing::TestParamInfo<StopCase>& i) { return i.param.name; });

// Held where no stage can look for the stop (waiting to open the text file),
// the run is ended by the process itself: at once on a second signal, after
// a second at most without one. Either way by the first signal, with the
// partial output moved aside and one line.
struct StuckCase {
    const char* name;
    int signal;
    int second_signal;  // 0 for none; a higher one is read after the first, however fast they come
    std::chrono::milliseconds at_least, at_most;
    const char* how;
};

void PrintTo(const StuckCase& c, std::ostream* os) { *os << c.name; }

class StuckRunTest : public ::testing::TestWithParam<StuckCase> {};

TEST_P(StuckRunTest, EndedByTheProcess) {
    if (e2e::in_round_trip()) GTEST_SKIP() << "runs its own processes";
    const StuckCase& c = GetParam();
    test::TempDir dir;
    e2e::krygen({"-o", (dir / "in.kry").string()});
    e2e::FifoHold hold(dir / "out.txt");
    const int log = ::open((dir / "run.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const pid_t pid = e2e::spawn_kry2nc(dir.path(), {"-o", "out", "in.kry"}, log, log);
    ::close(log);
    ASSERT_GT(pid, 0);
    const bool held = e2e::wait_until([&] { return e2e::waits_for_fifo_partner(pid); });
    const auto sent = std::chrono::steady_clock::now();
    ::kill(pid, c.signal);
    if (c.second_signal) ::kill(pid, c.second_signal);
    const std::optional<int> st = e2e::wait_for_exit(pid, 10s);
    const auto took = std::chrono::steady_clock::now() - sent;
    if (!st) ::kill(pid, SIGKILL), ::waitpid(pid, nullptr, 0);
    hold.release();  // nobody writes any more: the reader ends at once
    ASSERT_TRUE(held);
    ASSERT_TRUE(st);

    EXPECT_TRUE(WIFSIGNALED(*st) && WTERMSIG(*st) == c.signal) << "wait status " << *st;
    EXPECT_GE(took, c.at_least);
    EXPECT_LE(took, c.at_most);
    const std::vector<std::string> lines = test::lines_of(e2e::file_text(dir / "run.log"));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], interrupted_line(c.signal, RunPhase::writing, c.how));
    EXPECT_EQ(lines.back(), " kry2nc: the incomplete output is kept as out.nc.incomplete");
    EXPECT_FALSE(fs::exists(dir / "out.nc"));
    // Moved aside as the library left it, without the header it writes later.
    EXPECT_TRUE(fs::exists(dir / "out.nc.incomplete"));
    EXPECT_TRUE(e2e::scratch_lock_free(dir.path()));
}

INSTANTIATE_TEST_SUITE_P(
    Ways, StuckRunTest,
    ::testing::Values(StuckCase{"SecondSignal", SIGINT, SIGTERM, 0ms, 500ms, "a second signal ended the run at once"},
                      StuckCase{"NoSecondSignal", SIGTERM, 0, 500ms, 1500ms,
                                "the run did not stop within a second and was ended at once"}),
    [](const ::testing::TestParamInfo<StuckCase>& i) { return std::string(i.param.name); });

// A run waiting for another run's lock on its directory stops as soon.
TEST(InterruptWaiting, StopsWhileWaitingForTheLock) {
    if (e2e::in_round_trip()) GTEST_SKIP() << "runs its own processes";
    test::TempDir dir;
    e2e::krygen({"-o", (dir / "in.kry").string()});
    // This test plays the other run.
    const int lock = ::open((dir / ".kry2nc.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    const int log = ::open((dir / "run.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const pid_t pid = e2e::spawn_kry2nc(dir.path(), {"-o", "out", "in.kry"}, log, log);
    ::close(log);
    const bool waiting = e2e::wait_until([&] { return e2e::file_text(dir / "run.log").find("waiting") != std::string::npos; });
    const auto sent = std::chrono::steady_clock::now();
    ::kill(pid, SIGINT);
    const std::optional<int> st = e2e::wait_for_exit(pid, 10s);
    const auto took = std::chrono::steady_clock::now() - sent;
    if (!st) ::kill(pid, SIGKILL), ::waitpid(pid, nullptr, 0);
    ::close(lock);
    ASSERT_TRUE(waiting);
    ASSERT_TRUE(st);
    EXPECT_TRUE(WIFSIGNALED(*st) && WTERMSIG(*st) == SIGINT) << "wait status " << *st;
    EXPECT_LT(took, 500ms);
    const std::vector<std::string> lines = test::lines_of(e2e::file_text(dir / "run.log"));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), interrupted_line(SIGINT, RunPhase::waiting, "the run was stopped"));
    EXPECT_FALSE(fs::exists(dir / "KRY2NC_0001"));
}

// A run started with a signal ignored (nohup, a job in the background of a
// script) leaves it ignored: held at its text file, it gets the signal and
// still converts to the end.
TEST(InterruptIgnored, SignalIgnoredFromTheStartStaysIgnored) {
    if (e2e::in_round_trip()) GTEST_SKIP() << "runs its own processes";
    test::TempDir dir;
    e2e::krygen({"-o", (dir / "in.kry").string()});
    e2e::FifoHold hold(dir / "out.txt");
    const int log = ::open((dir / "run.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const pid_t pid = e2e::spawn_kry2nc(dir.path(), {"-o", "out", "in.kry"}, log, log, {SIGHUP});
    ::close(log);
    const bool held = e2e::wait_until([&] { return e2e::waits_for_fifo_partner(pid); });
    ::kill(pid, SIGHUP);
    EXPECT_FALSE(e2e::signal_pending(pid, SIGHUP));  // an ignored signal is not even kept
    hold.release();
    const std::optional<int> st = e2e::wait_for_exit(pid, 20s);
    if (!st) ::kill(pid, SIGKILL), ::waitpid(pid, nullptr, 0);
    ASSERT_TRUE(held);
    ASSERT_TRUE(st);
    EXPECT_TRUE(WIFEXITED(*st) && WEXITSTATUS(*st) == 0) << "wait status " << *st;
    EXPECT_TRUE(fs::exists(dir / "out.nc"));
}

}  // namespace
}  // namespace kry
