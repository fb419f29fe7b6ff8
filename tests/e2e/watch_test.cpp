// What a user sees of a run while it goes on: lines of standard output as
// they are printed (to a pipe and to a file), a progress line on a terminal
// and nowhere else, and the refusals that come before the scan instead of
// after it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "e2e/child_process.hpp"
#include "e2e/e2e_support.hpp"
#include "test_support.hpp"

namespace kry {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

std::size_t entries(const fs::path& dir) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

// Reads `fd` on a thread until it ends, at most `per_read` bytes every
// `pause`, and keeps what came and when.
class Collector {
public:
    Collector(int fd, std::size_t per_read, std::chrono::milliseconds pause)
        : thread_([this, fd, per_read, pause] {
              std::vector<char> buf(per_read);
              for (;;) {
                  const ssize_t n = ::read(fd, buf.data(), buf.size());
                  if (n <= 0) break;
                  {
                      std::lock_guard lock(mutex_);
                      text_.append(buf.data(), static_cast<std::size_t>(n));
                      arrivals_.push_back({clock_type::now(), text_.size()});
                  }
                  if (pause.count() > 0) std::this_thread::sleep_for(pause);
              }
              ::close(fd);
          }) {}
    ~Collector() {
        if (thread_.joinable()) thread_.join();
    }
    void join() { thread_.join(); }
    std::string text() {
        std::lock_guard lock(mutex_);
        return text_;
    }
    // When the first `bytes` bytes had all come.
    clock_type::time_point arrival_of(std::size_t bytes) {
        std::lock_guard lock(mutex_);
        for (const auto& [t, size] : arrivals_)
            if (size >= bytes) return t;
        return clock_type::time_point::max();
    }

private:
    std::mutex mutex_;
    std::string text_;
    std::vector<std::pair<clock_type::time_point, std::size_t>> arrivals_;
    std::thread thread_;
};

class WatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (e2e::in_round_trip()) GTEST_SKIP() << "runs its own processes";
    }
    test::TempDir dir;
};

// ------------------------------------------------------------ standard output

struct SinkCase {
    const char* name;
    bool pipe;  // else a file
};

class LinesAsTheyComeTest : public WatchTest, public ::testing::WithParamInterface<SinkCase> {};

