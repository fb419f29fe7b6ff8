"""Questions to the Slurm controller: which array tasks and arrays are still
queued or running, when an array has ended, how large an array may be."""

from __future__ import annotations

import os
import pwd
import shutil
import subprocess
import time


def live_array_tasks(arrays: set[str]) -> set[str] | None:
    """The tasks ("123_4") of the job arrays `arrays` ("123") that are still
    queued or running; None where squeue cannot say."""
    if not arrays:
        return set()
    if not shutil.which("squeue"):
        return None
    r = subprocess.run(["squeue", "-h", "-r", "-j", ",".join(sorted(arrays)), "-o", "%i"],
                       capture_output=True, text=True)
    if r.returncode != 0:
        # The controller forgets ended jobs: asked only about those, squeue
        # refuses their ids.
        return set() if "Invalid job id" in r.stderr else None
    return set(r.stdout.split())


def live_arrays(arrays: set[str]) -> list[str]:
    """Those of the job arrays `arrays` that are still queued or running
    (this user's: another user's array cannot write into this OUTDIR)."""
    if not arrays or not shutil.which("squeue"):
        return []
    user = pwd.getpwuid(os.getuid()).pw_name
    r = subprocess.run(["squeue", "-h", "-u", user, "-o", "%F"], capture_output=True, text=True)
    return sorted(arrays & set(r.stdout.split())) if r.returncode == 0 else []


def wait_for_array(job: str, poll: float) -> None:
    """Returns when the job array `job` has left the queue, or when the
    controller stayed unreachable for 30 polls (the wait ends, not the
    array)."""
    errors = 0
    while errors < 30:
        r = subprocess.run(["squeue", "-h", "-j", job, "-o", "%T"], capture_output=True, text=True)
        if r.returncode == 0 and not r.stdout.strip() or "Invalid job id" in r.stderr:
            return
        errors = errors + 1 if r.returncode else 0
        time.sleep(poll)


def max_array_size() -> int:
    """The most tasks an array may have here (the cluster's MaxArraySize
    allows task ids below it)."""
    r = subprocess.run(["scontrol", "show", "config"], capture_output=True, text=True)
    for line in r.stdout.splitlines():
        if line.startswith("MaxArraySize"):
            try:
                return max(1, int(line.split("=")[1]) - 1)
            except ValueError:
                break
    return 1000
