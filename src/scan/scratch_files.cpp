#include "scan/scratch_files.hpp"

#include "recio/open_or_end.hpp"

#include <fmt/format.h>

#include "core/run_end.hpp"
#include "model/verbosity.hpp"

namespace kry {

std::string scratch_file_name(int n) { return fmt::format("KRY2NC_{:04d}", n); }

namespace {

constexpr OpenFailure cannot_open_scratch{"get_vinfo: ***ERROR*** cannot open scratch file ",
                                          OpenFailure::Ending::stop};

}  // namespace

void ScratchFiles::fail_open(const File& f) { end_unopened(out_, f.name, f.writer.error_text(), cannot_open_scratch); }

void ScratchFiles::create(int n, const std::string& /*vid*/) {
    files_.resize(static_cast<std::size_t>(n));
    File& f = files_.back();
    f.name = scratch_file_name(n);
    f.keep_open = static_cast<std::size_t>(n) <= max_open_scratch;
    open_or_end(out_, f.writer, f.name, RecordWriter::Mode::truncate, cannot_open_scratch);
    if (at_least(verbose_, Verbosity::files))
        out_.say("Attached unit ", 200 + n, " to ", f.name, "  keep_open=", Flag{f.keep_open});
    if (!f.keep_open) {
        if (!f.writer.close()) fail_open(f);
        if (at_least(verbose_, Verbosity::files))
            out_.say("   Close unit ", 200 + n, " attached to ", f.name, "  keep_open=",
                     Flag{f.keep_open});
    }
}

namespace {
// Data waiting for the workers: a few of the largest fields, so that they
// never run dry while the memory held stays a few tens of megabytes.
constexpr std::size_t max_queued_bytes = std::size_t{16} << 20;
}  // namespace

void ScratchFiles::end_on_background_failure() {
    if (background_) end_on_write_failure(out_, *background_);
}

void ScratchFiles::append(int n, bool unchanged, std::vector<double>& g, FieldBuffer& buf,
                          BackgroundWrites::Inspect inspect) {
    File& f = files_[static_cast<std::size_t>(n - 1)];
    if (f.keep_open && !at_least(verbose_, Verbosity::records)) {
        end_on_background_failure();
        if (!background_) background_.emplace(pool_, max_queued_bytes);
        if (unchanged) {
            // Writing is the workers' own work: while it falls behind (large
            // unpacked records) and no other worker is there to take the
            // rest, this thread does it itself.
            if (inspect && pool_.threads() <= 2 && background_->behind()) {
                inspect(buf.data);
                inspect = {};
            }
            queue_packed_field(out_, *background_, f.writer, buf, std::move(inspect));
        } else
            queue_field(out_, notices_, *background_, f.writer, g, buf);
        return;
    }
    if (!f.keep_open) {
        if (at_least(verbose_, Verbosity::trace)) out_.say("Reopening ", f.name, " for appending");
        open_or_end(out_, f.writer, f.name, RecordWriter::Mode::append, cannot_open_scratch);
    }
    // A record that would be written back unchanged is copied as read.
    if (unchanged && inspect) inspect(buf.data);
    if (unchanged)
        write_packed_field(out_, f.writer, buf);
    else
        write_field(out_, notices_, f.writer, g, buf);
    if (!f.keep_open && !f.writer.close()) write_failed(out_, f.writer);
}

void ScratchFiles::close_all() {
    if (background_) {
        background_->finish();
        end_on_background_failure();
    }
    for (std::size_t i = 0; i < files_.size(); ++i) {
        File& f = files_[i];
        if (!f.writer.is_open()) continue;
        if (!f.writer.close()) write_failed(out_, f.writer);
        if (at_least(verbose_, Verbosity::files))
            out_.say("   Close unit ", 201 + static_cast<int>(i), " attached to ", f.name,
                     "  keep_open=", Flag{f.keep_open});
    }
}

}  // namespace kry
