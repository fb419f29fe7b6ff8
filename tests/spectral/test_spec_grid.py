"""End-to-end tests of "-spec_grid": spectral files of common truncations,
written by krygen, converted by the real kry2nc onto the quadratic grid of
their truncation or onto a given number of rows, and the values read back
compared with an independent spherical-harmonic synthesis (sh_reference.py)
at the grid points: temperature, ln(surface pressure), and the winds made
from vorticity and divergence, to 1e-6 of each field's largest value. The
default grid of these truncations cannot be transformed: that ending, its
hint and the refusals of unusable grids are tested too.

Run alone from the top of the source tree after a build:
    python3 -m unittest discover -s tests/spectral -v
Environment: KRY2NC (default build/kry2nc), KRYGEN (default: beside KRY2NC).
numpy, scipy and netCDF4 come from scripts/install-deps.sh.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

import netCDF4
import numpy as np

HERE = Path(__file__).resolve().parent
SRC = HERE.parents[1]
KRY2NC = Path(os.environ.get("KRY2NC", SRC / "build" / "kry2nc")).resolve()
KRYGEN = Path(os.environ.get("KRYGEN", KRY2NC.parent / "krygen")).resolve()
sys.path.insert(0, str(HERE))
import sh_reference as ref  # noqa: E402

RELATIVE = 1e-6

# Truncation T: krygen's lr = T + 1, and the rows of its quadratic grid.
QUADRATIC = {21: 32, 42: 64, 85: 128, 106: 160}


def setUpModule():
    for exe in (KRY2NC, KRYGEN):
        if not os.access(exe, os.X_OK):
            raise RuntimeError(f"{exe} not found: build first (scripts/build.sh) or set KRY2NC/KRYGEN")
    os.environ["QWELSRC"] = str(SRC / "share")


def spectral_input(work, t, nlev=3, nstep=2):
    """Unpacked spectral T, VORT, DIV and LNSP of truncation T`t` only."""
    kry = work / f"t{t}.kry"
    if not kry.exists():
        subprocess.run([KRYGEN, "-trunc", str(t + 1), "-nvar", "0", "-nodiag", "-pack", "1", "-nlev", str(nlev),
                        "-nstep", str(nstep), "-o", kry], check=True, stdout=subprocess.DEVNULL)
    return kry


def run(work, args):
    return subprocess.run([KRY2NC, *args], cwd=work, capture_output=True, text=True, stdin=subprocess.DEVNULL)


def convert(test, work, kry, args, out="out"):
    r = run(work, [*args, "-o", out, kry.name])
    test.assertEqual(r.returncode, 0, r.stdout + r.stderr)
    test.assertEqual(r.stderr, "")
    return netCDF4.Dataset(work / f"{out}.nc")


class Grid:
    """The reference's view of an output grid of `nrows` rows."""

    def __init__(self, nrows, nmax):
        self.nrows, self.nlon = nrows, 2 * nrows
        self.mu = ref.gaussian_rows(nrows)
        self.p = ref.legendre(nmax, self.mu)
        self.dp = ref.legendre_dlat(self.p, self.mu)


def assert_close(test, got, want, what):
    err = float(np.max(np.abs(np.asarray(got, dtype=float) - want)))
    scale = float(np.max(np.abs(want)))
    test.assertLessEqual(err, RELATIVE * scale, f"{what}: largest difference {err:.3g} of {scale:.3g}")


def assert_levels_match(test, got, wants, what):
    """Each output level (got[k]) is the reference of exactly one input
    level (wants[l]); the axis may order the levels differently."""
    test.assertEqual(len(got), len(wants), what)
    used = set()
    for k in range(len(got)):
        g = np.asarray(got[k], dtype=float)
        errs = [np.max(np.abs(g - w)) / np.max(np.abs(w)) for w in wants]
        best = int(np.argmin(errs))
        test.assertNotIn(best, used, f"{what} level {k}")
        used.add(best)
        assert_close(test, g, wants[best], f"{what} level {k}")


