"""The xarray backend "krynd" against cfgrib on the same fields, and against
xarray reading the converted "-CF" file.

    venv/bin/python bench/xarray_bench.py [--rounds N] [--work DIR] [--big] [--only NAME ...]

Run it with the interpreter of a virtual environment that has the package
installed (README: "Opening Krynd files in xarray"); BUILD_DIR (default
build) names the build whose krygen and kry2nc make the inputs. Needs cdo
and Debian's python3-cfgrib (scripts/install-deps.sh --bench).

Inputs (krygen, as bench/throughput.sh makes them):
- grid1: 4 variables x 10 model levels x 6 steps on 1025 x 512, unpacked
  (240 fields, 1007 MB; krygen's grid1 of bench/throughput.sh without its
  zonal and global means);
- grid4: the same at density 4 (16 bits, 252 MB); its GRIB twin is made by
  CDO from the "-CF" file of the same values, 16 bits a value
  (cdo -f grb -b P16, each variable a parameter on numbered levels), for
  cfgrib;
- t63: spectral T63 temperature, vorticity, divergence and LNSP on 10
  levels, 20 steps (-spec_grid=quadratic: 192 x 96);
- big (--big): 10 variables x 50 levels x 62 steps on 513 x 256 at
  density 4 (31000 fields, 8.2 GB).

Every figure is the median over interleaved rounds; each measurement runs
in an interpreter of its own (nothing cached from the one before), which
times only its own step and reports how far the step raised its peak
resident size (the interpreter and its modules not counted).
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

SRC = Path(__file__).resolve().parents[1]
BUILD = (SRC / os.environ.get("BUILD_DIR", "build")).resolve()

PRELUDE = """
import json, resource, time, warnings
warnings.simplefilter("ignore")
import numpy as np, xarray as xr
def rss_mb():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
BASE = rss_mb()
def mark():  # the peak so far (the interpreter, the modules, an open dataset) is not the step's
    global BASE
    BASE = rss_mb()
def report(seconds, **more):
    print(json.dumps(dict(seconds=seconds, rss_mb=rss_mb() - BASE, **more)))
"""

OPEN = {
    "krynd": "xr.open_dataset({path!r}, engine='krynd'{kw})",
    "cfgrib": "xr.open_dataset({path!r}, engine='cfgrib', backend_kwargs=dict(indexpath=''){kw})",
    "netcdf": "xr.open_dataset({path!r}, engine='netcdf4'{kw})",
}

STEPS = {
    # Opening alone, the second time: the first open of a process also
    # loads xarray's plugins and the engine's modules, which a session pays
    # once.
    "open": """
import {module}
{open}.close()
mark()
t = time.perf_counter(); ds = {open}; t = time.perf_counter() - t
report(t, variables=len(ds.data_vars))
""",
    # One map (one step, one level) of an open dataset.
    "map": """
ds = {open}
v = ds[{var!r}] if {var!r} else next(x for x in ds.data_vars.values() if x.ndim >= 3)
index = {{d: 0 for d in v.dims[:-2]}}
mark()
t = time.perf_counter(); m = v.isel(index).values; t = time.perf_counter() - t
report(t, shape=list(m.shape))
""",
    # A whole variable into memory.
    "load": """
ds = {open}
mark()
v = ds[{var!r}] if {var!r} else next(x for x in ds.data_vars.values() if x.ndim >= 3)
t = time.perf_counter(); a = v.values; t = time.perf_counter() - t
report(t, mbytes=a.nbytes / 1e6)
""",
    # The mean of every data variable through dask, on N threads.
    "mean": """
import dask
ds = {open}
mark()
t = time.perf_counter()
with dask.config.set(scheduler="threads", num_workers={threads}):
    m = {{k: float(v.mean().compute()) for k, v in ds.data_vars.items() if v.ndim >= 3}}
