"""The status view: the summary of a batch from its journal, with every
conversion whose batch has gone told apart from one that still runs."""

from __future__ import annotations

import dataclasses
import functools
import socket
import time
from dataclasses import dataclass

from .journal import Entry, Journal
from .plan import WorkItem
from .processes import process_alive
from .progress import human_time
from .slurm_queue import live_array_tasks


def settle(journal: Journal, entries: list[Entry | None]) -> list[Entry | None]:
    """The entries with every "running" conversion whose batch (a local
    batch, or the array task) has ended turned "interrupted", as the next
    run takes it: a batch killed outright leaves them "running"."""
    running = [e for e in entries if e and e.status == "running"]
    if not running:
        return entries
    tasks = live_array_tasks({e.job.split("_")[0] for e in running if e.job})
    here = socket.gethostname()
    locked = functools.cache(journal.locked)

    def alive(e: Entry) -> bool:
        if e.job and tasks is not None:
            return e.job in tasks
        if e.host == here and isinstance(e.pid, int):
            return process_alive(e.pid, e.pid_identity)
        if not e.job:  # a local batch on another host holds the lock while it runs
            return locked() is not False
        return True  # cannot tell from here

    return [dataclasses.replace(e, status="interrupted", batch_gone=True)
            if e and e.status == "running" and not alive(e) else e for e in entries]


def batch_of(e: Entry) -> str:
    return f"job {e.job} on {e.host}" if e.job else f"batch on {e.host} pid {e.pid}"


@dataclass
class Summary:
    lines: list[str]
    failed: int
    not_done: int  # queued, running or interrupted


def summary(entries: list[Entry | None], up_to_date: int = 0) -> Summary:
    """The summary of journal entries (None: an input without one), the
    first `up_to_date` of the done ones found up to date by this run."""
    by: dict[str, list[Entry]] = {}
    for e in entries:
        if e:
            by.setdefault(e.status, []).append(e)
    done = len(by.get("done", []))
    failed = by.get("failed", [])
    running = by.get("running", [])
    not_done = len(by.get("queued", [])) + len(by.get("interrupted", []))
    parts = [f"{done - up_to_date} converted" if up_to_date else f"{done} converted"]
    if up_to_date:
        parts.append(f"{up_to_date} skipped as up to date")
    parts.append(f"{len(failed)} failed")
    if running:
        parts.append(f"{len(running)} running")
    if not_done:
        parts.append(f"{not_done} not done")
    lines = [f"kry2nc-batch: {len(entries)} inputs: " + ", ".join(parts)]
    for e in sorted(failed, key=lambda e: e.input):
        lines.append(f"  failed: {e.input} (exit {e.exit_code}): {e.last_line or ''}")
    for e in sorted(running, key=lambda e: e.input):
        lines.append(f"  running: {e.input} ({batch_of(e)}, {human_time(time.time() - (e.started or 0))})")
    for e in sorted((e for e in by.get("interrupted", []) if e.batch_gone), key=lambda e: e.input):
        lines.append(f"  interrupted: {e.input} ({batch_of(e)} has ended)")
    if not_done and not running:
        lines.append("  run the same command again to convert the inputs not done")
    return Summary(lines, len(failed), not_done + len(running))


def batch_summary(journal: Journal, items: list[WorkItem], up_to_date: int) -> Summary:
    """The summary of the inputs of this run, at its end."""
    return summary(settle(journal, [journal.get(it) for it in items]), up_to_date)


def outdir_summary(journal: Journal) -> Summary:
    """The summary of every input the journal of OUTDIR knows (--status)."""
    return summary(settle(journal, list(journal.entries())))
