#include "driver/scratch_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace kry {

namespace {

// flock, resumed after signals.
int lock_fd(int fd, int op) {
    int rc;
    do {
        rc = ::flock(fd, op);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

void warn_unlocked(Out& out, const char* what) {
    out.say("kry2nc: *** WARNING *** cannot ", what, " lock file ", scratch_lock_file, " (",
            std::strerror(errno), "); running without the directory lock");
}

}  // namespace

ScratchLock::ScratchLock(Out& out, RunMonitor& monitor) {
    const std::string path(scratch_lock_file);
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
    if (!fd.valid()) {
        warn_unlocked(out, "create");
        return;
    }
    if (lock_fd(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) {
            warn_unlocked(out, "lock");
            return;
        }
        out.say("kry2nc: waiting for another kry2nc run in this directory to finish (lock file ",
                scratch_lock_file, ")");
        out.flush();
        // A blocking flock would not return for a signal, which the process
        // takes on a thread of its own: the lock is tried again and again.
        monitor.begin_phase(RunPhase::waiting, 0);
        while (lock_fd(fd.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK) {
                warn_unlocked(out, "lock");
                return;
            }
            monitor.checkpoint();
            ::usleep(50 * 1000);
        }
    }
    fd_ = std::move(fd);
}

}  // namespace kry
