"""The Slurm job array: the submission of the pending inputs, the plan the
array tasks share, and one array task's conversions."""

from __future__ import annotations

import logging
import os
import shlex
import subprocess
import sys
import time
from dataclasses import dataclass
from typing import Any

from .console import Console
from .journal import Journal
from .jsonfile import read_json, write_json
from .local import LocalRunner
from .plan import Batch, WorkItem, up_to_date
from .progress import Progress
from .slurm_queue import max_array_size, wait_for_array
from .status import batch_summary

log = logging.getLogger(__name__)


@dataclass
class ArrayPlan:
    """What the tasks of one array convert (a file in the journal's slurm
    directory): task k converts every ntasks-th item from the k-th on."""
    outdir: str
    kry2nc: str
    ntasks: int
    keep_scratch: bool
    items: list[WorkItem]
    scratch: bool = False

    def share(self, task: int) -> list[WorkItem]:
        return self.items[task::self.ntasks]

    def to_json(self) -> dict[str, Any]:
        return {"outdir": self.outdir, "kry2nc": self.kry2nc, "ntasks": self.ntasks,
                "keep_scratch": self.keep_scratch, "scratch": self.scratch,
                "items": [it.to_json() for it in self.items]}

    @classmethod
    def from_json(cls, data: dict[str, Any]) -> ArrayPlan:
        return cls(outdir=data["outdir"], kry2nc=data["kry2nc"], ntasks=data["ntasks"],
                   keep_scratch=data["keep_scratch"], items=[WorkItem.from_json(it) for it in data["items"]],
                   scratch=data.get("scratch", False))


@dataclass
class ArrayRequest:
    """The command line's wishes for the array and its tasks."""
    partition: str | None = None
    time: str | None = None  # of each task
    mem: str | None = None  # of each task
    cpus_per_task: int | None = None  # conversions at once in a task
    max_running: int | None = None  # tasks at once
    sbatch_args: tuple[str, ...] = ()
    wait: bool = False
    poll: float = 2.0  # seconds between the questions of the wait

    def sbatch_options(self) -> list[str]:
        opts = [f"--{name}={value}" for name, value in (("partition", self.partition), ("time", self.time),
                                                         ("mem", self.mem), ("cpus-per-task", self.cpus_per_task))
                if value]
        return opts + list(self.sbatch_args)


def worker_command(program: str, plan_path: str) -> str:
    """What an array task runs: this tool (the same command, so the same
    package and kry2nc) in its worker mode."""
    return "exec " + shlex.join([sys.executable, program, "--worker", plan_path])


def submit(batch: Batch, request: ArrayRequest, program: str, console: Console) -> int:
    """Submits the pending inputs as one job array, the largest first (dealt
    round-robin: even shares); with --wait, prints the summary at its end.
    Returns the exit status."""
    journal, pending = batch.journal, batch.work.pending
    up_to_date_count = len(batch.work.up_to_date)
    if not pending:
        log.info("nothing to submit")
        s = batch_summary(journal, batch.items, up_to_date_count)
        for line in s.lines:
            console.line(line)
        return 1 if s.failed else 0
    ntasks = min(len(pending), max_array_size())
    pending.sort(key=lambda it: -it.size)
    stamp = time.strftime("%Y%m%d-%H%M%S") + f"-{os.getpid()}"
    plan_path = os.path.join(journal.slurm_dir, f"plan-{stamp}.json")
    write_json(plan_path, ArrayPlan(journal.outdir, batch.kry2nc, ntasks, batch.keep_scratch, pending, batch.scratch).to_json())
    for it in pending:  # before sbatch: a task may start at once and write its own state
        journal.record(it, "queued", plan=os.path.basename(plan_path))
    cmd = ["sbatch", "--parsable",
           f"--array=0-{ntasks - 1}" + (f"%{request.max_running}" if request.max_running else ""),
           "--job-name=kry2nc-batch", f"--output={journal.slurm_dir}/%A_%a.out"]
    cmd += request.sbatch_options()
    cmd += ["--wrap", worker_command(program, plan_path)]
    log.debug("%s", shlex.join(cmd))
    r = subprocess.run(cmd, capture_output=True, text=True)
    if r.returncode != 0:
        log.error("sbatch failed: %s", r.stderr.strip())
        return 1
    job = r.stdout.strip().split(";")[0]
    with open(plan_path[:-len(".json")] + ".jobid", "w") as f:
        f.write(job + "\n")
    log.info("submitted %d inputs as Slurm job array %s (%d tasks); follow with: kry2nc-batch --status %s",
             len(pending), job, ntasks, shlex.quote(journal.outdir))
    if not request.wait:
        return 0
    try:
        wait_for_array(job, request.poll)
    except KeyboardInterrupt:
        console.line("")  # after the terminal's ^C
        log.info("stopped waiting; job array %s goes on", job)
        return 1
    s = batch_summary(journal, batch.items, up_to_date_count)
    for line in s.lines:
        console.line(line)
    return 1 if s.failed or s.not_done else 0


def run_worker(plan_path: str, task: int | None, console: Console) -> int:
    """One array task: converts its share of the plan, but for the inputs
    another batch has converted meanwhile. Returns the exit status."""
    data = read_json(plan_path)
    if data is None:
        log.error("cannot read the plan %s", plan_path)
        return 2
    plan = ArrayPlan.from_json(data)
    if task is None:
        task = int(os.environ["SLURM_ARRAY_TASK_ID"])
    journal = Journal(plan.outdir)
    mine = [it for it in plan.share(task) if not up_to_date(journal.get(it), it, journal.outdir)]
    jobs = int(os.environ.get("SLURM_CPUS_PER_TASK") or 1)
    array = os.environ.get("SLURM_ARRAY_JOB_ID")
    job_id = f"{array}_{task}" if array else None
    progress = Progress(mine, console)
    runner = LocalRunner(journal, plan.kry2nc, jobs, plan.keep_scratch, progress, scratch=plan.scratch, job_id=job_id)
    runner.run(mine)
    progress.close()
    if runner.stop_reason:
        log.warning("task stopped by %s", runner.stop_reason)
    return 1 if runner.results.failed or runner.stop_reason or runner.no_space else 0
