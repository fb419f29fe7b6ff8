/*
 * Ties a new output file to the life of one object: leaving without a successful close moves the
 * file aside, provided the path still names it. The constructor creates the file and records its
 * device and inode, and both endings compare that pair with the path. finish() sets done_, on
 * which the destructor's body returns at once.
 */
#include "ncout/output_guard.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "core/run_end.hpp"

namespace kry {

std::string incomplete_name(const std::string& path) { return path + ".incomplete"; }

OutputGuard::OutputGuard(Out& out, std::string path, FileFormat format)
    : out_(out), path_(std::move(path)), kept_(incomplete_name(path_)) {
    nc_.emplace(out_, path_, format);
    // Nothing from here on may throw: the destructor of a guard whose
    // constructor did not finish would never run.
    struct stat st{};
    // A failed stat leaves known_ false, so still_ours() answers no: the destructor renames
    // nothing and finish() ends the run.
    if (::stat(path_.c_str(), &st) == 0) {
        known_ = true;
        dev_ = st.st_dev;
        ino_ = st.st_ino;
    }
}

bool OutputGuard::still_ours() const {
    struct stat st{};
    return known_ && ::stat(path_.c_str(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_;
}

OutputGuard::~OutputGuard() {
    if (done_) return;
    nc_->abandon();
    if (!still_ours()) return;
    const bool moved = std::rename(path_.c_str(), kept_.c_str()) == 0;
    // Saved at once, since the printing below may change errno before strerror reads it.
    const int err = errno;
    try {
        if (moved)
            out_.say("kry2nc: the incomplete output is kept as ", kept_);
        else
            out_.say("kry2nc: ***ERROR the incomplete output ", path_, " could not be renamed to ", kept_, ": ",
                     std::strerror(err), "; ", path_, " is not a complete result");
    } catch (...) {
        // Already on the way out of a failed run: nothing more can be said.
    }
}

void OutputGuard::finish() {
    nc_->close_checked("nf_close");
    // Set after the close, so that a failed close still unwinds into the rename, but before the
    // check, so that stop_run() there renames nothing.
    done_ = true;
    if (!still_ours()) {
        out_.say("kry2nc: ***ERROR output file ", path_, " was removed or replaced before the run ended");
        stop_run();
    }
    remove_stale_incomplete();
}

void OutputGuard::remove_stale_incomplete() {
    if (::unlink(kept_.c_str()) == 0) {
        out_.say("kry2nc: removed ", kept_, ", left by an earlier run that did not finish");
        return;
    }
    const int err = errno;
    if (err != ENOENT)
        out_.say("kry2nc: *** WARNING *** cannot remove ", kept_, ", left by an earlier run that did not finish: ",
                 std::strerror(err));
}

}  // namespace kry
