"""End-to-end tests of what date labels, single-level fields and hybrid levels
look like to the tools that read kry2nc's files: xarray, CDO and the CF
checker. Inputs are written by krygen and converted by the real kry2nc.

- Date labels (monthly, daily, 6-hourly) with "-time_labels=" and without
  "-CF": xarray and CDO ("cdo showtimestamp") give the labelled dates; read as model
  steps, the run names the option in one hint line on standard error.
- "-CF -pressure_levs": the screen temperature, its zonal and its global
  mean have no pressure dimension.
- "-CF" hybrid levels, with PS and with LNSP: CDO's own hybrid operators
  (ml2pl, ml2hl, sellevel) work on the file, ml2pl's values lie within the
  range of the neighbouring model levels, and what CDO writes reads back
  without a warning.

Run alone from the top of the source tree after a build:
    python3 -m unittest discover -s tests/cf -p 'test_dates_levels.py' -v
Environment: KRY2NC (default build/kry2nc), KRYGEN (default: beside KRY2NC).
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import warnings
from pathlib import Path

import numpy as np

HERE = Path(__file__).resolve().parent
SRC = HERE.parents[1]
KRY2NC = Path(os.environ.get("KRY2NC", SRC / "build" / "kry2nc")).resolve()
KRYGEN = Path(os.environ.get("KRYGEN", KRY2NC.parent / "krygen")).resolve()
sys.path.insert(0, str(HERE))
import cf_check  # noqa: E402

HAVE_CDO = shutil.which("cdo") is not None
CDO_WARNING = re.compile(r"warning|unsupported|skipped", re.I)


def setUpModule():
    for exe in (KRY2NC, KRYGEN):
        if not os.access(exe, os.X_OK):
            raise RuntimeError(f"{exe} not found: build first (scripts/build.sh) or set KRY2NC/KRYGEN")
    os.environ["QWELSRC"] = str(SRC / "share")


def open_quietly(path):
    """The file in xarray, decoded in its calendar, failing on any warning the
    decoding gives (the libraries are imported before, whose own import
    warnings are no concern here)."""
    import cftime  # noqa: F401
    import netCDF4  # noqa: F401
    import xarray as xr
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        ds = xr.open_dataset(path, use_cftime=True)
        ds.load()
    return ds


def cdo(*args):
    r = subprocess.run(["cdo", *map(str, args)], capture_output=True, text=True, stdin=subprocess.DEVNULL)
    if r.returncode != 0:
        raise AssertionError(f"cdo {' '.join(map(str, args))} failed:\n{r.stdout}{r.stderr}")
    return r.stdout + r.stderr


class Work(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = Path(tempfile.mkdtemp(prefix="kry2nc-dates-levels-"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def krygen(self, name, *args):
        work = self.tmp / name
        work.mkdir(exist_ok=True)
        subprocess.run([KRYGEN, *args, "-o", work / "in.kry"], check=True, stdout=subprocess.DEVNULL)
        return work

    def convert(self, work, out, *args):
        r = subprocess.run([KRY2NC, *args, "-o", out, "in.kry"], cwd=work, capture_output=True, text=True,
                           stdin=subprocess.DEVNULL)
        self.assertEqual(r.returncode, 0, f"kry2nc {' '.join(args)}:\n{r.stdout}{r.stderr}")
        return work / f"{out}.nc", r

    def assert_cf_clean(self, cf, default):
        names = cf_check.load_standard_names(HERE / "standard-names.tsv")
        self.assertEqual(cf_check.Checker(str(cf), names).run(str(default)), [])
        open_quietly(cf).close()


class DateLabels(Work):
    # layout: (label parts compared, krygen labels of the first steps)
    LAYOUTS = {
        "YYYYMM": (("year", "month"), [201201, 201202, 201203, 201204]),
        "YYYYMMDD": (("year", "month", "day"), [20120101, 20120102, 20120103, 20120104]),
        "YYYYMMDDHH": (("year", "month", "day", "hour"), [2012010100, 2012010106, 2012010112, 2012010118]),
    }

    @staticmethod
    def label_parts(label, layout):
        s = str(label)
        parts = [int(s[:4]), int(s[4:6])]
        if len(layout) >= 8:
            parts.append(int(s[6:8]))
        if len(layout) == 10:
            parts.append(int(s[8:10]))
        return parts

    def test_time_labels_without_cf_give_the_labelled_dates(self):
        for layout, (fields, labels) in self.LAYOUTS.items():
            with self.subTest(layout=layout):
                work = self.krygen(layout, "-labels", layout, "-nstep", str(len(labels)))
                nc, _ = self.convert(work, "dates", f"-time_labels={layout}")
                expected = [self.label_parts(label, layout) for label in labels]
                ds = open_quietly(nc)
                self.assertEqual(ds["time"].dt.calendar, "noleap")
                got = [[getattr(t, f) for f in fields] for t in ds["time"].values]
                self.assertEqual(got, expected)
                if "time_bnds" in ds:  # periods: each holds its label's time
                    b = ds["time_bnds"].values
                    self.assertTrue(all(lo <= t <= hi for (lo, hi), t in zip(b, ds["time"].values)))
                else:
                    self.assertEqual(layout, "YYYYMMDDHH")
                ds.close()
                if HAVE_CDO:
                    stamps = re.findall(r"(\d{4})-(\d\d)-(\d\d)T(\d\d)", cdo("-s", "showtimestamp", nc))
                    self.assertEqual([[int(x) for x in s][:len(fields)] for s in stamps], expected)

    def test_date_labels_read_as_steps_give_one_hint(self):
        for layout in self.LAYOUTS:
            with self.subTest(layout=layout):
                work = self.krygen("hint-" + layout, "-labels", layout)
                _, r = self.convert(work, "steps")
                hints = [line for line in r.stderr.splitlines() if "hint" in line]
                self.assertEqual(len(hints), 1, r.stderr)
                self.assertIn(f"-time_labels={layout} ", hints[0])
                self.assertNotIn("hint", r.stdout)
        work = self.krygen("hint-model")
        _, r = self.convert(work, "steps")
        self.assertEqual(r.stderr, "")


class SingleLevelFields(Work):
    def test_screen_temperature_and_its_means_have_no_pressure_axis(self):
        work = self.krygen("plev", "-plev", "-screen")
        cf, _ = self.convert(work, "cf", "-CF", "-pressure_levs")
        default, _ = self.convert(work, "default", "-pressure_levs")
        self.assert_cf_clean(cf, default)
        ds = open_quietly(cf)
        pressure = [n for n, c in ds.coords.items() if c.attrs.get("standard_name") == "air_pressure"]
        self.assertEqual(len(pressure), 2, pressure)  # the five levels, and the DATA record's level 0
        for name, dims in {"ST": ("time", "lat", "lon"), "ZMST": ("time", "lat"), "GMST": ("time",)}.items():
            self.assertEqual(ds[name].dims, dims, name)
        self.assertEqual(ds["T"].dims[1], "Z01")
        self.assertEqual(list(ds["Z01"].values), [1000, 850, 500, 250, 100])
        # No scalar coordinate rides along on every variable.
        for v in ds.data_vars.values():
            self.assertEqual([c for c in v.coords if v.coords[c].ndim == 0], [], v.name)
        ds.close()


@unittest.skipUnless(HAVE_CDO, "cdo is not installed (scripts/install-deps.sh installs it)")
class HybridLevelsInCdo(Work):
    # name: krygen options (no zonal or global means: CDO's ml2pl wants one grid)
    INPUTS = {"ps": ["-nospec", "-ps", "-nodiag", "-nvar", "5"], "lnsp": ["-nodiag"]}
    TARGETS = [85000, 50000, 25000]

    def converted(self, name):
        work = self.krygen(name, *self.INPUTS[name])
        cf, _ = self.convert(work, "cf", "-CF")
        default, _ = self.convert(work, "default")
        return work, cf, default

    def assert_reads_back_without_warning(self, path):
        text = cdo("sinfon", path)
        self.assertEqual([line for line in text.splitlines() if CDO_WARNING.search(line)], [], text)
        return text

    def assert_within_neighbouring_levels(self, cf, pl, var):
        """Each interpolated value lies within the range of the values on the
        model level whose cell holds the target pressure and its neighbours."""
        import netCDF4
        with netCDF4.Dataset(cf) as m, netCDF4.Dataset(pl) as p:
            z = m[var].dimensions[1]
            a, b = m[f"A_{z}_bnds"][:], m[f"B_{z}_bnds"][:]
            ps = np.asarray(m["ps"][:], dtype=float)
            f, g = np.asarray(m[var][:], dtype=float), np.asarray(p[var][:], dtype=float)
            self.assertEqual(list(p["plev"][:]), self.TARGETS)
            edges = a[None, :, :, None, None] + b[None, :, :, None, None] * ps[:, None, None, :, :]
            lo, hi = edges.min(axis=2), edges.max(axis=2)
            checked = 0
            for n, target in enumerate(self.TARGETS):
                inside = (lo <= target) & (target <= hi)
                for t, j, i in zip(*np.nonzero(inside.any(axis=1))):
                    k = int(np.argmax(inside[t, :, j, i]))
                    near = f[t, max(k - 1, 0):k + 2, j, i]
                    tol = 1e-5 * max(1.0, float(np.max(np.abs(near))))
                    self.assertTrue(near.min() - tol <= g[t, n, j, i] <= near.max() + tol,
                                    (var, target, t, j, i, g[t, n, j, i], near))
                    checked += 1
            self.assertGreater(checked, 0)

    def test_ml2pl_ml2hl_sellevel_and_timmean(self):
        for name, var in {"ps": "SHUM", "lnsp": "T"}.items():
            with self.subTest(surface_pressure=name):
                work, cf, default = self.converted(name)
                self.assert_cf_clean(cf, default)
                self.assertIn("available : vct  ps: ps", self.assert_reads_back_without_warning(cf))
                pl = work / "pl.nc"
                cdo("ml2pl," + ",".join(map(str, self.TARGETS)), cf, pl)
                self.assertRegex(self.assert_reads_back_without_warning(pl), r"pressure +: levels=3\n")
                self.assert_within_neighbouring_levels(cf, pl, var)
                hl = work / "hl.nc"
                cdo("ml2hl,1000,5000", cf, hl)
                self.assertRegex(self.assert_reads_back_without_warning(hl), r"height +: levels=2\n")
                for op in ("timmean", "sellevel,0.5,0.85"):
                    out = work / f"{op.split(',')[0]}.nc"
                    cdo(op, cf, out)
                    text = self.assert_reads_back_without_warning(out)
                    self.assertIn("hybrid", text)
                    # What CDO writes still holds its hybrid coefficients.
                    self.assertIn("available : vct", text)

    def test_files_with_means_too(self):
        # The sample has zonal and global means beside the hybrid levels.
        work = self.krygen("sample")
        cf, _ = self.convert(work, "cf", "-CF")
        for op in ("timmean", "sellevel,0.5,0.85"):
            out = work / f"{op.split(',')[0]}.nc"
            cdo(op, cf, out)
            self.assert_reads_back_without_warning(out)
        pl = work / "pl.nc"
        cdo("ml2pl,85000,50000,25000", "-selgrid,1", cf, pl)
        self.assertRegex(self.assert_reads_back_without_warning(pl), r"pressure +: levels=3\n")


if __name__ == "__main__":
    unittest.main()
