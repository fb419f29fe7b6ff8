"""Opening reads labels, not values, and writes nothing anywhere; indexing
reads only the fields it needs."""

import os
import stat
import struct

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


def spoil_later_fields(kry, out):
    """A copy of `kry` whose data words after the first field of each
    variable cannot be decoded into numbers (all bits set: NaN), its framing
    and labels kept."""
    data = bytearray(kry.read_bytes())
    at, label, seen = 0, None, set()
    while at < len(data):
        n = struct.unpack(">I", data[at:at + 4])[0]
        payload = slice(at + 4, at + 4 + n)
        if label is None:
            label = bytes(data[payload])
        else:
            name = label[16:20]
            if label[:4] == b"GRID" and name in seen:
                data[payload] = b"\xff" * n
            seen.add(name)
            label = None
        at += 8 + n
    out.write_bytes(bytes(data))
    return out


def test_opening_decodes_no_value_beyond_the_first_fields(large, workdir):
    kry, cf = large
    spoiled = spoil_later_fields(kry, workdir / "large" / "spoiled.kry")
    with xr.open_dataset(spoiled, engine="krynd") as ds, xr.open_dataset(cf.nc) as want:
        read = ds.encoding["krynd_bytes_read"]
        # The labels, the reader's first read ahead, at most the first field
        # of each variable: far below the file's size.
        assert read < 2 * 1025 * 512 * 8 + (1 << 20), (read, spoiled.stat().st_size)
        np.testing.assert_array_equal(ds["ST"].isel(time=0).values, want["ST"].isel(time=0).values)
        assert np.isnan(ds["ST"].isel(time=1).values).all()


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
