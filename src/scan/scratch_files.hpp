#pragma once
// Per-variable scratch files: each variable's records are copied into a
// Krynd file of its own in the current directory. At most
// `max_open_scratch` files are kept open at once; later variables close
// their file after every record and reopen it for appending.
#include <string>
#include <vector>

#include "core/output.hpp"
#include "recio/record_file.hpp"
#include "recio/record_io.hpp"

namespace kry {

struct PackNotices;

inline constexpr std::size_t max_open_scratch = 800;

// "KRY2NC_" and the variable number in (at least) four digits.
std::string scratch_file_name(int n);

class ScratchFiles {
public:
    ScratchFiles(Out& out, PackNotices& notices, int verbose)
        : out_(out), notices_(notices), verbose_(verbose) {}

    // Creates the file of variable n (1-based, in creation order), replacing
    // any file of that name.
    void create(int n, const std::string& vid);
    // Appends one field to variable n's file: the record in `buf` as it is
    // when `unchanged` (rewrites_unchanged said a rewrite would give back
    // its bytes), else packed from `g`, which then holds the values as they
    // read back from the file.
    void append(int n, bool unchanged, std::vector<double>& g, FieldBuffer& buf);
    // Closes every file still open.
    void close_all();
    const std::string& name(int n) const { return files_[static_cast<std::size_t>(n - 1)].name; }

private:
    struct File {
        std::string name;
        bool keep_open = false;
        RecordWriter writer;
    };
    void fail_open(const File& f);

    Out& out_;
    PackNotices& notices_;
    int verbose_;
    std::vector<File> files_;
};

}  // namespace kry
