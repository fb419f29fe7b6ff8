#pragma once
// Opening the record files a stage cannot go on without. A file that cannot
// be opened or created ends the run with one line that names it and the
// reason, in the way the stage ends its other failures.
#include <string>
#include <string_view>

#include "core/output.hpp"
#include "recio/record_file.hpp"

namespace kry {

struct OpenFailure {
    enum class Ending { abort, stop, terminate };
    std::string_view lead;  // the line up to the file name
    Ending ending = Ending::abort;
    std::string_view routine = {};  // with Ending::terminate: the routine and its code
    int code = 0;
};

// Prints `lead`, the file name, ": " and the reason, then ends the run.
[[noreturn]] void end_unopened(Out& out, const std::string& path, std::string_view reason, const OpenFailure& how);

// Opens `r` on `path` or ends the run as `how` says.
void open_or_end(Out& out, RecordReader& r, const std::string& path, const OpenFailure& how);
void open_or_end(Out& out, RecordWriter& w, const std::string& path, RecordWriter::Mode mode,
                 const OpenFailure& how);

}  // namespace kry
