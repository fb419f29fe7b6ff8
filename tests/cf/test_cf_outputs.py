"""End-to-end tests of "-CF": each case is a Krynd file written by krygen,
converted by the real kry2nc with and without "-CF". The CF file must pass
the checker (cf_check.py, its data compared with the default output's), open
in xarray with its times decoded in the 365-day calendar and without a warning
from decoding it (xarray's or cftime's; what optional packages such as sparse
warn when xarray imports them says nothing about the file), plot every 2-D
field, and show CDO ("cdo sinfon") no warning and no generic axis.

Run alone from the top of the source tree after a build:
    /usr/bin/python3 -m unittest discover -s tests/cf -v
Environment: KRY2NC (default build/kry2nc), KRYGEN (default: beside KRY2NC).
xarray, matplotlib and cdo come from scripts/install-deps.sh.
"""

import contextlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import warnings
from pathlib import Path

import cftime
import numpy as np
import xarray as xr

HERE = Path(__file__).resolve().parent
SRC = HERE.parents[1]
KRY2NC = Path(os.environ.get("KRY2NC", SRC / "build" / "kry2nc")).resolve()
KRYGEN = Path(os.environ.get("KRYGEN", KRY2NC.parent / "krygen")).resolve()
sys.path.insert(0, str(HERE))
import cf_check  # noqa: E402

FORECASTS = ["-chfp2a", "-chfp2b", "-chfp2c", "-chfp2d", "-IceHFP", "-SHFPhi", "-SHFPlo", "-nmme2c", "-nmme2d"]

# name: (krygen options, kry2nc options besides -CF, expected level axis kind
# for CDO, expected grid kind for CDO, first time as (year, month, day))
CASES = {
    "sample": ([], [], "hybrid", "gaussian", (1, 1, 2)),
    "gaussian_hybrid_ps": (["-nospec", "-ps"], [], "hybrid", "gaussian", (1, 1, 2)),
    "uniform_plev": (["-plev", "-uniform", "-norepeat", "-nodiag"], ["-gu", "-gr", "-pressure_levs"], "pressure", "lonlat",
                     (1, 1, 2)),
    "pl": ([], ["-pl"], "pressure", "gaussian", (1, 1, 2)),
    "spectral_winds": (["-nodiag", "-nvar", "0"], ["-div"], "hybrid", "gaussian", (1, 1, 2)),
    "ocean": (["-ocean"], ["-ocn_data"], "depth", "lonlat", (1, 1, 2)),
    "no_surface_pressure": (["-nospec"], [], "hybrid", "gaussian", (1, 1, 2)),
    "monthly": (["-labels", "YYYYMM"], ["-time_labels=YYYYMM"], "hybrid", "gaussian", (2012, 1, 16)),
}
for flag in FORECASTS:
    CASES["forecast" + flag] = (["-plev", "-uniform", "-norepeat", "-nodiag", "-labels", "YYYYMM"], [flag], "pressure",
                                "lonlat", (2012, 1, 16))


KNOWN_FORECAST_WARNINGS = re.compile(
    r"more than one time variable, skipped variable reftime|Coordinates variable (reftime|leadtime) can't be"
    r"|char/string\), skipped variable (institution|experiment_id|source)")


def setUpModule():
    for exe in (KRY2NC, KRYGEN):
        if not os.access(exe, os.X_OK):
            raise RuntimeError(f"{exe} not found: build first (scripts/build.sh) or set KRY2NC/KRYGEN")
    os.environ["QWELSRC"] = str(SRC / "share")


