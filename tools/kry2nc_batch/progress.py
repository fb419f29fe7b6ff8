"""Progress of a batch: one status line updated in place on a terminal; one
line per finished conversion otherwise (logs, Slurm output files)."""

from __future__ import annotations

import time
from typing import TYPE_CHECKING

from .console import Console

if TYPE_CHECKING:
    from .journal import Entry
    from .plan import WorkItem


def human_bytes(n: float) -> str:
    if abs(n) < 1000:
        return f"{n:.0f} B"
    for unit in ("KB", "MB", "GB"):
        n /= 1000
        if abs(n) < 1000:
            return f"{n:.1f} {unit}"
    return f"{n / 1000:.1f} TB"


def human_time(s: float) -> str:
    s = int(s)
    return f"{s // 3600}h{s % 3600 // 60:02d}m" if s >= 3600 else f"{s // 60}m{s % 60:02d}s"


class Progress:
    def __init__(self, items: list[WorkItem], console: Console) -> None:
        self.console = console
        self.total, self.total_bytes = len(items), sum(it.size for it in items)
        self.done = self.done_bytes = self.failures = 0
        self.t0 = time.time()

    def finished(self, item: WorkItem, entry: Entry) -> None:
        self.done += 1
        self.done_bytes += item.size
        if entry.status == "failed":
            self.failures += 1
            line = f"FAILED {item.input} (exit {entry.exit_code}): {entry.last_line or ''}"
        else:
            line = f"{entry.status:<6} {item.output} ({entry.duration:.1f} s)"
        if not self.console.tty:
            self.console.line(f"[{self.done}/{self.total}] {line}")
        elif entry.status == "failed":
            self.console.line(line)

    def draw(self, running: int) -> None:
        if not self.console.tty:
            return
        elapsed = max(time.time() - self.t0, 1e-6)
        rate = self.done_bytes / elapsed
        left = f"{human_time((self.total_bytes - self.done_bytes) / rate)} left" if rate > 0 else "time left unknown"
        self.console.status(f"{self.done}/{self.total} files, {human_bytes(self.done_bytes)}"
                            f"/{human_bytes(self.total_bytes)}, {human_bytes(rate)}/s, {left}, "
                            f"{self.failures} failed, {running} running")

    def close(self) -> None:
        self.console.end_status()
