"""kry2nc, the converter the batch runs: where it is, the command lines the
batch gives it, its estimate of the room a conversion needs, and the last
word of its log."""

from __future__ import annotations

import logging
import os
import re
import shutil
import subprocess
from dataclasses import dataclass

from .errors import UsageError

log = logging.getLogger(__name__)

# What kry2nc writes in a conversion's working directory: the output and
# its information text file, under short relative names that stay within
# kry2nc's limit on argument length.
WORK_OUTPUT = "out.nc"
WORK_TEXT = "out.txt"
# What kry2nc may leave there besides its scratch files.
WORK_LEFTOVERS = (WORK_OUTPUT, WORK_OUTPUT + ".incomplete", WORK_TEXT)

def find_kry2nc(given: str | None, program_dir: str) -> str:
    """The kry2nc to run: `given` (--kry2nc), else the one beside the
    kry2nc-batch command in `program_dir`, else build/kry2nc of the source
    tree that holds it, else kry2nc on the PATH."""
    if given:
        path = shutil.which(given) if os.sep not in given else given
        if not path or not os.access(path, os.X_OK):
            raise UsageError(f"--kry2nc {given}: not an executable program")
        return os.path.abspath(path)
    for cand in (os.path.join(program_dir, "kry2nc"), os.path.join(program_dir, "..", "build", "kry2nc")):
        if os.path.isfile(cand) and os.access(cand, os.X_OK):
            return os.path.realpath(cand)
    path = shutil.which("kry2nc")
    if not path:
        raise UsageError("kry2nc not found beside kry2nc-batch, in build/ of its source tree "
                         "or on the PATH: give it with --kry2nc PATH")
    return os.path.abspath(path)

def prepare_options(opts: list[str]) -> list[str]:
    """Checks the options passed through to kry2nc. kry2nc runs in a
    working directory of its own, so a metadata file (-m) is made absolute;
    output names belong to kry2nc-batch, so -o and file names are refused."""
    out: list[str] = []
    i = 0
    while i < len(opts):
        a = opts[i]
        i += 1
        if a.startswith("-") and a[:2] in ("-o", "-m", "-v", "-s") and not a.startswith("-ocn_data"):
            if a[:2] == "-o":
                raise UsageError(f"kry2nc option {a}: kry2nc-batch names the outputs itself")
            value = a[2:].strip()
            if not value and i < len(opts) and not opts[i].startswith("-"):
                value = opts[i].strip()
                i += 1
            if a[:2] == "-m" and value:
                value = os.path.abspath(value)
                if not os.path.isfile(value):
                    raise UsageError(f"kry2nc option -m: no metadata file {value}")
            out += [a[:2], value] if value else [a]
        elif not a.startswith("-") and "=" not in a:
            raise UsageError(f"kry2nc option {a!r}: inputs go before '--', kry2nc options after it")
        else:
            out.append(a)
    return out

def run_options(scratch: bool, threads: int | None) -> list[str]:
    """What the batch tells kry2nc before the user's options (which come
    after and so may set -threads themselves): no scratch files unless the
    specified behaviour is asked for (its working directory is removed
    anyway), and its share of the cores."""
    return ([] if scratch else ["-noscratch"]) + ([f"-threads={threads}"] if threads else [])

def conversion_command(kry2nc: str, options: list[str], input_path: str, scratch: bool = False,
                       threads: int | None = None) -> list[str]:
    """The command line of one conversion, run in its working directory: the
    one place where the batch decides what kry2nc is told beyond the user's
    options."""
    return [kry2nc, *run_options(scratch, threads), *options, "-o", WORK_OUTPUT, input_path]

def threads_per_conversion(jobs: int) -> int:
    """The cores this process may run on (its CPU affinity), shared out
    between `jobs` conversions at once."""
    return max(1, len(os.sched_getaffinity(0)) // max(1, jobs))

@dataclass(frozen=True)
class SpaceNeed:
    """What a conversion writes, as kry2nc estimates it from the labels."""
    scratch: int
    output: int

    @property
    def total(self) -> int:
        return self.scratch + self.output

def space_needed(kry2nc: str, options: list[str], input_path: str, cwd: str, scratch: bool = False) -> SpaceNeed | None:
    """kry2nc's estimate of what converting `input_path` with `options`
    writes (without scratch files: the output alone); None where kry2nc
    cannot make it (an input it cannot open: the conversion then fails with
    the reason)."""
    argv = [kry2nc, "-space_needed", *run_options(scratch, None), *options, input_path]
    try:
        r = subprocess.run(argv, cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True, text=True)
    except OSError as e:
        log.debug("cannot run %s: %s", kry2nc, e.strerror)
        return None
    found = dict(re.findall(r"^(scratch_bytes|output_bytes) (\d+)$", r.stdout, re.M))
    if r.returncode != 0 or len(found) != 2:
        return None
    return SpaceNeed(int(found["scratch_bytes"]), int(found["output_bytes"]))

def last_message(log_path: str) -> str:
    """The last line of a kry2nc log that says something, with the
    termination banner that followed it shortened to "(END pc2uv -2)". The
    closing lines after a banner and the note about a kept incomplete output
    (a temporary name, removed by now) are left out."""
    try:
        with open(log_path, errors="replace") as f:
            lines = [ln.strip() for ln in f.readlines()[-30:]]
    except OSError:
        return "(no log)"
    banner = ""
    for ln in reversed(lines):
        if not ln or "Closing data I/O units" in ln or "the incomplete output is kept" in ln:
            continue
        if "  END  " in ln:
            banner = banner or "(" + " ".join(re.sub(r"[-*]{3,}", " ", ln.lstrip("0")).split()) + ")"
            continue
        return f"{ln} {banner}".strip()
    return banner or "(empty log)"
