/*
 * Owns one netCDF output file from creation to close and sends the status of its calls through
 * check, which reports a failure and ends the run. Variables named to deflate_here in define mode
 * belong to a CompressedChunks engine: enddef attaches it, put_vara_float and put_vara_double
 * route values to it, and finish_values and close_checked complete its chunks. Other values go
 * straight to the library. An id_ below 0 means that no file is open, which lets the destructor
 * call abandon after a proper close without closing twice.
 */
#include "ncout/nc_file.hpp"

#include <fmt/format.h>

#include "core/file_replace.hpp"
#include "core/run_end.hpp"
#include "core/text.hpp"
#include "ncout/compressed_chunks.hpp"

namespace kry {

// The first line keeps the library's own code even when the text comes from the system: NC_EHDFERR
// with system error 28 on Linux prints return code -101, then "No space left on device". Without a
// system error the text is that of `status`.
void report_netcdf_error(Out& out, std::string_view label, int status, int system_error) {
    if (status == NC_NOERR) return;
    out.say(trim_right(label), ":   return code ", status);
    // The library's text of a positive code is the system's (strerror).
    const int text_of = (status == NC_EHDFERR || status > 0) && system_error > 0 ? system_error : status;
    out.say("***** netCDF error: ", pad(nc_strerror(text_of), 80), " *****");
    stop_run();
}

NcFile::NcFile(Out& out, const std::string& path, FileFormat format)
    : out_(out), path_(path), netcdf4_(format == FileFormat::netcdf4) {
    if (netcdf4_) {
        // netCDF silences HDF5's error handler when it starts up: it must
        // have started before ours goes in.
        (void)nc_initialize();
        hdf5_errors_.emplace();
    }
    int mode = NC_CLOBBER | (format == FileFormat::offset64 ? NC_64BIT_OFFSET
                             : format == FileFormat::netcdf4 ? NC_NETCDF4
                                                             : 0);
    // I/O blocks of 256 KiB instead of the library's 8 KiB: filling and
    // writing each record then takes a few system calls instead of hundreds
    // (conversion about 15 % faster). Much larger blocks are slower again,
    // as every partial write reads the whole block back first. (NetCDF-4
    // files do their own buffering and ignore the hint.)
    std::size_t blocksize = 256 * 1024;
    // The result is needed again once the new file exists, when restore_permissions applies it to
    // the same path.
    const ReplacedFile old = remove_for_replacement(path);
    int status = nc__create(path.c_str(), mode, 0, &blocksize, &id_);
    if (status != NC_NOERR) {
        // Puts back the value for "no open file", whatever the failed call left there.
        id_ = -1;
        report_netcdf_error(out_, "nf_create: " + path, status, system_error());
    }
    restore_permissions(path, old);
}

NcFile::~NcFile() { abandon(); }

// The engine finishes while the file is still open, and its counts are saved before it is
// destroyed so that deflate_counts still answers afterwards. If finishing fails, the run ends with
// id_ still set, and the file is left to abandon.
void NcFile::close_checked(std::string_view label) {
    if (compressed_) {
        check_chunks(compressed_->finish_all(label), label);
        deflated_ = compressed_->counts();
        compressed_.reset();
    }
    const int id = id_;
    // Cleared before the status is checked: should the close fail, the destructor must not close
    // the same id again.
    id_ = -1;  // closed whatever the status
    const int status = nc_close(id);
    check(status, label);
}

// Does nothing once the file is closed. Unlike close_checked it skips finish_all, so the engine is
// not asked to complete its chunks, but the counts so far are kept. It must not throw, since the
// destructor calls it while a failed run unwinds.
void NcFile::abandon() noexcept {
    if (id_ < 0) return;
    if (compressed_) {
        deflated_ = compressed_->counts();
        compressed_.reset();
    }
    int old_mode = 0;
    nc_set_fill(id_, NC_NOFILL, &old_mode);
    nc_close(id_);
    id_ = -1;
}

// The engine is created for the first such variable, with the worker count set by then; a later
// set_deflate_workers has no effect on it. Calls belong before enddef, which attaches the engine.
// For classic formats this does nothing.
void NcFile::deflate_here(int varid) {
    if (!netcdf4_) return;
    if (!compressed_)
        compressed_ = std::make_unique<CompressedChunks>(id_, path_, default_max_waiting_bytes, max_filling_bytes,
                                                         deflate_workers_);
    compressed_->add(varid);
}

// Without an engine there is nothing to finish, so release_chunk_cache can call this for a file
// that has no deflated variables.
void NcFile::finish_values(int varid, std::string_view label) {
    if (compressed_) check_chunks(compressed_->finish(varid, label), label);
}

DeflateCounts NcFile::deflate_counts() const { return compressed_ ? compressed_->counts() : deflated_; }

// A remembered system error lasts only until the next success. Otherwise a later HDF error with
// another cause would be reported with the old number's text.
void NcFile::check(int status, std::string_view label) {
    if (status == NC_NOERR) {
        // A system call that failed inside a call that succeeded was not
        // the cause of anything.
        if (hdf5_errors_) hdf5_errors_->forget();
        return;
    }
    report_netcdf_error(out_, label, status, system_error());
}

int NcFile::system_error() const { return hdf5_errors_ ? hdf5_errors_->last() : 0; }

// Call only while the engine exists: for an HDF error the label comes from it, as the write that
// failed may belong to an earlier call than the one now reporting. Other codes keep the caller's
// label.
void NcFile::check_chunks(int status, std::string_view label) {
    check(status, status == NC_EHDFERR ? std::string_view(compressed_->failure_label()) : label);
}

int NcFile::def_dim(std::string_view name, std::size_t len, std::string_view label) {
    int dimid = -1;
    // A string_view need not end in a null character, which the C API requires, hence the copy; it
    // lives until the call returns.
    check(nc_def_dim(id_, std::string(name).c_str(), len, &dimid), label);
    return dimid;
}

int NcFile::def_var(std::string_view name, nc_type type, const std::vector<int>& dimids,
                    std::string_view label) {
    int varid = -1;
    check(def_var_status(name, type, dimids, varid), label);
    return varid;
}

int NcFile::def_var_status(std::string_view name, nc_type type, const std::vector<int>& dimids,
                           int& varid) {
    // A variable without dimensions is a scalar and passes a null pointer for its dimension list.
    return nc_def_var(id_, std::string(name).c_str(), type, static_cast<int>(dimids.size()),
                      dimids.empty() ? nullptr : dimids.data(), &varid);
}

std::size_t NcFile::inq_dimlen(int dimid) {
    std::size_t len = 0;
    check(nc_inq_dimlen(id_, dimid, &len), "nf_inq_dimlen");
    return len;
}

void NcFile::put_att_text(int varid, std::string_view name, std::string_view text) {
    // The length is passed explicitly, so `text` needs no terminator, and none is stored.
    check(nc_put_att_text(id_, varid, std::string(name).c_str(), text.size(), text.data()),
          fmt::format("nf_put_att_text: {}", name));
}

void NcFile::put_att_int(int varid, std::string_view name, const std::vector<int>& v) {
    check(nc_put_att_int(id_, varid, std::string(name).c_str(), NC_INT, v.size(), v.data()),
          fmt::format("nf_put_att_int: {}", name));
}

void NcFile::put_att_float(int varid, std::string_view name, const std::vector<float>& v) {
    check(nc_put_att_float(id_, varid, std::string(name).c_str(), NC_FLOAT, v.size(), v.data()),
          fmt::format("nf_put_att_real: {}", name));
}

void NcFile::put_att_double(int varid, std::string_view name, const std::vector<double>& v) {
    check(nc_put_att_double(id_, varid, std::string(name).c_str(), NC_DOUBLE, v.size(), v.data()),
          fmt::format("nf_put_att_double: {}", name));
}

void NcFile::enddef() {
    check(nc_enddef(id_), "nf_enddef");
    // Attached only after the library has left define mode, when the definitions of a NetCDF-4
    // file have been written and its datasets exist.
    if (compressed_) compressed_->attach();
}

void NcFile::put_var_double(int varid, const double* v, std::string_view label) {
    check(nc_put_var_double(id_, varid, v), label);
}

void NcFile::put_vara_float(int varid, const std::size_t* start, const std::size_t* count,
                            const float* v, std::string_view label) {
    // A file can mix both kinds of variable, so the engine is asked about each one; those not
    // given to deflate_here are written by the library.
    if (compressed_ && compressed_->has(varid))
        check_chunks(compressed_->write(varid, start, count, v, label), label);
    else
        check(nc_put_vara_float(id_, varid, start, count, v), label);
}

void NcFile::put_vara_double(int varid, const std::size_t* start, const std::size_t* count,
                             const double* v, std::string_view label) {
    // Same routing as for floats, with the values handed over as doubles.
    if (compressed_ && compressed_->has(varid))
        check_chunks(compressed_->write(varid, start, count, v, label), label);
    else
        check(nc_put_vara_double(id_, varid, start, count, v), label);
}

void NcFile::put_vara_int(int varid, const std::size_t* start, const std::size_t* count,
                          const int* v, std::string_view label) {
    // Integers, like text and put_var_double, bypass the engine, so the values of a variable given
    // to deflate_here must come through put_vara_float or put_vara_double.
    check(nc_put_vara_int(id_, varid, start, count, v), label);
}

void NcFile::put_vara_text(int varid, const std::size_t* start, const std::size_t* count,
                           const char* v, std::string_view label) {
    check(nc_put_vara_text(id_, varid, start, count, v), label);
}

}  // namespace kry