def check_fields(test, ds, kry, grid):
    """T, LNSP, U and V of every step in `ds` against the reference."""
    test.assertEqual(ds.dimensions["lat"].size, grid.nrows)
    test.assertEqual(ds.dimensions["lon"].size, grid.nlon + 1)
    lat = ds["lat"][:]
    np.testing.assert_allclose(lat, np.degrees(np.arcsin(grid.mu)), rtol=0, atol=1e-6)
    np.testing.assert_allclose(ds["lon"][:], 360.0 * np.arange(grid.nlon + 1) / grid.nlon, rtol=0, atol=1e-9)
    fields = ref.spectral_fields(kry)
    steps = sorted({s for (_, s) in fields})
    test.assertEqual(ds.dimensions["time"].size, len(steps))
    for t, step in enumerate(steps):
        for name in ("T", "LNSP"):
            wants = [ref.synthesis(c, code, grid.mu, grid.nlon, grid.p) for _, c, code in fields[(name, step)]]
            assert_levels_match(test, ds[name][t].reshape(len(wants), grid.nrows, -1), wants, f"{name} step {step}")
        pairs = zip(fields[("VORT", step)], fields[("DIV", step)])
        uv = [ref.winds(z, d, code, grid.mu, grid.nlon, grid.p, grid.dp) for (_, z, code), (_, d, _) in pairs]
        assert_levels_match(test, ds["U"][t], [u for u, _ in uv], f"U step {step}")
        assert_levels_match(test, ds["V"][t], [v for _, v in uv], f"V step {step}")
        for u, v in uv:
            test.assertGreater(np.max(np.abs(u)), 1.0)  # winds, not zeros
            test.assertGreater(np.max(np.abs(v)), 1.0)