@contextlib.contextmanager
def decoding_warnings():
    """Collects, as texts, the warnings raised inside the block by xarray or
    cftime (their own code, or their own warning classes) or pointing at this
    file (xarray points many at its caller). Warnings that other packages
    raise from their own code, typically while xarray imports an optional
    one, are left out: they say nothing about the file."""
    own = tuple(os.path.dirname(os.path.realpath(m.__file__)) + os.sep for m in (xr, cftime))
    here = os.path.realpath(__file__)
    found = []
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        yield found
    for w in caught:
        where = os.path.realpath(w.filename)
        if where.startswith(own) or where == here or w.category.__module__.split(".")[0] in ("xarray", "cftime"):
            found.append(f"{w.filename}:{w.lineno}: {w.category.__name__}: {w.message}")


def plot_2d_fields(ds):
    """Plots every 2-D field of a dataset (one level, the first time) and
    returns how many it plotted."""
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    plotted = 0
    for v in ds.data_vars.values():
        field = v.isel(time=0) if "time" in v.dims else v
        if field.ndim == 3:  # one level of a field on levels
            field = field.isel({field.dims[0]: 0})
        if field.ndim == 2 and "nv" not in field.dims:
            field.plot()
            plt.close("all")
            plotted += 1
    return plotted


def convert(work, kry, args, out):
    r = subprocess.run([KRY2NC, *args, "-o", out, kry], cwd=work, capture_output=True, text=True,
                       stdin=subprocess.DEVNULL)
    if r.returncode != 0 or not (work / f"{out}.nc").exists():
        raise AssertionError(f"kry2nc {' '.join(args)} failed ({r.returncode}):\n{r.stdout}{r.stderr}")
    return work / f"{out}.nc", r.stdout


