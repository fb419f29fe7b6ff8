#!/usr/bin/python3
"""A small CF conventions checker for kry2nc's "-CF" output.

    cf_check.py FILE.nc [--default DEFAULT.nc] [--standard-names TSV]

Checks what the CF output promises: the global attributes, units that
UDUNITS-2 reads and that match the canonical units of each standard name,
coordinate variables that say which axis they are, bounds that are contiguous
and enclose their points, formula_terms that name variables of the right
shapes (on the bounds of hybrid levels too, whose pressures must enclose the
levels'), cell_methods, coordinates and fill values. With --default (the same
input converted without "-CF") the data of every variable must equal the
default output's, less the repeated longitude column and one-level axes.

Prints one line per problem and exits 1 when there is any. Needs
python3-netcdf4 and the udunits2 tool (udunits-bin).
"""
import argparse
import functools
import math
import os
import re
import subprocess
import sys

import netCDF4
import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
CALENDARS = {"standard", "gregorian", "proleptic_gregorian", "noleap", "365_day", "all_leap", "366_day",
             "360_day", "julian", "none"}
# Variables of the forecast projects' own layout that are text by design.
PROJECT_TEXT_VARIABLES = {"institution", "experiment_id", "source"}
CELL_METHODS = {"point", "sum", "maximum", "maximum_absolute_value", "median", "mid_range", "minimum",
                "minimum_absolute_value", "mean", "mean_absolute_value", "mean_of_upper_decile", "mode",
                "range", "root_mean_square", "standard_deviation", "sum_of_squares", "variance"}


@functools.lru_cache(maxsize=None)
def udunits(have, want=""):
    """(parses, convertible): whether `have` is a unit and converts to `want`."""
    r = subprocess.run(["udunits2", "-H", have, "-W", want], capture_output=True, text=True,
                       stdin=subprocess.DEVNULL)
    if r.returncode != 0 or "Don't recognize" in r.stderr:
        return False, False
    return True, want == "" or "not convertible" not in r.stderr


def load_standard_names(path):
    names = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            name, units = line.rstrip("\n").split("\t")
            names[name] = units
    return names


