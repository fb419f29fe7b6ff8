#include "driver/scratch_lock.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
using kry::test::TempDir;

const std::string waiting_line =
    " kry2nc: waiting for another kry2nc run in this directory to finish (lock file .kry2nc.lock)";

std::string slurp(const fs::path& p) {
    std::ifstream f(p);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

std::size_t count_of(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
    return n;
}

// Starts the converter on `input` in directory `dir`, standard output to
// `log`. Returns the child's process id.
pid_t start_kry2nc(const fs::path& dir, const fs::path& input, const fs::path& log) {
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0 || !freopen(log.c_str(), "w", stdout)) _exit(127);
        // The output goes into `dir` too: next to the input, runs of
        // different tests would write one file.
        execl(KRY2NC_EXE, KRY2NC_EXE, "-o", "out.nc", input.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

// Waits until `log` contains `what`, for at most a minute.
bool wait_for_text(const fs::path& log, const std::string& what) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < deadline) {
        if (slurp(log).find(what) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

int exit_status(pid_t pid) {
    int st = 0;
    if (waitpid(pid, &st, 0) != pid) return -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

const fs::path sample = fs::path(KRY2NC_SOURCE_DIR) / "data" / "sample.kry";

TEST(ScratchLock, FreeDirectoryIsTakenAtOnceAndSilently) {
    TempDir dir;
    kry::test::ChangeDir cd(dir.path());
    std::ostringstream os;
    kry::Out out(os);
    kry::RunMonitor monitor;
    kry::ScratchLock lock(out, monitor);
    EXPECT_TRUE(lock.held());
    EXPECT_TRUE(fs::exists(dir / ".kry2nc.lock"));
    EXPECT_EQ(os.str(), "");
}

// The real case: a second conversion started in a directory that a first
// one is using must wait for it, say so once, and write nothing meanwhile.
TEST(ScratchLock, SecondRunInSameDirectoryWaitsForTheFirst) {
    TempDir dir, logs;
    fs::path log = logs / "second.out";
    pid_t second;
    {
        kry::test::ChangeDir cd(dir.path());
        std::ostringstream os;
        kry::Out out(os);
        kry::RunMonitor monitor;
        kry::ScratchLock first(out, monitor);  // this process plays the first run
        ASSERT_TRUE(first.held());

        second = start_kry2nc(dir.path(), sample, log);
        ASSERT_GT(second, 0);
        ASSERT_TRUE(wait_for_text(log, waiting_line)) << slurp(log);
        int st = 0;
        EXPECT_EQ(waitpid(second, &st, WNOHANG), 0) << "the second run did not wait";
        EXPECT_FALSE(fs::exists(dir / "KRY2NC_0001")) << "scratch file written while waiting";
    }  // the first run ends: its lock goes
    EXPECT_EQ(exit_status(second), 0) << slurp(log);
    std::string text = slurp(log);
    EXPECT_EQ(count_of(text, waiting_line), 1u) << text;
    EXPECT_TRUE(fs::exists(dir / "KRY2NC_0001"));
}

TEST(ScratchLock, RunsInOtherDirectoriesDoNotWait) {
    TempDir busy, free_dir, logs;
    fs::path log = logs / "other.out";
    kry::test::ChangeDir cd(busy.path());
    std::ostringstream os;
    kry::Out out(os);
    kry::RunMonitor monitor;
    kry::ScratchLock lock(out, monitor);
    ASSERT_TRUE(lock.held());

    pid_t pid = start_kry2nc(free_dir.path(), sample, log);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(exit_status(pid), 0);
    EXPECT_EQ(slurp(log).find("waiting"), std::string::npos) << slurp(log);
}

}  // namespace
