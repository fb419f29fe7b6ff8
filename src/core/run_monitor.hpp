#pragma once
// What the stages of a run and the process around them share while the run
// goes on: the phase and how much of it is done (for a progress line), a
// request to stop (a signal came), and the files the run has made but not
// finished, which must not stay under their final names if the process has
// to end before the run unwinds.
//
// main owns one and lets other threads of its own read it while the run's
// thread works; the stages reach it through the run context. The stages
// write the progress and look for a stop at points where stopping leaves
// nothing half done (between fields), where they end the run with the
// interrupted ending.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kry {

enum class RunPhase : int {
    starting,         // the command line, the metadata, the input opened
    waiting,          // for another run's scratch directory lock
    scan,             // share in bytes of the input
    transforms,       // share in fields
    pressure_levels,  // share in fields
    writing,          // share in fields
};

// "scan", "transforms", "pressure levels", "writing" (and "starting",
// "waiting for the scratch directory"): the phase as a progress line shows it.
std::string_view phase_name(RunPhase phase);
// The phase in a sentence: "during the scan", "before the scan", ...
std::string_view phase_clause(RunPhase phase);

// How much of what unit a phase counts.
enum class ProgressUnit { bytes, fields };
ProgressUnit progress_unit(RunPhase phase);

struct ProgressSnapshot {
    RunPhase phase = RunPhase::starting;
    uint64_t done = 0;
    uint64_t total = 0;
    std::chrono::steady_clock::duration in_phase{};  // time since the phase began
};

// Files a run has created and not finished, each to be settled one way if
// the run does not finish it: kept under another name, or removed. Each is
// settled once, by whoever claims it first: its owner on the way out of the
// run, or the process when it must end without waiting for the run. Safe to
// use from several threads.
class UnfinishedFiles {
public:
    struct Settled {
        std::string path;
        std::string kept;  // the name it is kept under; empty when removed
        bool done = false; // the rename or removal succeeded
    };

    // Registers `path`, to be renamed to `kept`, or removed when `kept` is
    // empty, once it is armed. Returns the handle its owner arms it with
    // and claims it back with.
    std::size_t add(std::string path, std::string kept);
    // The file now exists: from here on it is settled unless claimed. It is
    // settled only while its path still names the same file (device and
    // inode as they are now).
    void arm(std::size_t id) noexcept;
    // The owner takes the file back to finish or settle it itself: true,
    // unless it was settled already (the process is ending at once).
    [[nodiscard]] bool claim(std::size_t id) noexcept;
    // Claims every armed file nobody claimed and settles it; returns what
    // was done.
    std::vector<Settled> settle_all() noexcept;

private:
    struct Entry {
        std::string path, kept;
        bool open = false;
        bool known = false;  // dev and ino are the file's
        uint64_t dev = 0, ino = 0;
    };
    std::mutex mutex_;
    std::vector<Entry> entries_;
};

// The registration of one unfinished file, owned by whoever made the file:
// claimed back when it goes (or earlier through claim()).
class UnfinishedFile {
public:
    UnfinishedFile() = default;
    // Registered and armed: the file exists.
    UnfinishedFile(UnfinishedFiles& files, std::string path, std::string kept) {
        enlist(files, std::move(path), std::move(kept));
        arm();
    }
    // Registers the file, not yet armed, when nothing is registered through
    // this object yet.
    void enlist(UnfinishedFiles& files, std::string path, std::string kept) {
        if (files_ || settled_) return;
        id_ = files.add(std::move(path), std::move(kept));
        files_ = &files;
    }
    // The file exists: see UnfinishedFiles::arm.
    void arm() noexcept {
        if (files_) files_->arm(id_);
    }
    ~UnfinishedFile() { static_cast<void>(claim()); }
    UnfinishedFile(const UnfinishedFile&) = delete;
    UnfinishedFile& operator=(const UnfinishedFile&) = delete;

    // True when the owner may still finish or settle the file: it was not
    // registered, or nobody settled it before. Claims it in the second case.
    [[nodiscard]] bool claim() noexcept {
        if (!files_) return !settled_;
        settled_ = !files_->claim(id_);
        files_ = nullptr;
        return !settled_;
    }

private:
    UnfinishedFiles* files_ = nullptr;
    std::size_t id_ = 0;
    bool settled_ = false;
};

class RunMonitor {
public:
    // --- The run's thread.
    // A new phase with `total` units to do; a stop requested meanwhile
    // ends the run here.
    void begin_phase(RunPhase phase, uint64_t total);
    void add_total(uint64_t n) { total_.fetch_add(n, std::memory_order_relaxed); }
    void set_done(uint64_t done) { done_.store(done, std::memory_order_relaxed); }
    // `n` more units done, and a point where the run may stop.
    void advance(uint64_t n = 1) {
        done_.fetch_add(n, std::memory_order_relaxed);
        checkpoint();
    }
    // Ends the run with the interrupted ending when a stop was requested.
    void checkpoint() const {
        if (const int sig = stop_signal_.load(std::memory_order_relaxed)) end_interrupted(sig);
    }
    // Whether a progress line is wanted (the command line may turn it off).
    void show_progress(bool on) { show_progress_.store(on, std::memory_order_relaxed); }

    // --- The process.
    // Asks the run to stop because of `signal`; the first request counts.
    void request_stop(int signal) noexcept;
    [[nodiscard]] int stop_signal() const noexcept { return stop_signal_.load(std::memory_order_relaxed); }
    [[nodiscard]] bool progress_wanted() const noexcept { return show_progress_.load(std::memory_order_relaxed); }
    [[nodiscard]] ProgressSnapshot progress() const;
    [[nodiscard]] RunPhase phase() const noexcept { return static_cast<RunPhase>(phase_.load()); }

    UnfinishedFiles& unfinished() { return unfinished_; }

private:
    [[noreturn]] static void end_interrupted(int signal);

    std::atomic<int> phase_{static_cast<int>(RunPhase::starting)};
    std::atomic<uint64_t> done_{0};
    std::atomic<uint64_t> total_{0};
    std::atomic<int64_t> phase_start_{0};  // steady_clock ticks
    std::atomic<int> stop_signal_{0};
    std::atomic<bool> show_progress_{true};
    UnfinishedFiles unfinished_;
};

// One progress line: the phase, the share done, the rate over the phase and
// the time left, at most `width` characters ("scan 1.2 GB of 2.0 GB (61%),
// 480 MB/s, 2 s left"). Without a total, only the phase and what is done.
std::string progress_text(const ProgressSnapshot& p, std::size_t width = 79);

}  // namespace kry
