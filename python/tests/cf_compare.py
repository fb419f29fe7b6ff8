"""Datasets compared as the backend promises them: identical to the "-CF"
file opened by xarray, apart from what the backend cannot or need not know."""

import xarray as xr

# The conversion's time and command line.
RUN_ATTRS = ("history",)
# Attributes computed from every value of a variable: left out by the
# backend unless it is asked for them.
STATISTICS_ATTRS = ("min_avg_max",)
# Attributes the netCDF library adds about how a file stores a variable.
STORAGE_PREFIXES = ("_Storage", "_ChunkSizes", "_DeflateLevel", "_Shuffle", "_Fletcher32", "_Endianness",
                    "_NoFill", "_Quantize", "_NCProperties", "_Netcdf4", "_SuperblockVersion", "_IsNetcdf4",
                    "_Format")


def comparable(ds, statistics=False):
    """A copy of `ds` without the attributes the comparison leaves out."""
    ds = ds.copy()
    for a in RUN_ATTRS:
        ds.attrs.pop(a, None)
    for name in list(ds.attrs):
        if name.startswith(STORAGE_PREFIXES):
            del ds.attrs[name]
    for v in ds.variables.values():
        for name in list(v.attrs):
            if name.startswith(STORAGE_PREFIXES) or (not statistics and name in STATISTICS_ATTRS):
                del v.attrs[name]
    return ds


def assert_same_dataset(got, want, statistics=False):
    """xr.testing.assert_identical on the comparable parts, and the same
    types of values (which assert_identical does not compare)."""
    got, want = comparable(got, statistics), comparable(want, statistics)
    xr.testing.assert_identical(got, want)
    for name, v in want.variables.items():
        assert got[name].dtype == v.dtype, f"{name}: {got[name].dtype} where the file has {v.dtype}"