class Checker:
    def __init__(self, path, standard_names):
        self.path = path
        self.ds = netCDF4.Dataset(path)
        self.ds.set_auto_mask(False)
        self.names = standard_names
        self.problems = []

    def fail(self, what):
        self.problems.append(f"{os.path.basename(self.path)}: {what}")

    def att(self, var, name, default=None):
        return var.getncattr(name) if name in var.ncattrs() else default

    # ---------------------------------------------------------------- parts

    def check_globals(self):
        ds = self.ds
        if self.att(ds, "Conventions") != "CF-1.11":
            self.fail(f"Conventions is {self.att(ds, 'Conventions')!r}, not 'CF-1.11'")
        history = self.att(ds, "history", "")
        if not re.match(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ: kry2nc ", history):
            self.fail(f"history does not begin with the ISO 8601 time and the command: {history!r}")

    def coordinate_variables(self):
        return {n: v for n, v in self.ds.variables.items() if v.dimensions == (n,)}

    def bounds_variables(self):
        return {self.att(v, "bounds") for v in self.ds.variables.values() if self.att(v, "bounds")}

    def auxiliary_variables(self):
        aux = set()
        for v in self.ds.variables.values():
            aux.update(self.att(v, "coordinates", "").split())
            terms = self.att(v, "formula_terms", "")
            aux.update(re.findall(r"\w+:\s*(\w+)", terms))
        return aux

    def check_units(self):
        for name, v in self.ds.variables.items():
            units = self.att(v, "units")
            if units is None:
                continue
            parses, _ = udunits(units)
            if not parses:
                self.fail(f"{name}: units {units!r} do not parse with UDUNITS-2")
                continue
            std = self.att(v, "standard_name")
            if std is None:
                continue
            if std not in self.names:
                self.fail(f"{name}: standard_name {std!r} is not in the standard name table")
                continue
            canonical = self.names[std]
            if " since " in units:
                ok = udunits(units.split(" since ")[0], canonical)[1]
            else:
                ok = udunits(units, canonical)[1]
            if not ok:
                self.fail(f"{name}: units {units!r} do not convert to {canonical!r}, the units of {std}")

    def check_data_variables(self):
        coords = self.coordinate_variables()
        skip = set(coords) | self.bounds_variables() | self.auxiliary_variables()
        for name, v in self.ds.variables.items():
            if v.dtype == "S1" or v.dtype == str:
                if name not in PROJECT_TEXT_VARIABLES:
                    self.fail(f"{name}: a text variable (text records belong in global attributes)")
                continue
            if name in skip:
                continue
            if self.att(v, "units") is None:
                self.fail(f"{name}: no units")
            for dim in v.dimensions:
                if dim in coords or dim in ("nv",) or dim.startswith("ndata") or dim == "ensemble":
                    continue
                self.fail(f"{name}: dimension {dim} has no coordinate variable")
            fill = self.att(v, "_FillValue")
            if fill is not None and np.asarray(fill).dtype != v.dtype:
                self.fail(f"{name}: _FillValue of type {np.asarray(fill).dtype}, variable of {v.dtype}")
            for aux in self.att(v, "coordinates", "").split():
                if aux not in self.ds.variables:
                    self.fail(f"{name}: coordinates names {aux}, which does not exist")
                elif not set(self.ds[aux].dimensions) <= set(v.dimensions):
                    self.fail(f"{name}: auxiliary coordinate {aux} has dimensions beyond the variable's")
            self.check_cell_methods(name, v)

    def check_cell_methods(self, name, v):
        text = self.att(v, "cell_methods")
        if text is None:
            return
        parts = re.findall(r"([\w ]+?):\s*(\w+)", text)
        if not parts:
            self.fail(f"{name}: cell_methods {text!r} is not 'name: method'")
        for names, method in parts:
            if method not in CELL_METHODS:
                self.fail(f"{name}: cell_methods uses unknown method {method!r}")
            for n in names.split():
                if n not in v.dimensions and n != "area" and n not in self.names:
                    self.fail(f"{name}: cell_methods names {n!r}, neither a dimension nor a standard name")

    def check_axes(self):
        for name, v in self.coordinate_variables().items():
            values = np.asarray(v[:], dtype=float)
            axis = self.att(v, "axis")
            std = self.att(v, "standard_name")
            if values.size > 1:
                d = np.diff(values)
                if not (np.all(d > 0) or np.all(d < 0)):
                    self.fail(f"{name}: values are not strictly monotonic")
            if std == "latitude" and (axis != "Y" or self.att(v, "units") != "degrees_north"):
                self.fail(f"{name}: latitude without axis Y or units degrees_north")
            if std == "longitude" and (axis != "X" or self.att(v, "units") != "degrees_east"):
                self.fail(f"{name}: longitude without axis X or units degrees_east")
            if std == "latitude" and np.any(np.abs(values) > 90):
                self.fail(f"{name}: latitudes beyond the poles")
            if axis == "Z":
                if self.att(v, "positive") not in ("up", "down"):
                    self.fail(f"{name}: level axis without positive up or down")
                if std is None:
                    self.fail(f"{name}: level axis without standard_name")
            if axis == "T" and " since " in self.att(v, "units", ""):
                if self.att(v, "calendar") not in CALENDARS or std != "time":
                    self.fail(f"{name}: time axis without calendar or standard_name time")

    def check_bounds(self):
        for name, v in self.ds.variables.items():
            bname = self.att(v, "bounds")
            if bname is None:
                continue
            if bname not in self.ds.variables:
                self.fail(f"{name}: bounds variable {bname} does not exist")
                continue
            b = self.ds[bname]
            if b.dimensions[:-1] != v.dimensions or len(b.shape) != len(v.shape) + 1 or b.shape[-1] != 2:
                self.fail(f"{bname}: shape {b.shape} does not bound {name} of shape {v.shape}")
                continue
            for a in ("units", "calendar"):
                if a in b.ncattrs() and self.att(b, a) != self.att(v, a):
                    self.fail(f"{bname}: {a} differ from those of {name}")
            values = np.atleast_1d(np.asarray(v[:], dtype=float))
            bb = np.asarray(b[:], dtype=float).reshape(-1, 2)
            if values.size == 0:
                continue
            lo, hi = np.minimum(bb[:, 0], bb[:, 1]), np.maximum(bb[:, 0], bb[:, 1])
            tol = 1e-9 * max(1.0, float(np.max(np.abs(bb))))
            if np.any(values < lo - tol) or np.any(values > hi + tol):
                self.fail(f"{bname}: bounds do not enclose the values of {name}")
            if np.any(hi - lo <= 0):
                self.fail(f"{bname}: empty cells")
            if len(values) > 1 and np.any(np.abs(bb[1:, 0] - bb[:-1, 1]) > tol):
                self.fail(f"{bname}: cells are not contiguous")
            if self.att(v, "standard_name") == "latitude" and np.any(np.abs(bb) > 90 + tol):
                self.fail(f"{bname}: latitude bounds beyond the poles")

    def check_formula_terms(self):
        for name, z in self.coordinate_variables().items():
            terms = self.att(z, "formula_terms")
            std = self.att(z, "standard_name")
            if std != "atmosphere_hybrid_sigma_pressure_coordinate":
                continue
            if terms is None:
                if not self.att(z, "comment"):
                    self.fail(f"{name}: hybrid levels without formula_terms and without a comment saying why")
                continue
            t = dict(re.findall(r"(\w+):\s*(\w+)", terms))
            if set(t) != {"ap", "b", "ps"}:
                self.fail(f"{name}: formula_terms {terms!r} are not ap, b and ps")
                continue
            missing = [t[k] for k in t if t[k] not in self.ds.variables]
            if missing:
                self.fail(f"{name}: formula_terms name missing variables {missing}")
                continue
            ap, b, ps = self.ds[t["ap"]], self.ds[t["b"]], self.ds[t["ps"]]
            if ap.dimensions != (name,) or b.dimensions != (name,):
                self.fail(f"{name}: ap and b are not on the level dimension")
            if not udunits(self.att(ap, "units", ""), "Pa")[1] or not udunits(self.att(ps, "units", ""), "Pa")[1]:
                self.fail(f"{name}: ap and ps are not pressures")
            if self.att(b, "units", "1") != "1":
                self.fail(f"{name}: b is not dimensionless")
            bounds = self.att(z, "bounds")
            cells = self.bounds_terms(name, z, t) if bounds else None
            for vname, v in self.ds.variables.items():
                if name not in v.dimensions or vname == name or vname in (t["ap"], t["b"]):
                    continue
                if bounds and vname in (bounds, *(cells or {}).values()):
                    continue
                rest = tuple(d for d in v.dimensions if d != name)
                if rest != ps.dimensions:
                    self.fail(f"{name}: {vname}{v.dimensions} does not match ps{ps.dimensions}")
            p = np.asarray(ap[:], dtype=float)[None, :] + np.asarray(b[:], dtype=float)[None, :] * \
                np.asarray(ps[:], dtype=float).reshape(-1)[:, None]
            if not np.all(np.isfinite(p)) or np.any(p <= 0):
                self.fail(f"{name}: pressures from formula_terms are not all positive")
            # Level values and pressures run the same way: the pressure grows
            # downwards, and so do the values of a level axis with positive down.
            z = np.asarray(z[:], dtype=float)
            if z.size > 1:
                sign = 1 if self.att(self.ds[name], "positive") == "down" else -1
                if not np.all(sign * np.sign(np.diff(p, axis=1)) == np.sign(np.diff(z))[None, :]):
                    self.fail(f"{name}: pressures from formula_terms do not follow the levels' order")
            if cells:
                # The cells' pressures: contiguous, each enclosing its level's.
                pa = np.asarray(self.ds[cells["ap"]][:], dtype=float)
                pb = np.asarray(self.ds[cells["b"]][:], dtype=float)
                psv = np.asarray(ps[:], dtype=float).reshape(-1)[:, None, None]
                edges = pa[None] + pb[None] * psv
                lo, hi = edges.min(axis=2), edges.max(axis=2)
                tol = 1e-6 * float(np.max(np.abs(edges)))
                if np.any(p < lo - tol) or np.any(p > hi + tol):
                    self.fail(f"{name}: the pressures of the bounds do not enclose the levels' pressures")
                if z.size > 1 and np.any(np.abs(edges[:, 1:, 0] - edges[:, :-1, 1]) > tol):
                    self.fail(f"{name}: the pressures of the bounds are not contiguous")

    def bounds_terms(self, name, z, terms):
        """The formula terms of the bounds of a parametric coordinate, which CF
        asks for: the same terms, ap and b as bounds of their own."""
        bname = self.att(z, "bounds")
        if bname not in self.ds.variables:
            return None
        bterms = self.att(self.ds[bname], "formula_terms")
        if bterms is None:
            self.fail(f"{bname}: bounds of {name}, which has formula_terms, without formula_terms")
            return None
        t = dict(re.findall(r"(\w+):\s*(\w+)", bterms))
        if set(t) != set(terms) or t["ps"] != terms["ps"]:
            self.fail(f"{bname}: formula_terms {bterms!r} are not those of {name}")
            return None
        for k in ("ap", "b"):
            if t[k] not in self.ds.variables:
                self.fail(f"{bname}: formula_terms name missing variable {t[k]}")
                return None
            if self.ds[t[k]].dimensions != self.ds[bname].dimensions:
                self.fail(f"{bname}: {t[k]} is not shaped like the bounds")
                return None
        return t

    def check_against_default(self, default_path):
        dflt = netCDF4.Dataset(default_path)
        dflt.set_auto_mask(False)
        for name, v in self.ds.variables.items():
            if name not in dflt.variables or v.dtype.kind not in "fi" or name in self.coordinate_variables():
                continue
            d = dflt[name]
            if d.dtype.kind not in "fi":
                continue
            a, e = np.asarray(v[:]), np.asarray(d[:])
            # Axes of one level are gone, and so is a repeated last longitude.
            e = e.reshape([n for dim, n in zip(d.dimensions, d.shape) if not (n == 1 and dim not in v.dimensions)])
            if e.ndim == a.ndim and e.shape[:-1] == a.shape[:-1] and e.shape[-1] == a.shape[-1] + 1:
                e = e[..., :-1]
            if e.shape != a.shape:
                self.fail(f"{name}: shape {a.shape}, default output {e.shape}")
            elif not np.array_equal(a, e):
                self.fail(f"{name}: data differ from the default output")
        dflt.close()

    def run(self, default_path=None):
        self.check_globals()
        self.check_units()
        self.check_data_variables()
        self.check_axes()
        self.check_bounds()
        self.check_formula_terms()
        if default_path:
            self.check_against_default(default_path)
        self.ds.close()
        return self.problems


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("file")
    ap.add_argument("--default", help="the same input converted without -CF")
    ap.add_argument("--standard-names", default=os.environ.get("KRY2NC_CF_STANDARD_NAMES",
                                                                os.path.join(HERE, "standard-names.tsv")))
    args = ap.parse_args(argv)
    problems = Checker(args.file, load_standard_names(args.standard_names)).run(args.default)
    for p in problems:
        print(p)
    if not problems:
        print(f"{args.file}: CF checks passed")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
