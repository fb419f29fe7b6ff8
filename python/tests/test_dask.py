"""dask: chunks of one field, a run of files along time, and a cluster of
processes whose workers open the file again from pickled arrays."""

import pickle

import numpy as np
import pytest
import xarray as xr

from conftest import convert, krygen


@pytest.fixture(scope="module")
def run_of_four(workdir):
    """Four files of one run, three months each, and their "-CF" files."""
    d = workdir / "run"
    d.mkdir()
    files = []
    for k, start in enumerate(["201201", "201204", "201207", "201210"]):
        kry = krygen(["-nospec", "-labels", "YYYYMM", "-start", start], d / f"part{k}.kry")
        files.append((kry, convert(kry, ["-time_labels=YYYYMM"], d, name=f"part{k}").nc))
    return files


def test_open_mfdataset_is_the_concatenation_of_the_cf_files(run_of_four):
    kry = [k for k, _ in run_of_four]
    nc = [n for _, n in run_of_four]
    with xr.open_mfdataset(kry, engine="krynd", time_labels="YYYYMM", parallel=True) as got, \
            xr.open_mfdataset(nc) as want:
        got = got.drop_attrs() if hasattr(got, "drop_attrs") else got
        xr.testing.assert_allclose(got.load(), want.load(), rtol=0, atol=0)


def test_arrays_pickle_and_chunks_are_fields(converted):
    with xr.open_dataset(converted["gridded"].kry, engine="krynd", chunks={}) as ds:
        v = ds["ST"]
        assert v.chunks[-2:] == ((v.shape[-2],), (v.shape[-1],))
        assert set(v.chunks[0]) == {1}
        again = pickle.loads(pickle.dumps(v))
        np.testing.assert_array_equal(again.values, v.values)


def test_a_cluster_of_two_processes_computes_the_mean(converted):
    distributed = pytest.importorskip("distributed")
    c = converted["gridded"]
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None) as cl, \
            distributed.Client(cl), xr.open_dataset(c.kry, engine="krynd", chunks={}) as ds, \
            xr.open_dataset(c.nc) as want:
        got = float(ds["ST"].mean().compute())
        assert got == pytest.approx(float(np.mean(want["ST"].values, dtype=np.float64)), rel=1e-6)
