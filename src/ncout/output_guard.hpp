#pragma once
// Keeps a netCDF output that the run did not finish from looking complete.
//
// A run that ends while the file is being written (a netCDF error, a full
// disk, any other ending) leaves a file that the library may well open
// without complaint. The guard moves it aside to "<outfile>.incomplete" so
// that a script looking for <outfile> does not take it for a result, while
// the partial file stays there for inspection.
#include <sys/types.h>

#include <string>

#include "core/output.hpp"
#include "ncout/nc_file.hpp"

namespace kry {

// The name under which an unfinished output is kept.
std::string incomplete_name(const std::string& path);

class OutputGuard {
public:
    // Made right after `nc` created `path`: remembers which file that is.
    OutputGuard(Out& out, NcFile& nc, std::string path);
    // Unless finish() succeeded: closes the file without filling in what was
    // never written, renames it to incomplete_name(path) and says so. When
    // the path no longer names the file this run created (its directory
    // vanished, or another file took its place) nothing is renamed and
    // nothing more is said. Never throws.
    ~OutputGuard();
    OutputGuard(const OutputGuard&) = delete;
    OutputGuard& operator=(const OutputGuard&) = delete;

    // The successful end: closes the file with its status checked (the last
    // buffered data reach the disk only here), then checks that the path
    // still names the file written. A failed close ends the run with the
    // netCDF report, a vanished file with an error line; both with status 1.
    void finish();

private:
    bool still_ours() const;

    Out& out_;
    NcFile& nc_;
    std::string path_;
    bool known_ = false;  // the file was found right after it was created
    dev_t dev_ = 0;
    ino_t ino_ = 0;
    bool done_ = false;
};

}  // namespace kry