// The run is held before its information text file (a FIFO) until every
// line printed before it has reached the reader; then it goes on to the
// end, and its output is the whole log of a run that was not held.
TEST_P(LinesAsTheyComeTest, LinesArriveWhileTheRunGoesOn) {
    e2e::krygen({"-o", (dir / "in.kry").string()});
    fs::create_directory(dir / "ref");
    const e2e::Run ref = e2e::kry2nc(dir / "ref", {"-o", "out", "../in.kry"});
    ASSERT_EQ(ref.status, 0) << ref.out;
    // The lines before the report of the statistics pass.
    std::size_t first_report = 0;
    while (first_report < ref.lines.size() && !ref.lines[first_report].starts_with(" GRID ")) ++first_report;
    ASSERT_LT(first_report, ref.lines.size());
    std::string before;
    for (std::size_t i = 0; i < first_report; ++i) before += ref.lines[i] + "\n";

    fs::create_directory(dir / "run");
    e2e::FifoHold hold(dir / "run" / "out.txt");
    int fds[2] = {-1, -1};
    std::optional<Collector> reader;
    int out_fd;
    if (GetParam().pipe) {
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        reader.emplace(fds[0], 65536, 0ms);
        out_fd = fds[1];
    } else {
        out_fd = ::open((dir / "run.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    }
    const pid_t pid = e2e::spawn_kry2nc(dir / "run", {"-o", "out", "../in.kry"}, out_fd, out_fd);
    ::close(out_fd);
    auto so_far = [&] { return reader ? reader->text() : e2e::file_text(dir / "run.log"); };
    const bool held = e2e::wait_until([&] { return e2e::waits_for_fifo_partner(pid); });
    // Lines held back are passed on within a tenth of a second.
    const bool arrived = e2e::wait_until([&] { return so_far() == before; }, 2s);
    const std::string at_hold = so_far();
    hold.release();
    const std::optional<int> st = e2e::wait_for_exit(pid, 20s);
    if (!st) ::kill(pid, SIGKILL), ::waitpid(pid, nullptr, 0);
    if (reader) reader->join();
    ASSERT_TRUE(held);
    EXPECT_TRUE(arrived) << "while the run was held the reader had:\n" << at_hold;
    ASSERT_TRUE(st && WIFEXITED(*st) && WEXITSTATUS(*st) == 0);
    EXPECT_EQ(so_far(), ref.out);
}

INSTANTIATE_TEST_SUITE_P(Sinks, LinesAsTheyComeTest, ::testing::Values(SinkCase{"Pipe", true}, SinkCase{"File", false}),
                         [](const ::testing::TestParamInfo<SinkCase>& i) { return std::string(i.param.name); });

// ------------------------------------------------------------- progress line

struct TerminalCase {
    const char* name;
    std::vector<std::string> options;
    bool progress;
};

class ProgressLineTest : public WatchTest, public ::testing::WithParamInterface<TerminalCase> {};

// Standard error on a terminal, standard output on a pipe read slowly, so
// that the run takes a couple of seconds whatever the machine: the line
// appears within a second, changes, and is cleared at the end; -noprogress
// leaves the terminal alone.
TEST_P(ProgressLineTest, OnATerminal) {
    const TerminalCase& c = GetParam();
    // Many small fields: the listing of -d -d has a line for each.
    e2e::krygen({"-o", (dir / "in.kry").string(), "-nlat", "8", "-trunc", "8", "-nlev", "5", "-nstep", "200"});
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"-d", "-d", "-o", "out", "in.kry"});
    const auto start = clock_type::now();
    const pid_t pid = e2e::spawn_kry2nc(dir.path(), args, out[1], slave);
    ::close(out[1]);
    ::close(slave);
    Collector listing(out[0], 4096, 25ms);  // about 160 kB/s
    Collector terminal(master, 4096, 0ms);
    const std::optional<int> st = e2e::wait_for_exit(pid, 60s);
    if (!st) ::kill(pid, SIGKILL), ::waitpid(pid, nullptr, 0);
    listing.join();
    terminal.join();  // the terminal's end reads as an error once the run has gone
    ASSERT_TRUE(st && WIFEXITED(*st) && WEXITSTATUS(*st) == 0);
    const auto took = clock_type::now() - start;
    ASSERT_GT(took, 1500ms) << "too quick to show a progress line";

    const std::string tty = terminal.text();
    std::vector<std::string> shown;
    for (std::size_t at = tty.find("\rkry2nc: "); at != std::string::npos; at = tty.find("\rkry2nc: ", at + 1))
        shown.push_back(tty.substr(at + 1, tty.find('\x1b', at) - at - 1));
    if (!c.progress) {
        EXPECT_EQ(tty, "");
        return;
    }
    ASSERT_GE(shown.size(), 2u) << tty;
    EXPECT_LT(terminal.arrival_of(tty.find("\rkry2nc: ") + 1) - start, 1s);
    EXPECT_TRUE(std::regex_match(shown.front(), std::regex(R"(kry2nc: scan \S+ \S*B of \S+ \S*B \(\d+%\).*)")))
        << shown.front();
    EXPECT_NE(shown.front(), shown.back()) << "the progress line did not change";
    EXPECT_TRUE(tty.ends_with("\r\x1b[K")) << "not cleared at the end";
}

INSTANTIATE_TEST_SUITE_P(Options, ProgressLineTest,
                         ::testing::Values(TerminalCase{"Default", {}, true},
                                           TerminalCase{"NoProgress", {"-noprogress"}, false}),
                         [](const ::testing::TestParamInfo<TerminalCase>& i) { return std::string(i.param.name); });

// Neither standard error nor standard output is a terminal: nothing on
// standard error, and standard output as with -noprogress.
TEST_F(WatchTest, NoProgressLineOnAPipe) {
    e2e::krygen({"-o", (dir / "in.kry").string()});
    auto run = [&](const std::vector<std::string>& options) {
        int out[2], err[2];
        EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
        std::vector<std::string> args = options;
        args.insert(args.end(), {"-o", "out", "in.kry"});
        const pid_t pid = e2e::spawn_kry2nc(dir.path(), args, out[1], err[1]);
        ::close(out[1]);
        ::close(err[1]);
        Collector o(out[0], 65536, 0ms), e(err[0], 65536, 0ms);
        const std::optional<int> st = e2e::wait_for_exit(pid, 30s);
        o.join();
        e.join();
        EXPECT_TRUE(st && WIFEXITED(*st) && WEXITSTATUS(*st) == 0);
        return std::pair{o.text(), e.text()};
    };
    const auto [out, err] = run({});
    const auto [out_quiet, err_quiet] = run({"-noprogress"});
    EXPECT_EQ(err, "");
    EXPECT_EQ(err_quiet, "");
    EXPECT_EQ(out, out_quiet);
    EXPECT_NE(out.find(" nc_write: Created netcdf file out.nc"), std::string::npos);
}

// ----------------------------------------------------------- early refusals

// A missing output directory is found before the input is read, whatever
// its size (a 2 GiB file here, sparse: it is never read).
TEST_F(WatchTest, MissingOutputDirectoryRefusedAtOnce) {
    if (e2e::in_round_trip()) GTEST_SKIP() << "a round trip would copy the 2 GiB input";
    {
        const int fd = ::open((dir / "in.kry").c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, off_t{2} << 30), 0);
        ::close(fd);
    }
    const std::size_t before = entries(dir.path());
    const auto start = clock_type::now();
    const e2e::Run r = e2e::kry2nc(dir.path(), {"-o", "gone/out", "in.kry"});
    EXPECT_LT(clock_type::now() - start, 1s);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(r.lines.back(),
              " kry2nc: ***ERROR cannot write the netCDF output gone/out.nc: directory gone: No such file or directory");
    EXPECT_EQ(entries(dir.path()), before) << "something was written";
}

