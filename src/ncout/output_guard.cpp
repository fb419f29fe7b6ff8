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

namespace {

// The device and inode of `path`, when it exists.
bool identify(const std::string& path, dev_t& dev, ino_t& ino) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return false;
    dev = st.st_dev;
    ino = st.st_ino;
    return true;
}

bool still_names(const std::string& path, bool known, dev_t dev, ino_t ino) {
    struct stat st{};
    return known && ::stat(path.c_str(), &st) == 0 && st.st_dev == dev && st.st_ino == ino;
}

}  // namespace

OutputGuard::OutputGuard(Out& out, std::string path, FileFormat format, UnfinishedFiles* unfinished)
    : out_(out), path_(std::move(path)), kept_(incomplete_name(path_)) {
    // Listed before the file exists (the listing allocates; nothing after
    // the creation may throw, or the destructor would never run), and armed
    // once it does.
    if (unfinished) listed_.enlist(*unfinished, path_, kept_);
    nc_.emplace(out_, path_, format);
    known_ = identify(path_, dev_, ino_);
    listed_.arm();
}

bool OutputGuard::still_ours() const { return still_names(path_, known_, dev_, ino_); }

OutputGuard::~OutputGuard() {
    if (done_) return;
    nc_->abandon();
    // Moved aside already when the process ended the run at once.
    if (!listed_.claim() || !still_ours()) return;
    const bool moved = std::rename(path_.c_str(), kept_.c_str()) == 0;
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
    done_ = true;
    static_cast<void>(listed_.claim());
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

InfoFileGuard::InfoFileGuard(std::string path, UnfinishedFiles* unfinished) : path_(std::move(path)) {
    known_ = identify(path_, dev_, ino_);
    if (unfinished) {
        listed_.enlist(*unfinished, path_, "");
        listed_.arm();
    }
}

InfoFileGuard::~InfoFileGuard() {
    if (kept_ || !listed_.claim()) return;
    if (still_names(path_, known_, dev_, ino_)) static_cast<void>(::unlink(path_.c_str()));
}

void InfoFileGuard::keep() noexcept {
    kept_ = true;
    static_cast<void>(listed_.claim());
}

}  // namespace kry
