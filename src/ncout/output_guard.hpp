#pragma once
// Keeps a netCDF output that the run did not finish from looking complete.
//
// A run that ends while the file is being written (a netCDF error, a full
// disk, any other ending, an unexpected failure) leaves a file that the
// library may well open without complaint. The guard moves it aside to
// "<outfile>.incomplete" so that a script looking for <outfile> does not
// take it for a result, while the partial file stays there for inspection.
//
// The guard creates the file itself: there is no moment at which the file
// exists and nothing is watching it. Whatever ends the run, by an ending or
// by an exception nobody expected, unwinds through the guard on its way to
// main.
#include <sys/types.h>

#include <optional>
#include <string>

#include "core/output.hpp"
#include "core/run_monitor.hpp"
#include "ncout/nc_file.hpp"

namespace kry {

// The name under which an unfinished output is kept.
std::string incomplete_name(const std::string& path);

class OutputGuard {
public:
    // Creates (replacing) `path` as NcFile does and remembers which file
    // that is. With `unfinished` the file is listed there until the run
    // finishes it, so that the process can move it aside itself when it
    // has to end before the run unwinds.
    OutputGuard(Out& out, std::string path, FileFormat format, UnfinishedFiles* unfinished = nullptr);
    // Unless finish() succeeded: closes the file without filling in what was
    // never written, renames it to incomplete_name(path) and says so; a
    // rename that fails is reported, so that the partial file under the
    // output name is not left without a word. When the path no longer names
    // the file this run created (its directory vanished, or another file
    // took its place) nothing is renamed and nothing more is said. Never
    // throws.
    ~OutputGuard();
    OutputGuard(const OutputGuard&) = delete;
    OutputGuard& operator=(const OutputGuard&) = delete;

    NcFile& file() { return *nc_; }

    // The successful end: closes the file with its status checked (the last
    // buffered data reach the disk only here), then checks that the path
    // still names the file written. A failed close ends the run with the
    // netCDF report, a vanished file with an error line; both with status 1.
    // Last, an incomplete_name(path) left by an earlier run that failed is
    // removed, so that it cannot be taken for this run's.
    void finish();

private:
    [[nodiscard]] bool still_ours() const;
    void remove_stale_incomplete();

    Out& out_;
    const std::string path_;
    // Made before the file exists, so that the way out allocates nothing.
    const std::string kept_;
    bool known_ = false;  // the file was found right after it was created
    dev_t dev_ = 0;
    ino_t ino_ = 0;
    bool done_ = false;
    UnfinishedFile listed_;
    std::optional<NcFile> nc_;  // last: created after everything above
};

// The information text file of an output not yet finished. It is written
// before the output's data; a run that ends before the output is finished
// removes it, so that a complete-looking text file never stands beside an
// output that is missing or kept as incomplete. A file that is no longer
// the one the run created is left alone.
class InfoFileGuard {
public:
    // Right after `path` was created.
    InfoFileGuard(std::string path, UnfinishedFiles* unfinished);
    ~InfoFileGuard();
    InfoFileGuard(const InfoFileGuard&) = delete;
    InfoFileGuard& operator=(const InfoFileGuard&) = delete;

    // The output is finished: the file stays.
    void keep() noexcept;

private:
    const std::string path_;
    bool known_ = false;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
    bool kept_ = false;
    UnfinishedFile listed_;
};

}  // namespace kry
