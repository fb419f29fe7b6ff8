#pragma once
// No file the user gave the run to read is ever written over.
//
// A run writes the netCDF output, the name an unfinished output is kept
// under, the information text file and its scratch files; it reads the input
// and the metadata file. Names are no guide (sample.txt may be both the
// metadata file and the text file of -o sample; a hard link or a symbolic
// link gives one file two names), so files are compared by what they are:
// device and inode, with links followed.
#include <optional>
#include <string>
#include <string_view>

#include "model/run_context.hpp"

namespace kry {

// A file the run would write that is one it reads.
struct FileClash {
    std::string written_role;  // "the netCDF output", ...
    std::string written;       // its name
    std::string read_role;     // "the input file" or "the metadata file"
    std::string read;          // its name as given
    std::string remedy;        // what the user can do about it
};

// Whether `name` is one of the scratch-file names a run writes into the
// current directory: "KRY2NC_" and four or more digits, followed by any of
// the suffixes of the derived files ("_gg", "_u", "_v", "_pl"), with or
// without the prefix "ln_".
[[nodiscard]] bool is_scratch_file_name(std::string_view name);

// The first file, in the order above, that the run would write over one of
// its inputs; the scratch files are looked for in the current directory.
[[nodiscard]] std::optional<FileClash> find_file_clash(const FileOptions& files, const RunParameters& mp);

// Stops the run (status 1) with one line naming both files and how to avoid
// the clash, before anything is written. Call it once the input is open.
void refuse_overwriting_inputs(Out& out, const FileOptions& files, const RunParameters& mp);

}  // namespace kry
