#pragma once
// kry2nc as a child process of the test, for the tests that send it signals
// and give it terminals: started with the descriptors the test chooses, and
// held at a chosen point of its run by a FIFO put where it will create a
// file (it waits opening the FIFO until the test opens the other end).
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kry::e2e {

// Starts kry2nc with `args` in `dir` (QWELSRC set as for kry2nc()), its
// standard output and error on `out_fd` and `err_fd`, no standard input,
// every signal unblocked and at its default but those of `ignored`, which
// it starts with ignored (as nohup starts a program).
pid_t spawn_kry2nc(const std::filesystem::path& dir, const std::vector<std::string>& args, int out_fd, int err_fd,
                   const std::vector<int>& ignored = {});

// The wait status of `pid` once it ended, or nothing when it did not end
// within `limit`.
std::optional<int> wait_for_exit(pid_t pid, std::chrono::milliseconds limit);

// True when a thread of `pid` waits in the open of a FIFO for the other end.
bool waits_for_fifo_partner(pid_t pid);

// True while `signal` waits to be taken by `pid` (sent to the process, not
// yet taken by any of its threads).
bool signal_pending(pid_t pid, int signal);

// Polls `cond` every millisecond until it holds or `limit` passes.
template <class Cond>
bool wait_until(Cond cond, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A FIFO at `path` that holds a run which opens it for writing. release()
// opens the read end and reads everything written to it on a thread of its
// own until the writer closes it.
class FifoHold {
public:
    explicit FifoHold(std::filesystem::path path);
    ~FifoHold();
    FifoHold(const FifoHold&) = delete;
    FifoHold& operator=(const FifoHold&) = delete;

    void release();

private:
    std::filesystem::path path_;
    std::thread reader_;
};

// The whole content of a file, or an empty text.
std::string file_text(const std::filesystem::path& p);

// Whether the lock file in `dir` can be locked at once, as a run started
// now would lock it.
bool scratch_lock_free(const std::filesystem::path& dir);

}  // namespace kry::e2e
