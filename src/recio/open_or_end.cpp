/*
 * Opens record files for reading or writing, and on failure reports the path and reason and ends
 * the run as the caller's OpenFailure asks.
 */
#include "recio/open_or_end.hpp"

#include "core/run_end.hpp"
#include "core/termination.hpp"

namespace kry {

void end_unopened(Out& out, const std::string& path, std::string_view reason, const OpenFailure& how) {
    out.say(how.lead, path, ": ", reason);
    // The first two cases need no break, as their calls end the run; `abort` leaves the switch for
    // abort_run below.
    switch (how.ending) {
        case OpenFailure::Ending::stop:
            stop_run();
        case OpenFailure::Ending::terminate:
            terminate_run(out, how.routine, how.code);
        case OpenFailure::Ending::abort:
            break;
    }
    abort_run();
}

void open_or_end(Out& out, RecordReader& r, const std::string& path, const OpenFailure& how) {
    if (!r.open(path)) end_unopened(out, path, r.error_text(), how);
}

void open_or_end(Out& out, RecordWriter& w, const std::string& path, RecordWriter::Mode mode,
                 const OpenFailure& how) {
    if (!w.open(path, mode)) end_unopened(out, path, w.error_text(), how);
}

}  // namespace kry
