"""The command line of kry2nc-batch and the course of a run."""

from __future__ import annotations

import argparse
import logging
import os
import shutil
import sys

from .console import Console, attach
from .converter import find_kry2nc, prepare_options
from .errors import UsageError
from .journal import Journal
from .local import run_local
from .plan import Batch, classify, collect_inputs, plan_outputs
from .slurm import ArrayRequest, run_worker, submit
from .slurm_queue import live_arrays
from .status import outdir_summary

log = logging.getLogger(__name__)

SLURM_ONLY = ("wait", "partition", "time", "mem", "cpus_per_task", "max_running", "sbatch_arg")


def parse_args(argv: list[str]) -> argparse.Namespace:
    if "--" in argv:
        k = argv.index("--")
        argv, kry_opts = argv[:k], argv[k + 1:]
    else:
        kry_opts = []
    p = argparse.ArgumentParser(
        prog="kry2nc-batch",
        usage="kry2nc-batch [options] -O OUTDIR INPUT... [-- KRY2NC_OPTIONS...]\n"
              "       kry2nc-batch --status OUTDIR",
        description="Converts many Krynd files with kry2nc into OUTDIR, mirroring the inputs' paths "
                    "relative to their common directory (in/1990/m01.kry -> OUTDIR/1990/m01.kry.nc). "
                    "An INPUT is a file, a directory (searched recursively for --pattern, hidden files "
                    "skipped) or @LIST (a file with one path a line). A rerun converts only inputs that are "
                    "new or changed. Exit status: 0 all converted, 1 a conversion failed or was not done, "
                    "2 usage error.")
    p.add_argument("inputs", nargs="*", metavar="INPUT")
    p.add_argument("-O", "--outdir", help="output directory (the journal is kept in OUTDIR/.kry2nc-batch)")
    p.add_argument("-j", "--jobs", type=int, default=len(os.sched_getaffinity(0)),
                   help="conversions at once (default: the number of cores)")
    p.add_argument("--pattern", default="*", help="file name pattern for directory searches (default: *)")
    p.add_argument("--retry-failed", action="store_true", help="convert inputs that failed before again")
    p.add_argument("--force", action="store_true", help="convert every input again")
    p.add_argument("--scratch", action="store_true",
                   help="let kry2nc write its scratch files, as it does without -noscratch (default: none)")
    p.add_argument("--keep-scratch", action="store_true",
                   help="keep each conversion's working directory with its scratch files (implies --scratch)")
    p.add_argument("--kry2nc", metavar="PATH", help="the kry2nc program (default: the one beside this script, "
                   "else build/kry2nc of its source tree, else kry2nc on the PATH)")
    p.add_argument("--status", metavar="OUTDIR", help="print the summary of the batch in OUTDIR and exit")
    s = p.add_argument_group("Slurm")
    s.add_argument("--slurm", action="store_true", help="submit the pending inputs as one Slurm job array")
    s.add_argument("--wait", action="store_true", help="wait for the job array to end and print the summary")
    s.add_argument("--partition")
    s.add_argument("--time", help="time limit of each array task")
    s.add_argument("--mem", help="memory of each array task")
    s.add_argument("--cpus-per-task", type=int, help="CPUs of each array task (it converts that many at once)")
    s.add_argument("--max-running", type=int, metavar="M", help="array tasks running at once (--array=0-K%%M)")
    s.add_argument("--sbatch-arg", action="append", default=[], metavar="ARG",
                   help="pass ARG to sbatch (repeatable), e.g. --sbatch-arg=--account=climate")
    s.add_argument("--poll", type=float, default=2.0, help=argparse.SUPPRESS)
    p.add_argument("--worker", metavar="PLAN", help=argparse.SUPPRESS)
    p.add_argument("--task", type=int, help=argparse.SUPPRESS)
    args = p.parse_args(argv)
    args.kry2nc_options = kry_opts
    if args.worker or args.status:
        return args
    if not args.outdir:
        p.error("-O OUTDIR is required")
    if not args.inputs:
        p.error("no INPUT given")
    if args.jobs < 1:
        p.error("-j needs at least 1")
    slurm_only = [o for o in SLURM_ONLY if getattr(args, o)]
    if slurm_only and not args.slurm:
        p.error(f"--{slurm_only[0].replace('_', '-')} needs --slurm")
    return args


def array_request(args: argparse.Namespace) -> ArrayRequest:
    return ArrayRequest(partition=args.partition, time=args.time, mem=args.mem, cpus_per_task=args.cpus_per_task,
                        max_running=args.max_running, sbatch_args=tuple(args.sbatch_arg), wait=args.wait,
                        poll=args.poll)


def show_status(outdir: str, console: Console) -> int:
    journal = Journal(outdir)
    if not os.path.isdir(journal.state_dir):
        log.error("no batch journal in %s", outdir)
        return 2
    s = outdir_summary(journal)
    for line in s.lines:
        console.line(line)
    return 1 if s.failed else 0  # while a batch runs, inputs not done yet are no failure


def main(argv: list[str], program: str) -> int:
    """Runs kry2nc-batch with the arguments `argv`; `program` is the path of
    the kry2nc-batch command, beside which kry2nc and ../share are looked
    for. Returns the exit status."""
    console = Console(sys.stdout, sys.stderr)
    attach(console)
    args = parse_args(argv)
    if args.worker:
        return run_worker(args.worker, args.task, console)
    if args.status:
        return show_status(args.status, console)
    program_dir = os.path.dirname(program)
    try:
        kry2nc = find_kry2nc(args.kry2nc, program_dir)
        options = prepare_options(args.kry2nc_options)
        if args.slurm and not shutil.which("sbatch"):
            raise UsageError("--slurm: sbatch not found on the PATH")
        os.makedirs(args.outdir, exist_ok=True)
        journal = Journal(args.outdir)
        items = plan_outputs(collect_inputs(args.inputs, args.pattern, args.outdir), journal.outdir)
        if not items:
            raise UsageError("no input files found")
        journal.create()
        lock = journal.lock()  # held until the run ends
        live = live_arrays(journal.submitted_arrays())
        if live:
            raise UsageError(f"Slurm job {', '.join(live)} still converts into {journal.outdir}: "
                             f"wait for it to end (or scancel it) first")
    except UsageError as e:
        log.error("%s", e)
        return 2
    except OSError as e:
        log.error("%s: %s", e.filename or "", e.strerror)
        return 2
    with lock:
        work = classify(items, journal, options, args.force, args.retry_failed)
        if "QWELSRC" not in os.environ:  # the units database of a source tree or an installation
            share = os.path.join(program_dir, "..", "share")
            if os.path.isdir(os.path.join(share, "kry2nc_dir")):
                os.environ["QWELSRC"] = os.path.realpath(share)
        batch = Batch(journal, items, work, kry2nc, args.keep_scratch, args.scratch or args.keep_scratch)
        if args.slurm:
            return submit(batch, array_request(args), program, console)
        return run_local(batch, args.jobs, console)