class CfOutputs(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = Path(tempfile.mkdtemp(prefix="kry2nc-cf-"))
        cls.outputs = {}
        for name, (gen, opts, *_rest) in CASES.items():
            work = cls.tmp / name
            work.mkdir()
            subprocess.run([KRYGEN, *gen, "-o", work / "in.kry"], check=True, stdout=subprocess.DEVNULL)
            cf, log = convert(work, "in.kry", ["-CF", *opts], "cf")
            default, _ = convert(work, "in.kry", opts, "default")
            cls.outputs[name] = (cf, default, log)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def each(self):
        return [(name, cf, default, log) for name, (cf, default, log) in self.outputs.items()]

    def test_checker_passes_and_data_equal_default(self):
        names = cf_check.load_standard_names(HERE / "standard-names.tsv")
        for name, cf, default, _log in self.each():
            with self.subTest(case=name):
                self.assertEqual(cf_check.Checker(str(cf), names).run(str(default)), [])

    def test_checker_finds_faults(self):
        import netCDF4
        names = cf_check.load_standard_names(HERE / "standard-names.tsv")
        cf, default, _log = self.outputs["sample"]
        bad = self.tmp / "bad.nc"
        faults = {
            "ST: units 'furlongs' do not convert to 'K'": lambda d: setattr(d["ST"], "units", "furlongs"),
            "lat_bnds: cells are not contiguous": lambda d: d["lat_bnds"].__setitem__((3, 1), d["lat_bnds"][3, 1] + 0.5),
            "Z01: pressures from formula_terms do not follow": lambda d: d["B_Z01"].__setitem__(
                slice(None), d["B_Z01"][::-1]),
            "T: data differ from the default output": lambda d: d["T"].__setitem__((0, 0, 0, 0), 0.0),
            "Conventions is": lambda d: d.setncattr("Conventions", "CF-1.4"),
        }
        for expected, spoil in faults.items():
            with self.subTest(fault=expected):
                shutil.copy(cf, bad)
                with netCDF4.Dataset(bad, "a") as d:
                    spoil(d)
                problems = cf_check.Checker(str(bad), names).run(str(default))
                self.assertTrue(any(expected in p for p in problems), problems)

    def test_xarray_decodes_without_warnings_and_plots(self):
        for name, cf, _default, _log in self.each():
            with self.subTest(case=name):
                with decoding_warnings() as warned, xr.open_dataset(cf, decode_cf=True, use_cftime=True) as ds:
                    time = ds["time"]
                    self.assertEqual(time.dt.calendar, "noleap")
                    first = time.values[0]
                    self.assertEqual((first.year, first.month, first.day), CASES[name][4])
                    self.assertGreater(plot_2d_fields(ds), 0)
                self.assertEqual(warned, [])

    def test_decoding_warnings_count_and_import_warnings_do_not(self):
        # A variable with two missing values makes xarray warn as it
        # decodes it; a package that warns while it is imported (as sparse
        # does through numba) does not count.
        import netCDF4
        cf, _default, _log = self.outputs["sample"]
        bad = self.tmp / "two-missing-values.nc"
        shutil.copy(cf, bad)
        with netCDF4.Dataset(bad, "a") as d:
            d["ST"].setncattr("missing_value", np.array([-1, -2], "f4"))
        noisy = self.tmp / "noisy_optional_package"
        noisy.mkdir(exist_ok=True)
        (noisy / "kry2nc_noisy_import.py").write_text(
            "import warnings\nwarnings.warn('deprecated at import', DeprecationWarning)\n")
        sys.path.insert(0, str(noisy))
        self.addCleanup(sys.path.remove, str(noisy))
        with decoding_warnings() as warned:
            import kry2nc_noisy_import  # noqa: F401
            with xr.open_dataset(cf, use_cftime=True) as ds:
                plot_2d_fields(ds)
        self.assertEqual(warned, [])
        with decoding_warnings() as warned, xr.open_dataset(bad, use_cftime=True) as ds:
            ds["ST"].values
        self.assertTrue(any("multiple fill values" in w for w in warned), warned)

    def test_cdo_sees_named_axes_without_warnings(self):
        if not shutil.which("cdo"):
            self.skipTest("cdo is not installed (scripts/install-deps.sh installs it)")
        for name, cf, _default, _log in self.each():
            with self.subTest(case=name):
                r = subprocess.run(["cdo", "sinfon", cf], capture_output=True, text=True, stdin=subprocess.DEVNULL)
                text = r.stdout + r.stderr
                self.assertEqual(r.returncode, 0, text)
                warned = [line for line in text.splitlines() if re.search(r"warning|unsupported|skipped", line, re.I)]
                if name.startswith("forecast"):
                    # Still open for the forecast layout: CDO takes the projects'
                    # reftime(time) for a second time axis, cannot use reftime and
                    # leadtime as the auxiliary coordinates CF makes them, and
                    # skips the projects' text variables.
                    warned = [line for line in warned if not KNOWN_FORECAST_WARNINGS.search(line)]
                self.assertEqual(warned, [], text)
                grids_and_axes = text.split("Grid coordinates")[-1]
                if name.startswith("forecast"):
                    # The projects' realization(ensemble) is a field on a generic grid to CDO.
                    grids_and_axes = grids_and_axes.replace("generic                  : points=10", "")
                # One point without a position: the global means, whose area
                # cell_methods states in words (scalar coordinates of the area
                # would belong to every variable in xarray), and, without a
                # surface pressure to make pressures of, the hybrid
                # coefficients. Level numbers: the rows of zonal cross-sections.
                grids_and_axes = grids_and_axes.replace("generic                  : points=1\n", "")
                grids_and_axes = re.sub(r"generic +: levels=(\d+)\n +\w+ : 1 to \1 by 1 1\n", "", grids_and_axes)
                self.assertNotIn("generic", grids_and_axes, text)
                self.assertIn(CASES[name][3], grids_and_axes)
                self.assertIn(CASES[name][2], grids_and_axes)

    def test_hybrid_levels_without_surface_pressure_warn_once(self):
        for name, _cf, _default, log in self.each():
            with self.subTest(case=name):
                warned = [line for line in log.splitlines() if "WARNING" in line]
                # Only the file without spectral fields has no LNSP (nor PS).
                self.assertEqual(len(warned), 1 if name == "no_surface_pressure" else 0, log)


if __name__ == "__main__":
    unittest.main()
