"""Conversions at once on this machine: the local batch, and the share of
every Slurm array task."""

from __future__ import annotations

import glob
import logging
import os
import shlex
import shutil
import signal
import socket
import subprocess
import tempfile
import time
from dataclasses import dataclass, field
from types import FrameType
from typing import Any

from .console import Console
from .converter import (WORK_LEFTOVERS, WORK_OUTPUT, WORK_TEXT, SpaceNeed, conversion_command, last_message,
                        threads_per_conversion,
                        space_needed)
from .journal import Journal, Status
from .plan import Batch, WorkItem
from .processes import die_with_parent, process_identity
from .progress import Progress, human_bytes
from .status import batch_summary

log = logging.getLogger(__name__)

TMP_SUFFIX = ".kry2nc-work"  # per-conversion directories beside the outputs
# How kry2nc ends when an interrupt stops it: by the signal itself.
INTERRUPTS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)


@dataclass
class Conversion:
    """A conversion that runs: its kry2nc process and working directory."""
    item: WorkItem
    proc: subprocess.Popen[Any] | None
    tmp: str  # the working directory: scratch files and the unfinished output
    started: float
    device: int  # of the working directory's file system
    need: int  # bytes it writes, as kry2nc estimated them (0: no estimate)
    stopped: bool = False  # by the batch, on an interrupt

    def still_to_write(self) -> int:
        """What is left to write of the estimate: the working directory
        holds the scratch files and the output."""
        used = 0
        try:
            with os.scandir(self.tmp) as files:
                for f in files:
                    try:
                        used += f.stat(follow_symlinks=False).st_blocks * 512
                    except OSError:
                        pass  # removed meanwhile
        except OSError:
            return 0
        return max(0, self.need - used)


@dataclass
class Results:
    done: list[WorkItem] = field(default_factory=list)
    failed: list[WorkItem] = field(default_factory=list)
    interrupted: list[WorkItem] = field(default_factory=list)  # stopped, or never started after a stop

    def add(self, status: Status, item: WorkItem) -> None:
        getattr(self, status).append(item)