t = time.perf_counter() - t
report(t, means=len(m))
""",
}


def run(args, **kw):
    return subprocess.run([str(a) for a in args], check=True, stdout=subprocess.DEVNULL, **kw)


def measure(step, engine, path, var=None, threads=1, kw="", module="kry2nc"):
    code = PRELUDE + STEPS[step].format(open=OPEN[engine].format(path=str(path), kw=kw), var=var,
                                        threads=threads, module=module)
    out = subprocess.run([sys.executable, "-c", code], check=True, capture_output=True, text=True,
                         env=dict(os.environ, OMP_NUM_THREADS="1")).stdout
    return json.loads(out.strip().splitlines()[-1])


def krygen(work, name, *args):
    path = work / f"{name}.kry"
    if not path.exists():
        run([BUILD / "krygen", *args, "-o", path])
    return path


def convert_cf(work, kry, *options):
    """The "-CF" file of `kry`, made in a directory of its own (the scratch
    files go there and are removed)."""
    out = kry.with_suffix(".nc")
    if not out.exists():
        d = Path(tempfile.mkdtemp(dir=work))
        run([BUILD / "kry2nc", "-CF", *options, "-o", out, kry], cwd=d)
        shutil.rmtree(d)
    return out


def grib_of(nc, names, levels):
    """The maps of `names` as 16-bit GRIB, each a parameter of its own on
    `levels` numbered levels (as bench/throughput.sh makes CDO's input)."""
    grb = nc.with_suffix(".grb")
    if not grb.exists():
        zaxis, partab = nc.with_suffix(".zaxis"), nc.with_suffix(".partab")
        zaxis.write_text(f"zaxistype = generic\nsize = {levels}\nlevels = {' '.join(map(str, range(1, levels + 1)))}\n")
        partab.write_text("".join(f"&parameter\n name={n}\n code={k}\n/\n" for k, n in enumerate(names, 1)))
        run(["cdo", "-s", "-f", "grb", "-b", "P16", f"setpartabn,{partab}", f"-setzaxis,{zaxis}",
             "-selname," + ",".join(names), nc, grb], stderr=subprocess.DEVNULL)
    return grb


ENGINES = ("krynd", "cfgrib", "netCDF", "kry2nc")
WANTED = set()


def rounds(n, cases):
    """cases: name -> (callable giving one figure dict); medians over n
    interleaved rounds (the order turns from round to round). Only the
    cases of the engines asked for (--engines; a case's name begins with
    its engine's)."""
    cases = {k: v for k, v in cases.items() if k.split()[0] in WANTED}
    names = list(cases)
    if not names:
        return {}
    got = {k: [] for k in names}
    for r in range(n):
        for k in names[r % len(names):] + names[: r % len(names)]:
            got[k].append(cases[k]())
    return {k: {"seconds": statistics.median(x["seconds"] for x in v),
                "rss_mb": statistics.median(x["rss_mb"] for x in v)} for k, v in got.items()}


def show(title, figures):
    print(f"\n{title}")
    for k, v in figures.items():
        print(f"  {v['seconds'] * 1000:10.1f} ms   peak {v['rss_mb']:7.1f} MB   {k}")


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--rounds", type=int, default=5)
    p.add_argument("--work", default=None, help="directory for the inputs (default: a temporary one)")
    p.add_argument("--big", action="store_true", help="also the 10 GB input")
    p.add_argument("--only", nargs="*", default=None, help="open map load mean spectral big")
    p.add_argument("--engines", nargs="*", default=list(ENGINES), help=" ".join(ENGINES))
    a = p.parse_args()
    WANTED.update(a.engines)
    work = Path(a.work).resolve() if a.work else Path(tempfile.mkdtemp(prefix="kry2nc_xarray_bench."))
    work.mkdir(parents=True, exist_ok=True)
    os.environ["QWELSRC"] = str(SRC / "share")
    only = set(a.only or ["open", "map", "load", "mean", "spectral"] + (["big"] if a.big else []))
    print(f"nproc {os.cpu_count()}, {a.rounds} rounds, work {work}")

    grid = ["-nlat", "512", "-nlev", "10", "-nstep", "6", "-nvar", "4", "-nospec", "-mlev", "-nodiag"]
    g1 = krygen(work, "grid1", *grid, "-pack", "1")
    g4 = krygen(work, "grid4", *grid, "-pack", "4")
    g1nc, g4nc = convert_cf(work, g1), convert_cf(work, g4)
    var = "ST"
    g4grb = grib_of(g4nc, ["ST", "PCP", "PMSL", "SHUM"], 10)
    print(f"grid1 {g1.stat().st_size / 1e6:.0f} MB, grid4 {g4.stat().st_size / 1e6:.0f} MB, "
          f"grid4 as GRIB {g4grb.stat().st_size / 1e6:.0f} MB")

    if "open" in only:
        show("open (240 fields of 1025 x 512)", rounds(a.rounds, {
            "krynd grid4": lambda: measure("open", "krynd", g4),
            "krynd grid1": lambda: measure("open", "krynd", g1),
            "cfgrib grid4 GRIB, indexpath=''": lambda: measure("open", "cfgrib", g4grb, module="cfgrib"),
            "netCDF -CF of grid4": lambda: measure("open", "netcdf", g4nc, module="netCDF4"),
        }))
    if "map" in only:
        show("one map (one step, one level) from an open dataset", rounds(a.rounds, {
            "krynd grid4": lambda: measure("map", "krynd", g4, var),
            "krynd grid1": lambda: measure("map", "krynd", g1, var),
            "cfgrib grid4 GRIB": lambda: measure("map", "cfgrib", g4grb),
            "netCDF -CF of grid1": lambda: measure("map", "netcdf", g1nc, var),
        }))
    if "load" in only:
        show("a whole variable (60 fields) into memory", rounds(a.rounds, {
            "krynd grid1": lambda: measure("load", "krynd", g1, var),
            "netCDF -CF of grid1": lambda: measure("load", "netcdf", g1nc, var),
            "krynd grid4": lambda: measure("load", "krynd", g4, var),
            "cfgrib grid4 GRIB": lambda: measure("load", "cfgrib", g4grb),
        }))
    if "mean" in only:
        chunked = ", chunks={}"
        show("mean of every variable with dask (grid1, chunks of one field)", rounds(a.rounds, {
            "krynd 1 thread": lambda: measure("mean", "krynd", g1, threads=1, kw=chunked),
            "krynd 8 threads": lambda: measure("mean", "krynd", g1, threads=8, kw=chunked),
            "netCDF -CF 1 thread": lambda: measure("mean", "netcdf", g1nc, threads=1, kw=chunked),
            "netCDF -CF 8 threads": lambda: measure("mean", "netcdf", g1nc, threads=8, kw=chunked),
            "cfgrib grid4 GRIB 8 threads": lambda: measure("mean", "cfgrib", g4grb, threads=8, kw=chunked),
        }))
    if "spectral" in only:
        t63 = krygen(work, "t63", "-nlat", "96", "-trunc", "64", "-nlev", "10", "-nstep", "20", "-nvar", "0",
                     "-nodiag")
        fields = 20 * (10 * 3 + 1) + 20 * 10 * 2  # T, VORT, DIV, LNSP and the winds U, V
        d = Path(tempfile.mkdtemp(dir=work))

        def conversion():
            import time
            t = time.perf_counter()
            run([BUILD / "kry2nc", "-CF", "-spec_grid=quadratic", "-o", "t63cf", t63], cwd=d)
            return {"seconds": time.perf_counter() - t, "rss_mb": 0.0}

        def backend():
            code = PRELUDE + f"""
ds = xr.open_dataset({str(t63)!r}, engine='krynd', spec_grid='quadratic')
t = time.perf_counter()
for v in ds.data_vars.values():
    v.values
report(time.perf_counter() - t)
"""
            out = subprocess.run([sys.executable, "-c", code], check=True, capture_output=True, text=True).stdout
            return json.loads(out.strip().splitlines()[-1])

        figures = rounds(a.rounds, {"kry2nc -CF conversion": conversion, "krynd every variable": backend})
        for v in figures.values():
            v["seconds"] /= fields
        show(f"spectral T63 on 192 x 96, per field ({fields} fields)", figures)
        shutil.rmtree(d)
    if "big" in only:
        big = krygen(work, "big", "-nlat", "256", "-nlev", "50", "-nstep", "62", "-nvar", "10", "-nospec", "-mlev",
                     "-pack", "4")
        print(f"big {big.stat().st_size / 1e9:.1f} GB")
        show("open the 10 GB input", rounds(a.rounds, {"krynd big": lambda: measure("open", "krynd", big)}))
    if not a.work:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
