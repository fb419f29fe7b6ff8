#pragma once
// The system's reason for a failed write to a NetCDF-4 file. netCDF reports
// every failure inside HDF5 as "NetCDF: HDF error"; HDF5 itself records, in
// its error stack, the error number of the system call that failed ("No
// space left on device"), but netCDF clears that stack before it returns.
// This object takes the number from the stack at the moment HDF5 reports
// the failure, through HDF5's error handler, for as long as it lives.
#include <H5Epublic.h>

namespace kry {

class Hdf5SystemError {
public:
    // Installs the handler; the one in place before comes back on
    // destruction.
    Hdf5SystemError();
    ~Hdf5SystemError();
    Hdf5SystemError(const Hdf5SystemError&) = delete;
    Hdf5SystemError& operator=(const Hdf5SystemError&) = delete;

    // The error number of the last system call that HDF5 saw fail since the
    // last forget(), 0 when none failed.
    int last() const { return errno_; }
    void forget() { errno_ = 0; }

private:
    static herr_t on_failure(hid_t stack, void* self);

    H5E_auto2_t old_handler_ = nullptr;
    void* old_data_ = nullptr;
    bool installed_ = false;
    int errno_ = 0;
};

}  // namespace kry
