#include "ncout/output_guard.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <utility>

#include "core/run_end.hpp"

namespace kry {

std::string incomplete_name(const std::string& path) { return path + ".incomplete"; }

OutputGuard::OutputGuard(Out& out, NcFile& nc, std::string path)
    : out_(out), nc_(nc), path_(std::move(path)) {
    struct stat st{};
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
    try {
        nc_.abandon();
        if (!still_ours()) return;
        const std::string kept = incomplete_name(path_);
        if (std::rename(path_.c_str(), kept.c_str()) != 0) return;
        out_.say("kry2nc: the incomplete output is kept as ", kept);
    } catch (...) {
        // Already on the way out of a failed run: nothing more to say.
    }
}

void OutputGuard::finish() {
    nc_.close_checked("nf_close");
    done_ = true;
    if (!still_ours()) {
        out_.say("kry2nc: ***ERROR output file ", path_, " was removed or replaced before the run ended");
        stop_run();
    }
}

}  // namespace kry
