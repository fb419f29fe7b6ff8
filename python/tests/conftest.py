"""Inputs of every kind the converter meets, written by krygen, and their
"-CF" conversions by the real kry2nc, made once for the whole session.

Environment: KRY2NC (default build/kry2nc), KRYGEN (default: beside it).
"""

import os
import shutil
import subprocess
from dataclasses import dataclass, field
from pathlib import Path
from typing import Dict, List, Optional

import pytest

HERE = Path(__file__).resolve().parent
SRC = HERE.parents[1]
KRY2NC = Path(os.environ.get("KRY2NC", SRC / "build" / "kry2nc")).resolve()
KRYGEN = Path(os.environ.get("KRYGEN", KRY2NC.parent / "krygen")).resolve()
SAMPLE = SRC / "data" / "sample.kry"


@dataclass
class Case:
    """An input: krygen's options (None: the bundled sample), the
    converter's options besides "-CF", and the backend's keywords for the
    same."""

    krygen: Optional[List[str]]
    convert: List[str] = field(default_factory=list)
    keywords: Dict = field(default_factory=dict)
    damaged: bool = False


CASES = {
    "sample": Case(None),
    "gridded": Case(["-nospec", "-nodiag"]),
    "hybrid_ps": Case(["-nospec", "-ps"]),
    "hybrid_no_surface_pressure": Case(["-nospec"]),
    "pressure_levels": Case(["-plev", "-uniform", "-norepeat", "-nodiag"], ["-gu", "-gr", "-pressure_levs"],
                            {"options": ["-gu", "-gr"], "level_codes": "pressure"}),
    "spectral_winds": Case(["-nodiag", "-nvar", "0"]),
    "spectral_quadratic_grid": Case(["-nodiag", "-nvar", "0", "-trunc", "22"], ["-spec_grid=quadratic"],
                                    {"spec_grid": "quadratic"}),
    "pl": Case([], ["-pl"], {"pressure_levels": True}),
    "ocean": Case(["-ocean"], ["-ocn_data"], {"ocean": True}),
    "ocean_with_land": Case(["-ocean", "-land"], ["-ocn_data"], {"ocean": True}),
    "zonal_and_global_means": Case(["-nospec", "-screen", "-nvar", "1"]),
    "monthly": Case(["-labels", "YYYYMM"], ["-time_labels=YYYYMM"], {"time_labels": "YYYYMM"}),
    "damaged": Case(["-nospec", "-ps"], damaged=True),
}


@dataclass
class Converted:
    kry: Path   # the input, by an absolute path (the name the file records)
    nc: Path    # its "-CF" conversion
    log: str
    status: int


def run(args, cwd, check=True):
    r = subprocess.run([str(a) for a in args], cwd=cwd, capture_output=True, text=True, stdin=subprocess.DEVNULL)
    if check and r.returncode != 0:
        raise AssertionError(f"{' '.join(map(str, args))} failed ({r.returncode}):\n{r.stdout}{r.stderr}")
    return r


def krygen(args, out):
    run([KRYGEN, *args, "-o", out], cwd=out.parent)
    return out


def convert(kry, args, work, name="cf", allow=(0,)):
    """`kry` converted with "-CF" and `args` in `work` (its scratch files
    stay there), into work/name.nc."""
    r = run([KRY2NC, "-CF", *args, "-o", name, kry], cwd=work, check=False)
    if r.returncode not in allow or not (work / f"{name}.nc").exists():
        raise AssertionError(f"kry2nc -CF {' '.join(args)} {kry} failed ({r.returncode}):\n{r.stdout}{r.stderr}")
    return Converted(kry, work / f"{name}.nc", r.stdout, r.returncode)


def cut_inside_last_field(whole, cut):
    """The bytes of `whole` up to somewhere inside the data record of a
    field past the middle of the file."""
    data = whole.read_bytes()
    cut.write_bytes(data[: len(data) * 2 // 3])
    return cut


@pytest.fixture(scope="session", autouse=True)
def environment():
    for exe in (KRY2NC, KRYGEN):
        if not os.access(exe, os.X_OK):
            pytest.exit(f"{exe} not found: build first (scripts/build.sh) or set KRY2NC/KRYGEN", returncode=2)
    os.environ["QWELSRC"] = str(SRC / "share")


@pytest.fixture(scope="session")
def workdir(tmp_path_factory):
    return tmp_path_factory.mktemp("kry2nc-python")


@pytest.fixture(scope="session")
def converted(workdir):
    """Every case of CASES, converted: name -> Converted."""
    done = {}
    for name, case in CASES.items():
        work = workdir / name
        work.mkdir()
        kry = work / "in.kry"
        if case.krygen is None:
            shutil.copyfile(SAMPLE, kry)
        else:
            krygen(case.krygen, kry)
        if case.damaged:
            kry = cut_inside_last_field(kry, work / "cut.kry")
        done[name] = convert(kry, case.convert, work, allow=(3,) if case.damaged else (0,))
    return done
