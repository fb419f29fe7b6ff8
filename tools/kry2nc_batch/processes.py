"""Processes of this host: whether the one that wrote a journal entry still
runs, and conversions that end with the batch that started them."""

from __future__ import annotations

import ctypes
import os
import signal
from typing import Callable


def die_with_parent(parent: int) -> Callable[[], None]:
    """Returns what runs in the child before kry2nc starts: a batch killed
    outright (SIGKILL, out of memory) takes its conversions with it instead
    of leaving them writing into directories that the next run removes.
    `parent` is the batch's process id: a batch killed between the fork and
    the request has no death left to signal, so the child then ends itself."""
    def arm() -> None:
        try:
            ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG
        except (OSError, AttributeError):
            return
        if os.getppid() != parent:
            os._exit(128 + signal.SIGKILL)
    return arm


def process_identity(pid: int) -> str | None:
    """What tells a live process apart from a later one that got the same
    pid: the boot and the process's start time. None for a process that has
    ended (a zombie included) or where /proc cannot say."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            stat = f.read()
        with open("/proc/sys/kernel/random/boot_id") as f:
            boot = f.read().strip()
    except OSError:
        return None
    fields = stat[stat.rindex(")") + 2:].split()  # the command name may hold blanks and parentheses
    if fields[0] in ("Z", "X"):
        return None
    return f"{boot}:{fields[19]}"


def process_alive(pid: int, identity: str | None) -> bool:
    """Whether the process that wrote `identity` for `pid` still runs on
    this host. An entry of a tool without identities has only the pid."""
    if identity:
        return process_identity(pid) == identity
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        pass  # someone else's process
    return process_identity(pid) is not None or not os.path.isdir("/proc")