class SpecGrid(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = Path(tempfile.mkdtemp(prefix="kry2nc-specgrid-"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def workdir(self, name):
        d = self.tmp / name
        d.mkdir()
        return d

    def test_reference_legendre_agrees_with_scipy(self):
        # The reference's own functions, where scipy's unnormalised ones are
        # finite, and the derivative against a centred difference.
        mu = ref.gaussian_rows(48)
        p = ref.legendre(60, mu)
        for n in range(61):
            for m in range(n + 1):
                np.testing.assert_allclose(p[n, m], ref.legendre_by_scipy(n, m, mu), rtol=0, atol=1e-11)
        h = 1e-6
        lat = np.arcsin(mu)
        fd = (ref.legendre(60, np.sin(lat + h)) - ref.legendre(60, np.sin(lat - h))) / (2 * h)
        np.testing.assert_allclose(ref.legendre_dlat(p, mu), fd, rtol=0, atol=1e-5 * np.abs(fd).max())

    def test_quadratic_grids_match_the_synthesis(self):
        for t, rows in QUADRATIC.items():
            with self.subTest(truncation=f"T{t}"):
                work = self.workdir(f"quadratic{t}")
                kry = spectral_input(work, t)
                with convert(self, work, kry, ["-spec_grid=quadratic"]) as ds:
                    check_fields(self, ds, kry, Grid(rows, t + 1))

    def test_given_rows_match_the_synthesis(self):
        # 96 longitudes for T42; an odd count (45 rows, 90 longitudes) has
        # the equator between the outer rows of the 46-row grid; T15 on the
        # fewest rows that hold it, its default grid.
        for t, rows in ((42, 48), (21, 45), (15, 16)):
            with self.subTest(truncation=f"T{t}", rows=rows):
                work = self.workdir(f"rows{t}_{rows}")
                kry = spectral_input(work, t, nlev=2, nstep=1)
                with convert(self, work, kry, [f"-spec_grid={rows}"]) as ds:
                    check_fields(self, ds, kry, Grid(rows, t + 1))

    def test_pressure_levels_use_the_chosen_grid(self):
        # Every value on a pressure level lies within its column's model-level
        # values (linear in log p between levels, constant beyond them).
        for t, rows in QUADRATIC.items():
            with self.subTest(truncation=f"T{t}"):
                work = self.workdir(f"pl{t}")
                kry = spectral_input(work, t, nlev=4, nstep=1)
                grid = Grid(rows, t + 1)
                fields = ref.spectral_fields(kry)
                (step,) = sorted({s for (_, s) in fields})
                z = fields[("VORT", step)]
                d = fields[("DIV", step)]
                uv = [ref.winds(a[1], b[1], a[2], grid.mu, grid.nlon, grid.p, grid.dp) for a, b in zip(z, d)]
                model = {
                    "T": np.array([ref.synthesis(c, code, grid.mu, grid.nlon, grid.p) for _, c, code in fields[("T", step)]]),
                    "U": np.array([u for u, _ in uv]),
                    "V": np.array([v for _, v in uv]),
                }
                with convert(self, work, kry, ["-spec_grid=quadratic", "-pl"]) as ds:
                    self.assertEqual(ds.dimensions["plev"].size, 17)
                    for name, levels in model.items():
                        self.assertEqual(ds[name].dimensions, ("time", "plev", "lat", "lon"))
                        got = np.asarray(ds[name][0], dtype=float)
                        self.assertEqual(got.shape[1:], (rows, 2 * rows + 1))
                        slack = RELATIVE * np.abs(levels).max()
                        self.assertTrue(np.all(got >= levels.min(axis=0) - slack), name)
                        self.assertTrue(np.all(got <= levels.max(axis=0) + slack), name)
                        # Not one level copied everywhere: the axis spans the column.
                        self.assertGreater(np.ptp(got[:, rows // 2, 0]), 0.0, name)

    def test_default_grid_ending_stays_and_hint_names_the_option(self):
        for t in (21, 42, 85, 106):
            with self.subTest(truncation=f"T{t}"):
                work = self.workdir(f"default{t}")
                kry = spectral_input(work, t, nlev=1, nstep=1)
                r = run(work, ["-o", "out", kry.name])
                self.assertEqual(r.returncode, 2)
                self.assertEqual(r.stdout.splitlines()[-3:], [
                    f"1N ={2 * (t + 1):4d} - CONTAINS ILLEGAL FACTORS",
                    "0********  END  FTSETUP " + "*" * 74 + "      -1",
                    " 0Closing data I/O units"])
                hint = r.stderr.splitlines()
                self.assertEqual(len(hint), 1, r.stderr)
                self.assertIn("-spec_grid=quadratic", hint[0])
                self.assertIn(f"{2 * (t + 1)} longitudes", hint[0])
                self.assertNotIn("-spec_grid", r.stdout)

    def test_default_grid_that_works_prints_no_hint(self):
        work = self.workdir("default15")
        kry = spectral_input(work, 15, nlev=1, nstep=1)
        with convert(self, work, kry, []) as ds:
            self.assertEqual((ds.dimensions["lat"].size, ds.dimensions["lon"].size), (16, 33))

    def test_unusable_grids_are_refused_in_one_line(self):
        work = self.workdir("refused")
        kry = spectral_input(work, 21, nlev=1, nstep=1)
        cases = {
            # 20 rows (40 longitudes) cannot hold degree 21.
            "-spec_grid=20": "convert_spec: -spec_grid=20 is refused: spectral T (truncation code 22222, degrees up to 21) "
                             "needs at least 22 rows",
            # 2 x 43 = 86 longitudes have the factor 43.
            "-spec_grid=43": "kry2nc_driver: Invalid value for -spec_grid: 43 (the transform cannot factor its 2*N = 86 "
                             "longitudes into 2, 3, 4, 5, 6 and 8)",
            "-spec_grid=cubic": "kry2nc_driver: Invalid value for -spec_grid: cubic (allowed: quadratic, or a number N >= 1 "
                                "of rows)",
        }
        for option, message in cases.items():
            with self.subTest(option=option):
                r = run(work, [option, "-o", "out", kry.name])
                self.assertEqual(r.returncode, 1, r.stdout)
                self.assertEqual(r.stdout.splitlines()[-1], " " + message)
                self.assertEqual(sum("-spec_grid" in line for line in r.stdout.splitlines()), 1)
                self.assertEqual(r.stderr, "")
                self.assertFalse((work / "out.nc").exists())


if __name__ == "__main__":
    unittest.main()