// A working directory on a file system too small for the scratch files: a
// tmpfs of its own, mounted in a mount namespace of the run's own.
TEST_F(WatchTest, SmallWorkingDirectoryRefusedBeforeTheScan) {
    e2e::krygen({"-o", (dir / "in.kry").string()});
    const e2e::Run need = e2e::kry2nc(dir.path(), {"-space_needed", "in.kry"});
    ASSERT_EQ(need.status, 0) << need.out;
    ASSERT_EQ(need.lines.size(), 2u);
    fs::create_directory(dir / "small");
    std::ofstream(dir / "small.sh") << "mount --make-rprivate / 2>/dev/null\n"
                                       "mount -t tmpfs -o size=64k tmpfs small || exit 99\n"
                                       "cd small && "
                                    << e2e::kry2nc_command({"-o", "out", "../in.kry"})
                                    << "\necho status=$?\nls -A\necho listed\n";
    const e2e::Run r = e2e::run_in(dir.path(), "unshare -m sh small.sh");
    if (r.status != 0 || !r.contains("listed"))
        GTEST_SKIP() << "a tmpfs cannot be mounted here (unshare -m, mount): " << r.out;
    EXPECT_TRUE(r.contains("status=1")) << r.out;
    std::smatch m;
    const std::regex refusal(
        R"( kry2nc: \*\*\*ERROR not enough free space in the working directory for the scratch files: they need (\d+) bytes \(.*\), there is room for (\d+) bytes \(.*\))");
    bool found = false;
    for (const std::string& line : r.lines)
        if (std::regex_match(line, m, refusal)) {
            found = true;
            EXPECT_EQ("scratch_bytes " + m[1].str(), need.lines[0]);
            EXPECT_LT(std::stoull(m[2].str()), std::stoull(m[1].str()));
        }
    EXPECT_TRUE(found) << r.out;
    EXPECT_FALSE(r.contains("get_vinfo")) << r.out;
    // Nothing in the tmpfs: its listing is empty.
    EXPECT_TRUE(r.out.find("status=1\nlisted") != std::string::npos) << r.out;
}

// -space_needed prints two lines and writes nothing; the scratch files of a
// run are what it said.
TEST_F(WatchTest, SpaceNeededIsWhatTheRunTakes) {
    e2e::krygen({"-o", (dir / "in.kry").string()});
    fs::create_directory(dir / "run");
    const e2e::Run need = e2e::kry2nc(dir / "run", {"-space_needed", "-pl", "../in.kry"});
    EXPECT_EQ(need.status, 0);
    ASSERT_EQ(need.lines.size(), 2u) << need.out;
    EXPECT_TRUE(std::regex_match(need.lines[0], std::regex("scratch_bytes \\d+")));
    EXPECT_TRUE(std::regex_match(need.lines[1], std::regex("output_bytes \\d+")));
    EXPECT_EQ(entries(dir / "run"), 0u);
    const e2e::Run r = e2e::kry2nc(dir / "run", {"-pl", "-o", "out", "../in.kry"});
    ASSERT_EQ(r.status, 0) << r.out;
    uintmax_t scratch = 0;
    for (const auto& e : fs::directory_iterator(dir / "run")) {
        const std::string n = e.path().filename().string();
        if (n.starts_with("KRY2NC_") || n.starts_with("ln_")) scratch += fs::file_size(e.path());
    }
    EXPECT_EQ(need.lines[0], "scratch_bytes " + std::to_string(scratch));
    EXPECT_GE(std::stoull(need.lines[1].substr(13)), fs::file_size(dir / "run" / "out.nc"));
}

}  // namespace
}  // namespace kry
