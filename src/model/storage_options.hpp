#pragma once
// How the netCDF output is stored: the classic formats by default, or
// NetCDF-4 (HDF5) with compression and bit rounding of the data variables.
// Only the storage differs: dimensions, variables, attributes and values
// read back as from the classic file, except that bit-rounded values lose
// the mantissa bits asked for.

namespace kry {

struct StorageOptions {
    bool nc4 = false;    // "-nc4"
    int zip = 0;         // "-zip=N": deflate level 1..9, 0 when not given
    int keepbits = 0;    // "-keepbits=N": mantissa bits kept, 0 when not given

    // Either of the other two implies NetCDF-4.
    bool netcdf4() const { return nc4 || zip > 0 || keepbits > 0; }
    // Bit rounding alone implies level 1: rounded values are only smaller
    // when compressed.
    int deflate_level() const { return zip > 0 ? zip : keepbits > 0 ? 1 : 0; }
};

}  // namespace kry
