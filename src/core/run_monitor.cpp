/*
 * Tracks how far a run has come, carries a stop request to it, and settles the files it leaves
 * unfinished. begin_phase() resets the counters that progress() copies into a snapshot, and
 * progress_text() turns a snapshot into one line. A file is registered with add() and watched from
 * arm() on; after that either claim() or settle_all() takes it over, whichever comes first.
 */
#include "core/run_monitor.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cstdio>

#include "core/run_end.hpp"

namespace kry {

namespace {

struct PhaseTexts {
    std::string_view name;
    std::string_view clause;
    ProgressUnit unit;
};

// Indexed by the numeric value of RunPhase, so the rows must stand in the order of its
// enumerators.
constexpr PhaseTexts phase_texts[] = {
    {"starting", "before the scan", ProgressUnit::fields},
    {"waiting for the scratch directory", "while waiting for the scratch directory lock", ProgressUnit::fields},
    {"scan", "during the scan", ProgressUnit::bytes},
    {"transforms", "during the spectral transforms", ProgressUnit::fields},
    {"pressure levels", "during the pressure-level interpolation", ProgressUnit::fields},
    {"writing", "during the writing of the netCDF file", ProgressUnit::fields},
};

const PhaseTexts& texts(RunPhase p) { return phase_texts[static_cast<std::size_t>(p)]; }

int64_t now_ticks() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

// 1234567 bytes as "1.2 MB"; powers of 1000, as file managers show them.
std::string byte_text(double b) {
    constexpr const char* units[] = {"B", "kB", "MB", "GB", "TB", "PB"};
    std::size_t u = 0;
    // The limit is 999.5 because a larger value would print as 1000 of its unit: 999600 bytes pass
    // through 999.6 kB and show as "1.0 MB".
    while (b >= 999.5 && u + 1 < std::size(units)) {
        b /= 1000.0;
        ++u;
    }
    return u == 0 || b >= 99.5 ? fmt::format("{:.0f} {}", b, units[u]) : fmt::format("{:.1f} {}", b, units[u]);
}

std::string duration_text(double s) {
    // Rounds up, and shows at least one second: 59.2 s gives 60 and prints as "1 min 00 s".
    const auto secs = std::max(static_cast<long long>(s + 0.999), 1LL);
    if (secs < 60) return fmt::format("{} s", secs);
    if (secs < 3600) return fmt::format("{} min {:02} s", secs / 60, secs % 60);
    return fmt::format("{} h {:02} min", secs / 3600, secs / 60 % 60);
}

}  // namespace

std::string_view phase_name(RunPhase phase) { return texts(phase).name; }
std::string_view phase_clause(RunPhase phase) { return texts(phase).clause; }
ProgressUnit progress_unit(RunPhase phase) { return texts(phase).unit; }

std::size_t UnfinishedFiles::add(std::string path, std::string kept) {
    std::lock_guard lock(mutex_);
    entries_.push_back({std::move(path), std::move(kept)});
    return entries_.size() - 1;
}

// Needs the file to exist already, since its device and inode numbers are noted here. If stat
// fails, `known` stays false and settle_all() leaves the path alone.
void UnfinishedFiles::arm(std::size_t id) noexcept {
    std::lock_guard lock(mutex_);
    if (id >= entries_.size()) return;
    Entry& e = entries_[id];
    struct stat st{};
    e.known = ::stat(e.path.c_str(), &st) == 0;
    e.dev = st.st_dev;
    e.ino = st.st_ino;
    e.open = true;
}

// True for one caller only: `open` is cleared under the lock, so a file already taken by
// settle_all() gives false here, and a claimed one is skipped there.
bool UnfinishedFiles::claim(std::size_t id) noexcept {
    std::lock_guard lock(mutex_);
    if (id >= entries_.size()) return false;
    const bool was_open = entries_[id].open;
    entries_[id].open = false;
    return was_open;
}

std::vector<UnfinishedFiles::Settled> UnfinishedFiles::settle_all() noexcept {
    std::vector<Settled> done;
    try {
        std::vector<Entry> todo;
        {
            // The lock covers only the choice of entries; the file system calls below run without
            // it, so a slow disk does not block add() or claim().
            std::lock_guard lock(mutex_);
            for (Entry& e : entries_)
                if (e.open) {
                    e.open = false;
                    todo.push_back(e);
                }
        }
        for (const Entry& e : todo) {
            // Another file under its name (another run's) is left alone.
            struct stat st{};
            if (!e.known || ::stat(e.path.c_str(), &st) != 0 || st.st_dev != e.dev || st.st_ino != e.ino) continue;
            // An empty `kept` means the unfinished file is deleted; otherwise it is renamed to
            // that name. A failure is reported in the result and does not stop the loop.
            const bool ok = e.kept.empty() ? ::unlink(e.path.c_str()) == 0
                                           : std::rename(e.path.c_str(), e.kept.c_str()) == 0;
            done.push_back({e.path, e.kept, ok});
        }
    } catch (...) {
        // Out of memory on the last way out: what was settled is listed.
    }
    return done;
}

void RunMonitor::begin_phase(RunPhase phase, uint64_t total) {
    checkpoint();
    done_.store(0, std::memory_order_relaxed);
    total_.store(total, std::memory_order_relaxed);
    phase_start_.store(now_ticks(), std::memory_order_relaxed);
    // Stored last, while progress() loads it first: a reader that sees the new phase also sees
    // counters reset for it.
    phase_.store(static_cast<int>(phase));
}

void RunMonitor::request_stop(int signal) noexcept {
    int none = 0;
    // The exchange succeeds only while the value is 0, so a second signal does not replace the
    // first.
    stop_signal_.compare_exchange_strong(none, signal);
}

ProgressSnapshot RunMonitor::progress() const {
    ProgressSnapshot p;
    p.phase = static_cast<RunPhase>(phase_.load());
    p.done = done_.load(std::memory_order_relaxed);
    p.total = total_.load(std::memory_order_relaxed);
    p.in_phase = std::chrono::steady_clock::duration(now_ticks() - phase_start_.load(std::memory_order_relaxed));
    return p;
}

void RunMonitor::end_interrupted(int signal) {
    throw RunEnd(Ending::interrupted, status_of_signal(signal), signal);
}

std::string progress_text(const ProgressSnapshot& p, std::size_t width) {
    const bool bytes = progress_unit(p.phase) == ProgressUnit::bytes;
    const double secs = std::chrono::duration<double>(p.in_phase).count();
    // A count beyond the total is capped, which keeps the percentage at 100 and the unsigned
    // difference below from wrapping round.
    const uint64_t done = p.total > 0 ? std::min(p.done, p.total) : p.done;
    std::string s = "kry2nc: " + std::string(phase_name(p.phase));
    if (p.total > 0) {
        const int percent = static_cast<int>(100.0 * static_cast<double>(done) / static_cast<double>(p.total));
        s += bytes ? fmt::format(" {} of {} ({}%)", byte_text(static_cast<double>(done)),
                                 byte_text(static_cast<double>(p.total)), percent)
                   : fmt::format(" {} of {} fields ({}%)", done, p.total, percent);
    } else if (done > 0) {
        s += bytes ? " " + byte_text(static_cast<double>(done)) : fmt::format(" {} fields", done);
    }
    // A rate needs a moment of work behind it.
    if (secs >= 0.2 && done > 0) {
        // 50 of 200 fields after 5 s give 10 fields/s and "15 s left"; done > 0 keeps the rate
        // from being a zero divisor.
        const double rate = static_cast<double>(done) / secs;
        s += bytes ? ", " + byte_text(rate) + "/s" : fmt::format(", {:.0f} fields/s", rate);
        if (p.total > done) s += ", " + duration_text(static_cast<double>(p.total - done) / rate) + " left";
    }
    if (s.size() > width) s.resize(width);
    return s;
}

}  // namespace kry
