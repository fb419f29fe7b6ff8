#include "ncout/hdf5_system_error.hpp"

#include <gtest/gtest.h>
#include <hdf5.h>
#include <netcdf.h>

#include <cerrno>

#include "test_support.hpp"

namespace kry {
namespace {

// HDF5 reports a system call that failed with the system's error number;
// the object keeps it until told to forget, and puts the handler it found
// back when it goes.
TEST(Hdf5SystemError, KeepsTheErrorNumberOfAFailedSystemCall) {
    ASSERT_EQ(nc_initialize(), NC_NOERR);  // netCDF silences HDF5 as it starts
    test::TempDir dir;
    H5E_auto2_t before = nullptr;
    void* before_data = nullptr;
    ASSERT_GE(H5Eget_auto2(H5E_DEFAULT, &before, &before_data), 0);
    {
        Hdf5SystemError errors;
        EXPECT_EQ(errors.last(), 0);
        const std::string missing = (dir / "missing.h5").string();
        EXPECT_LT(H5Fopen(missing.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT), 0);
        EXPECT_EQ(errors.last(), ENOENT);
        errors.forget();
        EXPECT_EQ(errors.last(), 0);
        // A failure that is no system call's leaves nothing.
        EXPECT_LT(H5Dopen2(-1, "none", H5P_DEFAULT), 0);
        EXPECT_EQ(errors.last(), 0);
    }
    H5E_auto2_t after = nullptr;
    void* after_data = nullptr;
    ASSERT_GE(H5Eget_auto2(H5E_DEFAULT, &after, &after_data), 0);
    EXPECT_EQ(after, before);
    EXPECT_EQ(after_data, before_data);
}

}  // namespace
}  // namespace kry
