"""The backend's dataset of every kind of input is the "-CF" file opened by
xarray: xr.testing.assert_identical apart from the history, the statistics
attributes (unless asked for) and attributes of netCDF storage."""

import pytest
import xarray as xr

from cf_compare import assert_same_dataset
from conftest import CASES


@pytest.mark.parametrize("name", list(CASES))
def test_dataset_is_the_cf_file(converted, name):
    c = converted[name]
    with xr.open_dataset(c.nc) as want, xr.open_dataset(c.kry, engine="krynd", **CASES[name].keywords) as got:
        assert_same_dataset(got, want)
        # The history names the conversion the dataset is.
        assert " kry2nc -CF " in got.attrs["history"] and got.attrs["history"].endswith(str(c.kry))


@pytest.mark.parametrize("name", ["gridded", "ocean", "ocean_with_land", "zonal_and_global_means", "sample",
                                  "hybrid_ps", "pl"])
def test_statistics_when_asked_for_and_raw_values(converted, name):
    c = converted[name]
    with xr.open_dataset(c.nc, mask_and_scale=False) as want, \
            xr.open_dataset(c.kry, engine="krynd", statistics=True, mask_and_scale=False,
                            **CASES[name].keywords) as got:
        assert_same_dataset(got, want, statistics=True)


def test_missing_values_of_land_are_declared_and_masked(converted):
    c = converted["ocean_with_land"]
    with xr.open_dataset(c.nc, mask_and_scale=False) as raw, xr.open_dataset(c.kry, engine="krynd") as got:
        assert raw["TO"].attrs["_FillValue"] == raw["TO"].attrs["missing_value"]
        assert got["TO"].isnull().any()
        assert got["TO"].encoding["_FillValue"] == raw["TO"].attrs["_FillValue"]