class LocalRunner:
    """Runs conversions, at most `jobs` at once, and records each in the
    journal. SIGINT and SIGTERM stop the running conversions and remove their
    temporary files; a second SIGINT ends at once (the next run removes what
    is left)."""

    def __init__(self, journal: Journal, kry2nc: str, jobs: int, keep_scratch: bool, progress: Progress,
                 scratch: bool = False,
                 job_id: str | None = None) -> None:
        self.journal, self.kry2nc, self.jobs = journal, kry2nc, jobs
        self.keep_scratch, self.progress, self.job_id = keep_scratch, progress, job_id
        self.scratch = scratch or keep_scratch
        self.threads = threads_per_conversion(jobs)
        self.running: dict[int, Conversion] = {}  # by pid
        self.stop_reason: str | None = None  # the signal's name
        self.no_space: str | None = None  # why no further conversion starts
        self.needs: dict[str, SpaceNeed | None] = {}  # by input; None where kry2nc cannot say
        self.waiting: str | None = None  # the input last told to wait for room
        self.results = Results()
        self.identity = process_identity(os.getpid())

    def on_signal(self, signum: int, _frame: FrameType | None) -> None:
        if self.stop_reason and signum == signal.SIGINT:
            for c in self.running.values():
                self.kill(c, signal.SIGKILL)
            os._exit(1)
        self.stop_reason = self.stop_reason or signal.Signals(signum).name
        for c in self.running.values():
            self.stop(c)

    def stop(self, c: Conversion) -> None:
        c.stopped = True
        self.kill(c, signal.SIGTERM)

    @staticmethod
    def kill(c: Conversion, sig: int) -> None:
        try:
            os.killpg(c.proc.pid, sig)  # type: ignore[union-attr]  # only conversions that run are signalled
        except OSError:
            pass

    def run(self, items: list[WorkItem]) -> bool:
        """Converts `items` in their order; False where some never started
        (an interrupt, or no room)."""
        old = {s: signal.signal(s, self.on_signal) for s in (signal.SIGINT, signal.SIGTERM)}
        try:
            queue = list(items)
            queue.reverse()  # pop() from the end takes them in order
            while True:
                while queue and len(self.running) < self.jobs and not self.stop_reason and not self.no_space:
                    if not self.has_room(queue[-1]) or self.stop_reason:
                        break  # waits for a running conversion to end, or starts nothing more
                    self.start(queue.pop())
                self.progress.draw(len(self.running))
                if not self.running:
                    break
                pid, status = os.wait()
                c = self.running.pop(pid, None)
                if c:
                    self.finish(c, os.waitstatus_to_exitcode(status))
            for it in reversed(queue):  # never started
                if self.stop_reason:
                    self.results.interrupted.append(it)
            return not queue
        finally:
            for s, h in old.items():
                signal.signal(s, h)

    def has_room(self, it: WorkItem) -> bool:
        """Whether the output's file system has room for the conversion of
        `it` (its scratch files and output, as kry2nc estimates them) beside
        what the running conversions there have still to write. When it has
        not and none runs, no further conversion starts (no_space)."""
        out_dir = os.path.dirname(os.path.join(self.journal.outdir, it.output))
        os.makedirs(out_dir, exist_ok=True)
        if it.input not in self.needs:
            self.needs[it.input] = space_needed(self.kry2nc, it.options, it.input, self.journal.dir, self.scratch)
        need = self.needs[it.input]
        if need is None:
            return True  # kry2nc will say in its log what keeps it from estimating
        st = os.statvfs(out_dir)
        free = st.f_bavail * st.f_frsize
        device = os.stat(out_dir).st_dev
        held = sum(c.still_to_write() for c in self.running.values() if c.device == device)
        if free >= need.total + held:
            return True
        needs = f"it needs {human_bytes(need.total)} ({human_bytes(need.scratch)} of scratch files, " \
                f"{human_bytes(need.output)} of output)"
        if self.running:
            if self.waiting != it.input:
                self.waiting = it.input
                log.info("%s waits for a running conversion to end: %s, %s is free on the file system of %s "
                         "and %s of it is kept for the conversions running",
                         it.input, needs, human_bytes(free), out_dir, human_bytes(held))
            return False
        self.no_space = (f"cannot start {it.input}: {needs} and only {human_bytes(free)} is free on the file "
                         f"system of {out_dir}; no further conversion started")
        log.warning("%s", self.no_space)
        return False

    def start(self, it: WorkItem) -> None:
        outdir = self.journal.outdir
        out_dir = os.path.dirname(os.path.join(outdir, it.output))
        name = os.path.basename(it.output)
        log_path = os.path.join(outdir, it.log)
        started = time.time()
        try:
            # Leftovers of a conversion of this input that was killed outright.
            for stale in glob.glob(os.path.join(glob.escape(out_dir), f".{glob.escape(name)}.*{TMP_SUFFIX}")):
                shutil.rmtree(stale, ignore_errors=True)
            tmp = tempfile.mkdtemp(prefix=f".{name}.", suffix=TMP_SUFFIX, dir=out_dir)
            os.makedirs(os.path.dirname(log_path), exist_ok=True)
        except OSError as e:
            entry = self.journal.record(it, "failed", exit_code=None, duration=0, started=started,
                                        host=socket.gethostname(), job=self.job_id,
                                        last_line=f"kry2nc-batch: {e.filename}: {e.strerror}")
            self.results.failed.append(it)
            self.progress.finished(it, entry)
            return
        # kry2nc writes its output and text file next to its scratch files.
        argv = conversion_command(self.kry2nc, it.options, it.input, self.scratch, self.threads)
        log.debug("in %s: %s", tmp, shlex.join(argv))
        self.journal.record(it, "running", host=socket.gethostname(), pid=os.getpid(),
                            pid_identity=self.identity, job=self.job_id, started=started)
        with open(log_path, "w") as logf:
            try:
                proc: subprocess.Popen[Any] | None = subprocess.Popen(
                    argv, cwd=tmp, stdin=subprocess.DEVNULL, stdout=logf, stderr=subprocess.STDOUT,
                    start_new_session=True, preexec_fn=die_with_parent(os.getpid()))
            except OSError as e:
                logf.write(f"kry2nc-batch: cannot run {self.kry2nc}: {e.strerror}\n")
                proc = None
        need = self.needs.get(it.input)
        c = Conversion(it, proc, tmp, started, os.stat(tmp).st_dev, need.total if need else 0)
        if proc is None:
            self.finish(c, 127)
            return
        self.running[proc.pid] = c
        if self.stop_reason:  # the signal came while it was being started
            self.stop(c)

    def finish(self, c: Conversion, code: int) -> None:
        it, tmp = c.item, c.tmp
        outdir = self.journal.outdir
        duration = round(time.time() - c.started, 3)
        if c.proc:
            c.proc.returncode = code  # reaped by os.wait(), not by Popen
        note = None
        # A conversion that ended with status 0 is done, whatever the batch
        # is doing meanwhile (it may have ended just before an interrupt,
        # and be reaped after it). One that the interrupt stopped, by the
        # batch's hand or by a signal sent to it directly (Slurm signals
        # every process of a job), is left for the next run.
        status: Status
        if code == 0:
            status = "failed"
            try:
                if not os.path.exists(os.path.join(tmp, WORK_OUTPUT)):  # kry2nc stops with 0 after some messages
                    note = "kry2nc-batch: kry2nc ended with status 0 but wrote no output"
                else:
                    os.replace(os.path.join(tmp, WORK_OUTPUT), os.path.join(outdir, it.output))
                    if os.path.exists(os.path.join(tmp, WORK_TEXT)):  # not with -notxt
                        os.replace(os.path.join(tmp, WORK_TEXT), os.path.join(outdir, it.text))
                    status = "done"
            except OSError as e:
                note = f"kry2nc-batch: cannot give the output its name {it.output}: {e.strerror}"
            if note:
                with open(os.path.join(outdir, it.log), "a") as logf:
                    logf.write(note + "\n")
        elif c.stopped or -code in INTERRUPTS:
            status = "interrupted"
        else:
            status = "failed"
        if status == "interrupted" or not self.keep_scratch:
            shutil.rmtree(tmp, ignore_errors=True)
        else:
            for leftover in WORK_LEFTOVERS:
                try:
                    os.remove(os.path.join(tmp, leftover))
                except OSError:
                    pass
        fields: dict[str, Any] = dict(exit_code=code, duration=duration, host=socket.gethostname(),
                                      started=c.started, job=self.job_id, finished=time.time())
        if status == "failed":
            fields["last_line"] = note or last_message(os.path.join(outdir, it.log))
        if self.keep_scratch and status != "interrupted":
            fields["scratch"] = os.path.relpath(tmp, outdir)
        entry = self.journal.record(it, status, **fields)
        self.results.add(status, it)
        self.progress.finished(it, entry)


def run_local(batch: Batch, jobs: int, console: Console) -> int:
    """The local batch: converts the pending inputs, the largest first (the
    last to end are short), and prints the summary. Returns the exit status."""
    pending = batch.work.pending
    for it in pending:
        batch.journal.record(it, "queued")
    pending.sort(key=lambda it: -it.size)
    progress = Progress(pending, console)
    runner = LocalRunner(batch.journal, batch.kry2nc, jobs, batch.keep_scratch, progress, scratch=batch.scratch)
    runner.run(pending)
    progress.close()
    if runner.stop_reason:
        log.warning("stopped by %s; %d inputs left for the next run", runner.stop_reason,
                    len(runner.results.interrupted))
    s = batch_summary(batch.journal, batch.items, len(batch.work.up_to_date))
    for line in s.lines:
        console.line(line)
    return 1 if s.failed or s.not_done or runner.no_space or runner.stop_reason else 0
