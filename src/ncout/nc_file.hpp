#pragma once
// A thin RAII layer over the netCDF C API. Every call is checked: a failure
// prints the two-line report, closes the file and ends the run. The values
// of a NetCDF-4 file's compressed variables take another way to the file:
// this program deflates them and writes them chunk by chunk
// (ncout/compressed_chunks.hpp).
#include <algorithm>
#include <netcdf.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/output.hpp"
#include "deflate/deflate_counts.hpp"
#include "ncout/hdf5_system_error.hpp"

namespace kry {

// Ends the run when `status` is not NC_NOERR: prints `label` with the return
// code and the library's error text and stops. It closes nothing: an open
// file belongs to its NcFile, which closes it as the ending unwinds. An HDF
// error that a failed system call caused (`system_error`, an error number)
// is reported in the system's words, as classic files report it.
// Classic name: handle_err_nc.
void report_netcdf_error(Out& out, std::string_view label, int status, int system_error = 0);

// The formats the writer creates.
enum class FileFormat {
    classic,
    offset64,  // "-lfs": 64-bit offsets
    netcdf4,   // HDF5 storage, used with the classic data model only
};

class CompressedChunks;

class NcFile {
public:
    // Creates (replacing) `path` in `format`.
    NcFile(Out& out, const std::string& path, FileFormat format);
    // A file still open here was not finished: it is abandoned.
    ~NcFile();
    NcFile(const NcFile&) = delete;
    NcFile& operator=(const NcFile&) = delete;

    int id() const { return id_; }
    [[nodiscard]] int def_dim(std::string_view name, std::size_t len, std::string_view label);
    [[nodiscard]] int def_var(std::string_view name, nc_type type, const std::vector<int>& dimids,
                std::string_view label);
    // The definition alone, unchecked: for callers that print their own
    // line before the report. `varid` is left unchanged on failure.
    [[nodiscard]] int def_var_status(std::string_view name, nc_type type, const std::vector<int>& dimids,
                       int& varid);
    [[nodiscard]] std::size_t inq_dimlen(int dimid);
    void put_att_text(int varid, std::string_view name, std::string_view text);
    void put_att_int(int varid, std::string_view name, const std::vector<int>& v);
    void put_att_float(int varid, std::string_view name, const std::vector<float>& v);
    void put_att_double(int varid, std::string_view name, const std::vector<double>& v);
    void enddef();
    void put_var_double(int varid, const double* v, std::string_view label);
    void put_vara_float(int varid, const std::size_t* start, const std::size_t* count,
                        const float* v, std::string_view label);
    void put_vara_double(int varid, const std::size_t* start, const std::size_t* count,
                         const double* v, std::string_view label);
    void put_vara_int(int varid, const std::size_t* start, const std::size_t* count,
                      const int* v, std::string_view label);
    void put_vara_text(int varid, const std::size_t* start, const std::size_t* count,
                       const char* v, std::string_view label);
    // The one close of a finished file. Its status is checked: buffered data
    // are written here, so a full disk may show up only now.
    void close_checked(std::string_view label);
    // The one close of an unfinished file: without filling in the values
    // never written (which could mean gigabytes, after the failure), and
    // ignoring the status.
    void abandon() noexcept;
    // Checks a status returned by a call made directly on id().
    void check(int status, std::string_view label);

    // In define mode, for a NetCDF-4 variable defined chunked and deflated:
    // its values are deflated by this program (checked at enddef()).
    void deflate_here(int varid);
    // The threads the deflate engine may use (1 unless set before the first
    // deflate_here); what it writes is the same for any number.
    void set_deflate_workers(int n) { deflate_workers_ = std::max(n, 1); }
    // Once every value of `varid` is written: its chunks not yet full go as
    // they are.
    void finish_values(int varid, std::string_view label);
    // What the deflate engine did with the chunks written so far, or once
    // the file is closed, with all of them.
    DeflateCounts deflate_counts() const;

private:
    // Checks a status of the compressed variables' writer.
    void check_chunks(int status, std::string_view label);
    // The error number of the system call that last failed inside HDF5 (0:
    // none, or not a NetCDF-4 file).
    int system_error() const;

    Out& out_;
    // The system's reasons for failures inside HDF5, for NetCDF-4 files.
    std::optional<Hdf5SystemError> hdf5_errors_;
    int id_ = -1;
    int deflate_workers_ = 1;
    const std::string path_;
    const bool netcdf4_ = false;
    std::unique_ptr<CompressedChunks> compressed_;  // while the file is open
    DeflateCounts deflated_;                        // once it is closed
};

}  // namespace kry
