"""xarray finds the backend from a file's first bytes: Krynd files of every
kind are claimed, netCDF, NetCDF-4 and GRIB files and anything else never."""

import io
import shutil
import subprocess

import xarray as xr

from kry2nc.backend import KryndBackendEntrypoint

from conftest import CASES


def test_every_kind_of_krynd_input_is_claimed(converted):
    backend = KryndBackendEntrypoint()
    for name in CASES:
        assert backend.guess_can_open(converted[name].kry), name
        assert backend.guess_can_open(str(converted[name].kry)), name


def test_other_files_are_not(converted, workdir):
    backend = KryndBackendEntrypoint()
    cf = converted["sample"].nc
    others = {"netCDF classic": cf, "text": workdir / "text.txt", "empty": workdir / "empty",
              "missing": workdir / "missing.kry", "directory": workdir}
    (workdir / "text.txt").write_text("GRID ST 1 1 64 32 0 2\n" * 10)
    (workdir / "empty").write_bytes(b"")
    subprocess.run(["nccopy", "-k", "nc4", str(cf), str(workdir / "nc4.nc")], check=True)
    others["NetCDF-4"] = workdir / "nc4.nc"
    if shutil.which("cdo"):
        subprocess.run(["cdo", "-s", "-f", "grb", "copy", str(cf), str(workdir / "sample.grb")], check=True,
                       capture_output=True)
        others["GRIB"] = workdir / "sample.grb"
    for what, path in others.items():
        assert not backend.guess_can_open(path), what
        assert not backend.guess_can_open(str(path)), what


def test_open_files_are_read_where_they_stand_and_left_there(converted):
    backend = KryndBackendEntrypoint()
    data = converted["sample"].kry.read_bytes()
    f = io.BytesIO(b"xx" + data)
    f.seek(2)
    assert backend.guess_can_open(f)
    assert f.tell() == 2
    f.seek(0)
    assert not backend.guess_can_open(f)
    assert not backend.guess_can_open(b"bytes are no file")


def test_xarray_chooses_the_backend_without_an_engine(converted):
    with xr.open_dataset(converted["gridded"].kry) as ds:
        assert ds.encoding["source"] == str(converted["gridded"].kry)
    with xr.open_dataset(converted["sample"].nc) as ds:
        assert ds.encoding["source"] == str(converted["sample"].nc)
