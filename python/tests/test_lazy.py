"""Opening reads labels, not values, and writes nothing anywhere; indexing
reads only the fields it needs."""

import os
import stat

import numpy as np
import pytest
import xarray as xr

from conftest import convert, krygen


@pytest.fixture(scope="module")
def large(workdir):
    """Gridded fields larger than the reader's buffer: 10 steps of two
    unpacked 1025 x 512 maps."""
    d = workdir / "large"
    d.mkdir()
    kry = krygen(["-nospec", "-nodiag", "-nlat", "512", "-nlev", "1", "-nstep", "10", "-nvar", "2", "-pack", "1"],
                 d / "in.kry")
    return kry, convert(kry, [], d)


def test_opening_decodes_no_value_beyond_the_first_fields(large, workdir):
    kry, _cf = large
    with xr.open_dataset(kry, engine="krynd") as ds:
        read = ds.encoding["krynd_bytes_read"]
        # The labels, the reader's first read ahead, at most the first field of each variable.
        assert read < 2 * 1025 * 512 * 8 + (1 << 20), read
        first = ds["ST"].isel(time=0).values
    assert np.isfinite(first).all()


def test_nothing_is_written_from_a_read_only_directory(large, workdir, tmp_path, monkeypatch):
    kry, cf = large
    ro = workdir / "read-only"
    ro.mkdir()
    (ro / "in.kry").write_bytes(kry.read_bytes())
    ro.chmod(stat.S_IRUSR | stat.S_IXUSR)
    monkeypatch.chdir(tmp_path)
    before = sorted(os.listdir(ro)), sorted(os.listdir(tmp_path))
    with xr.open_dataset(ro / "in.kry", engine="krynd") as ds, xr.open_dataset(cf.nc) as want:
        np.testing.assert_array_equal(ds["ST"].values, want["ST"].values)
    assert (sorted(os.listdir(ro)), sorted(os.listdir(tmp_path))) == before
