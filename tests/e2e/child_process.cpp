#include "e2e/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace kry::e2e {

namespace fs = std::filesystem;

pid_t spawn_kry2nc(const fs::path& dir, const std::vector<std::string>& args, int out_fd, int err_fd,
                   const std::vector<int>& ignored) {
    // Everything the child needs is made before the fork: after it, in a
    // process with threads, only async-signal-safe calls are allowed.
    std::vector<std::string> argv_s{KRY2NC_EXE};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_s{"QWELSRC=" + std::string(KRY2NC_SOURCE_DIR) + "/share"};
    for (const char* keep : {"PATH", "HOME", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char* v = std::getenv(keep)) env_s.push_back(std::string(keep) + "=" + v);
    std::vector<char*> envp;
    for (auto& e : env_s) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string cwd = dir.string();

    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::signal(s, SIG_DFL);
    for (int s : ignored) ::signal(s, SIG_IGN);
    const int null_in = ::open("/dev/null", O_RDONLY);
    if (::chdir(cwd.c_str()) != 0 || null_in < 0 || ::dup2(null_in, 0) < 0 || ::dup2(out_fd, 1) < 0 ||
        ::dup2(err_fd, 2) < 0)
        ::_exit(127);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
}

std::optional<int> wait_for_exit(pid_t pid, std::chrono::milliseconds limit) {
    int st = 0;
    const bool ended = wait_until([&] { return ::waitpid(pid, &st, WNOHANG) == pid; }, limit);
    if (!ended) return std::nullopt;
    return st;
}

bool waits_for_fifo_partner(pid_t pid) {
    std::error_code ec;
    for (const auto& task : fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "task", ec)) {
        const std::string wchan = file_text(task.path() / "wchan");
        if (!wchan.empty() && wchan != "0") {
            if (wchan.starts_with("wait_for_partner")) return true;
            continue;
        }
        // Where the kernel does not name the wait: a thread that sleeps in
        // an openat, which here only a FIFO holds up.
        const std::string stat = file_text(task.path() / "stat");
        const auto state = stat.find(") ");
        if (state == std::string::npos || stat.compare(state + 2, 1, "S") != 0) continue;
        if (file_text(task.path() / "syscall").starts_with(std::to_string(SYS_openat) + " ")) return true;
    }
    return false;
}

bool signal_pending(pid_t pid, int signal) {
    const std::string status = file_text(fs::path("/proc") / std::to_string(pid) / "status");
    const auto at = status.find("ShdPnd:");
    if (at == std::string::npos) return false;
    const unsigned long long mask = std::strtoull(status.c_str() + at + 7, nullptr, 16);
    return (mask >> (signal - 1)) & 1U;
}

FifoHold::FifoHold(fs::path path) : path_(std::move(path)) { ::mkfifo(path_.c_str(), 0644); }

FifoHold::~FifoHold() {
    if (reader_.joinable()) reader_.join();
}

void FifoHold::release() {
    if (reader_.joinable()) return;
    // Non-blocking, so that a release with no writer left does not hang.
    const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    reader_ = std::thread([fd] {
        char buf[65536];
        while (::read(fd, buf, sizeof buf) > 0) {
        }
        ::close(fd);
    });
}

std::string file_text(const fs::path& p) {
    // Plain reads: a file of /proc whose thread has just ended fails to read,
    // which the streams of the library would throw for.
    std::string s;
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return s;
    char buf[65536];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) s.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return s;
}

bool scratch_lock_free(const fs::path& dir) {
    const int fd = ::open((dir / ".kry2nc.lock").c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return true;  // no lock file: nothing can hold it
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

}  // namespace kry::e2e
