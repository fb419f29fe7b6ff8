#pragma once
// Per-variable scratch files: each variable's records are copied into a
// Krynd file of its own in the current directory. At most
// `max_open_scratch` files are kept open at once; later variables close
// their file after every record and reopen it for appending. The files
// kept open are written by the run's workers (BackgroundWrites) unless every
// record is listed as it is read, when a failed write must end the run
// right after that record's line.
#include <deque>
#include <optional>
#include <string>

#include "core/output.hpp"
#include "recio/background_writes.hpp"
#include "recio/record_file.hpp"
#include "recio/record_io.hpp"

namespace kry {

struct PackNotices;

inline constexpr std::size_t max_open_scratch = 800;

// "KRY2NC_" and the variable number in (at least) four digits.
std::string scratch_file_name(int n);

class ScratchFiles {
public:
    ScratchFiles(Out& out, PackNotices& notices, int verbose, WorkPool& pool)
        : out_(out), notices_(notices), verbose_(verbose), pool_(pool) {}

    // Creates the file of variable n (1-based, in creation order), replacing
    // any file of that name.
    void create(int n, const std::string& vid);
    // Appends one field to variable n's file: the record in `buf` as it is
    // when `unchanged` (rewrites_unchanged said a rewrite would give back
    // its bytes), else packed from `g`, which then holds the values as they
    // read back from the file. buf.data may come back as another buffer of
    // unspecified content (its bytes are on their way to the file). For a
    // record copied unchanged, `inspect` runs over its data record beside
    // the write, on a worker unless the writes are behind: its results are
    // the caller's after close_all().
    void append(int n, bool unchanged, std::vector<double>& g, FieldBuffer& buf,
                BackgroundWrites::Inspect inspect = {});
    // Finishes every write and closes every file still open.
    void close_all();
    const std::string& name(int n) const { return files_[static_cast<std::size_t>(n - 1)].name; }

private:
    struct File {
        std::string name;
        bool keep_open = false;
        RecordWriter writer;
    };
    void fail_open(const File& f);
    // Ends the run when a write of the workers failed.
    void end_on_background_failure();

    Out& out_;
    PackNotices& notices_;
    int verbose_;
    WorkPool& pool_;
    std::deque<File> files_;  // a deque: the workers hold references into it
    std::optional<BackgroundWrites> background_;  // last: stopped before the files close
};

}  // namespace kry
