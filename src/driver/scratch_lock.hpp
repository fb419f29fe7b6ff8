#pragma once
// Exclusive use of the scratch directory. A run writes its scratch files
// ("KRY2NC_0001", ...) into the current directory under fixed names, so two
// runs started in the same directory would overwrite each other's files. A
// run therefore holds an flock(2) lock on a lock file there from before its
// first scratch file until it ends; a second run in the same directory waits
// for it, saying so once. Runs in different directories do not interact.
#include <string_view>

#include "core/output.hpp"
#include "core/run_monitor.hpp"
#include "core/unique_fd.hpp"

namespace kry {

inline constexpr std::string_view scratch_lock_file = ".kry2nc.lock";

class ScratchLock {
public:
    // Takes the lock on the lock file in the current directory, waiting as
    // long as another process holds it. When the lock cannot be taken at all
    // (no lock file can be created, or the file system has no locks) it
    // prints a warning and the run goes on unlocked. While it waits, the run
    // is in the waiting phase of `monitor` and stops within a tenth of a
    // second of a stop request.
    ScratchLock(Out& out, RunMonitor& monitor);
    // Closing the descriptor releases the lock; the lock file stays.
    ScratchLock(const ScratchLock&) = delete;
    ScratchLock& operator=(const ScratchLock&) = delete;

    [[nodiscard]] bool held() const { return fd_.valid(); }

private:
    UniqueFd fd_;
};

}  // namespace kry
