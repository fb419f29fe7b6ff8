"""End-to-end tests of tools/kry2nc-batch (the package tools/kry2nc_batch).

Inputs are Krynd files written by krygen, converted by the real kry2nc; the
outputs are compared byte for byte with single kry2nc runs (the "history"
attribute, which holds the time of the run, neutralised). The Slurm tests run
a one-node cluster of their own (slurm_cluster.sh).

Run alone from the top of the source tree after a build:
    /usr/bin/python3 -m unittest discover -s tests/batch -v
Environment: KRY2NC (default build/kry2nc; the tests of the installed command
install the build it lies in), KRYGEN (default: beside KRY2NC).
"""

import json
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from pathlib import Path

SRC = Path(__file__).resolve().parents[2]
TOOL = SRC / "tools" / "kry2nc-batch"
PACKAGE = SRC / "tools" / "kry2nc_batch"
sys.path.insert(0, str(PACKAGE.parent))  # the package beside its command, as the command finds it
from kry2nc_batch import jsonfile, plan, processes, slurm  # noqa: E402
from kry2nc_batch.journal import Journal  # noqa: E402
KRY2NC = Path(os.environ.get("KRY2NC", SRC / "build" / "kry2nc")).resolve()
KRYGEN = Path(os.environ.get("KRYGEN", KRY2NC.parent / "krygen")).resolve()
BUILD = KRY2NC.parent  # what cmake --install installs
# An input of the forecast modes, whose dates kry2nc converts with the units
# database.
DATED = ("-plev", "-labels", "YYYYMMDD", "-nodiag")
CLUSTER = Path(__file__).resolve().parent / "slurm_cluster.sh"
HISTORY = re.compile(rb"created: \d{4}-\d\d-\d\d \d\d:\d\d:\d\d")

# Journal fields that describe the run (times, host, process, Slurm job)
# rather than the conversion.
RUN_FIELDS = {"duration", "started", "finished", "host", "pid", "job", "plan"}


def setUpModule():
    for exe in (KRY2NC, KRYGEN):
        if not os.access(exe, os.X_OK):
            raise RuntimeError(f"{exe} not found: build first (scripts/build.sh) or set KRY2NC/KRYGEN")
    os.environ["QWELSRC"] = str(SRC / "share")


def krygen(path, *args):
    path.parent.mkdir(parents=True, exist_ok=True)
    subprocess.run([KRYGEN, *args, "-o", path], check=True, stdout=subprocess.DEVNULL)


def neutral(data):
    return HISTORY.sub(b"created: (time of the run)", data)


def temp_dirs(outdir):
    """Per-conversion working directories left anywhere under OUTDIR."""
    return sorted(str(p) for p in Path(outdir).rglob("*.kry2nc-work"))


def journal(outdir):
    """The journal as {output name: entry without the run's own fields}."""
    entries = {}
    for f in (Path(outdir) / ".kry2nc-batch" / "state").glob("*.json"):
        e = json.loads(f.read_text())
        entries[e["output"]] = {k: v for k, v in e.items() if k not in RUN_FIELDS}
    return entries


def statuses(outdir):
    return {name: e["status"] for name, e in journal(outdir).items()}


def finished_lines(out):
    """The per-conversion progress lines ("[3/5] done ...")."""
    return [ln for ln in out.splitlines() if re.match(r"\[\d+/\d+\] ", ln)]


def terminal_lines(raw):
    """The lines a terminal shows after `raw`: of each line, what follows its
    last return and erase ("\\r\\033[K", the status line drawn again)."""
    lines = raw.replace("\r\n", "\n").split("\n")
    if lines[-1] == "":
        lines.pop()
    return [ln.rsplit("\r\033[K", 1)[-1] for ln in lines]


def installed_env():
    """An environment that names neither kry2nc nor the units database."""
    env = {k: v for k, v in os.environ.items() if k != "QWELSRC"}
    env["PATH"] = os.defpath
    return env


class BatchTest(unittest.TestCase):
    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory(prefix="kry2nc-batch-test.")
        self.tmp = Path(self._tmp.name)
        self.addCleanup(self._tmp.cleanup)

    def batch(self, *args, cwd=None, timeout=300):
        # KRY2NC_BATCH_SCRATCH=1 runs every batch with the specified scratch files.
        scratch = ["--scratch"] if os.environ.get("KRY2NC_BATCH_SCRATCH") == "1" else []
        return subprocess.run([sys.executable, TOOL, "--kry2nc", KRY2NC, *scratch, *map(str, args)],
                              cwd=cwd or self.tmp, capture_output=True, text=True, timeout=timeout)

    def single(self, inp, *options):
        """kry2nc alone on one input, as a user would run it: (nc bytes, txt bytes)."""
        work = Path(tempfile.mkdtemp(dir=self.tmp, prefix="single."))
        r = subprocess.run([KRY2NC, *options, "-o", "single.nc", inp], cwd=work, capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stdout)
        result = (work / "single.nc").read_bytes(), (work / "single.txt").read_bytes()
        shutil.rmtree(work)
        return result

    def install(self):
        """The tool installed as the README's Slurm recipe installs it: cmake
        --install of the build, here into a prefix of the test's own."""
        prefix = self.tmp / "sw"
        r = subprocess.run(["cmake", "--install", BUILD, "--prefix", prefix], capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        installed = prefix / "share" / "kry2nc" / "python" / "kry2nc_batch"
        self.assertEqual(sorted(p.name for p in installed.iterdir()), sorted(p.name for p in PACKAGE.glob("*.py")))
        return prefix

    def assertSameAsSingle(self, outdir, out_name, inp, *options):
        nc, txt = self.single(inp, *options)
        out = Path(outdir) / out_name
        self.assertEqual(neutral(out.read_bytes()), neutral(nc), f"{out} differs from a single run")
        self.assertEqual(out.with_suffix(".txt").read_bytes(), txt, f"text file of {out}")

    def make_mixed(self, root):
        """Three good inputs, a truncated one, an empty one and a text file
        kry2nc refuses, plus hidden files that the directory search skips.
        Returns {output name: (input, expected status)}."""
        krygen(root / "1990" / "m01.kry")
        krygen(root / "1990" / "m02.kry", "-seed", "2", "-nstep", "2")
        krygen(root / "1991" / "m01.kry", "-seed", "3", "-nvar", "6", "-nlev", "3")
        whole = (root / "1990" / "m01.kry").read_bytes()
        (root / "1991" / "bad").mkdir()
        # Ends inside a record, past the first vorticity field and before its divergence.
        (root / "1991" / "bad" / "cut.kry").write_bytes(whole[: len(whole) * 2 // 5])
        (root / "1991" / "empty.kry").write_bytes(b"")
        (root / "1991" / "notes.kry").write_text("not a Krynd file\n")
        (root / ".hidden.kry").write_bytes(whole)
        (root / ".cache").mkdir()
        (root / ".cache" / "m09.kry").write_bytes(whole)
        return {
            "1990/m01.kry.nc": (root / "1990" / "m01.kry", "done"),
            "1990/m02.kry.nc": (root / "1990" / "m02.kry", "done"),
            "1991/m01.kry.nc": (root / "1991" / "m01.kry", "done"),
            "1991/bad/cut.kry.nc": (root / "1991" / "bad" / "cut.kry", "failed"),
            "1991/empty.kry.nc": (root / "1991" / "empty.kry", "failed"),
            "1991/notes.kry.nc": (root / "1991" / "notes.kry", "failed"),
        }


class LocalBatch(BatchTest):
    def test_kry2nc_runs_without_scratch_files_on_its_share_of_the_cores(self):
        # A kry2nc that records its arguments: -noscratch unless --scratch
        # (or --keep-scratch), in the estimate too, and the cores shared
        # between the conversions at once; the user's options come after.
        krygen(self.tmp / "in" / "a.kry", "-nstep", "1")
        seen = self.tmp / "argv.txt"
        fake = self.tmp / "fake-kry2nc"
        fake.write_text(f"#!/bin/sh\necho \"$*\" >>{seen}\nexec {KRY2NC} \"$@\"\n")
        fake.chmod(0o755)
        cores = len(os.sched_getaffinity(0))
        for k, (flags, scratch) in enumerate((([], False), (["--scratch"], True), (["--keep-scratch"], True))):
            with self.subTest(flags=flags):
                seen.write_text("")
                out = self.tmp / f"out{k}"
                r = subprocess.run([sys.executable, TOOL, "--kry2nc", fake, *flags, "-j", "2", "-O", out, "in",
                                    "--", "-nouv"], cwd=self.tmp, capture_output=True, text=True, timeout=300)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                estimate, conversion = seen.read_text().splitlines()
                self.assertTrue(estimate.startswith("-space_needed "), estimate)
                self.assertEqual("-noscratch" in estimate.split(), not scratch, estimate)
                words = conversion.split()
                self.assertEqual(words[:3] if not scratch else words[:2],
                                 (["-noscratch"] if not scratch else []) + [f"-threads={max(1, cores // 2)}", "-nouv"])
                self.assertEqual(statuses(out), {"a.kry.nc": "done"})
                self.assertSameAsSingle(out, "a.kry.nc", self.tmp / "in" / "a.kry", "-nouv")

    def test_mixed_batch_then_reruns(self):
        inputs = self.make_mixed(self.tmp / "in")
        out = self.tmp / "out"
        r = self.batch("-j", 2, "-O", out, "in")
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)

        self.assertEqual(statuses(out), {name: st for name, (_, st) in inputs.items()})
        failed_lines = [ln for ln in r.stdout.splitlines() if ln.strip().startswith("failed:")]
        for name, (inp, st) in inputs.items():
            if st == "done":
                self.assertSameAsSingle(out, name, inp)
            else:
                self.assertFalse((out / name).exists(), name)
                self.assertFalse((out / name).with_suffix(".txt").exists(), name)
                self.assertEqual(sum(str(inp) in ln for ln in failed_lines), 1, f"{inp} in {failed_lines}")
            log = out / ".kry2nc-batch" / "logs" / (name + ".log")
            self.assertIn(f"processing {inp}", log.read_text())
        self.assertIn("3 converted, 3 failed", r.stdout)
        # Each failure with the last word of its log: here the refusal.
        self.assertTrue(any("notes.kry contains no convertable records" in ln for ln in failed_lines), failed_lines)
        entries = journal(out)
        for name, e in entries.items():
            inp = inputs[name][0]
            self.assertEqual((e["input"], e["size"], e["options"]), (str(inp), inp.stat().st_size, []))
            self.assertEqual(e["exit_code"] == 0, e["status"] == "done", e)
        self.assertEqual(temp_dirs(out), [])
        self.assertFalse(list((self.tmp / "in").rglob("KRY2NC_*")))
        self.assertFalse(list(out.rglob("*.incomplete")))

        # Rerun: nothing converted, the same failures, exit 1.
        before = {p: p.stat().st_mtime_ns for p in out.rglob("*") if p.is_file() and p.name != "lock"}
        r = self.batch("-O", out, "in")
        self.assertEqual(r.returncode, 1, r.stdout)
        self.assertEqual(finished_lines(r.stdout), [])
        self.assertIn("0 converted, 3 skipped as up to date, 3 failed", r.stdout)
        self.assertEqual({p: p.stat().st_mtime_ns for p in before}, before)

        # --status tells the same from the journal alone.
        s = self.batch("--status", out)
        self.assertEqual(s.returncode, 1, s.stdout + s.stderr)
        self.assertIn("6 inputs: 3 converted, 3 failed", s.stdout)
        self.assertEqual(sorted(ln for ln in s.stdout.splitlines() if "failed:" in ln), sorted(failed_lines))

        # --retry-failed runs exactly the failures again.
        r = self.batch("-O", out, "in", "--retry-failed")
        self.assertEqual(r.returncode, 1, r.stdout)
        self.assertEqual(sorted(ln.split()[2] for ln in finished_lines(r.stdout)),
                         sorted(str(inp) for inp, st in inputs.values() if st == "failed"))

        # A repaired input counts as changed; the other failures stay alone.
        shutil.copy(self.tmp / "in" / "1990" / "m01.kry", self.tmp / "in" / "1991" / "bad" / "cut.kry")
        r = self.batch("-O", out, "in")
        self.assertEqual(r.returncode, 1, r.stdout)
        self.assertEqual([ln.split()[2] for ln in finished_lines(r.stdout)], ["1991/bad/cut.kry.nc"])
        self.assertSameAsSingle(out, "1991/bad/cut.kry.nc", self.tmp / "in" / "1991" / "bad" / "cut.kry")

        # With the two bad ones gone, the batch is complete.
        for name in ("empty.kry", "notes.kry"):
            (self.tmp / "in" / "1991" / name).unlink()
        r = self.batch("-O", out, "in")
        self.assertEqual(r.returncode, 0, r.stdout)
        self.assertIn("4 inputs: 0 converted, 4 skipped as up to date, 0 failed", r.stdout)

    def test_output_names_mirror_the_inputs(self):
        root = self.tmp / "in"
        for rel in ("1990/m01.kry", "1990/m02.kry", "1991/deep/m01.kry", "top.kry"):
            krygen(root / rel, "-nstep", "1")
        (root / "1990" / "README").write_text("notes\n")
        (self.tmp / "list").write_text(f"{root}/1990/m01.kry\n\nin/1991/deep/m01.kry\n")
        all_kry = {"1990/m01.kry.nc", "1990/m02.kry.nc", "1991/deep/m01.kry.nc", "top.kry.nc"}
        cases = [
            (["in", "--pattern", "*.kry"], all_kry),
            (["in", "in/1990", "--pattern", "*.kry"], all_kry),  # overlapping arguments: each file once
            (["in/1990", "in/1991", "--pattern", "*.kry"], {"1990/m01.kry.nc", "1990/m02.kry.nc",
                                                            "1991/deep/m01.kry.nc"}),
            (["in/1990"], {"m01.kry.nc", "m02.kry.nc", "README.nc"}),  # default pattern: every file
            (["@list"], {"1990/m01.kry.nc", "1991/deep/m01.kry.nc"}),
            (["in/top.kry"], {"top.kry.nc"}),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                out = self.tmp / "out"
                shutil.rmtree(out, ignore_errors=True)
                r = self.batch("-O", out, *args)
                converted = {str(p.relative_to(out)) for p in out.rglob("*.nc")}
                self.assertEqual(set(journal(out)), expected, r.stdout + r.stderr)
                self.assertEqual(converted, expected - {"README.nc"})
        # An OUTDIR inside the input tree is not searched for inputs.
        r = self.batch("-O", "in/out", "in")
        self.assertEqual(r.returncode, 1, r.stdout)  # README fails
        r = self.batch("-O", "in/out", "in")
        self.assertEqual(set(journal(root / "out")), all_kry | {"1990/README.nc"})

    def test_names_that_would_meet_are_refused_before_any_conversion(self):
        cases = [
            ("output file where a directory is needed", ["a.kry", "a.kry.nc/b.kry"], "a.kry.nc"),
            ("text file where a directory is needed", ["a.kry", "a.kry.txt/b.kry"], "a.kry.txt"),
        ]
        for what, files, clash in cases:
            with self.subTest(what):
                root = self.tmp / what.replace(" ", "_")
                for f in files:
                    krygen(root / "in" / f, "-nstep", "1")
                r = self.batch("-O", root / "out", root / "in")
                self.assertEqual(r.returncode, 2, r.stdout + r.stderr)
                self.assertIn(clash, r.stderr)
                for f in files:
                    self.assertIn(str(root / "in" / f), r.stderr)
                self.assertEqual([p for p in (root / "out").rglob("*") if p.is_file() and p.name != "lock"], [])

    def test_kry2nc_options_pass_through(self):
        root = self.tmp / "in"
        krygen(root / "a.kry", "-nstep", "2")
        krygen(root / "b.kry", "-seed", "5", "-nstep", "2")
        (self.tmp / "meta.txt").write_text("char comment: converted by the batch test\n")
        r = self.batch("-O", "out", "in", "--", "-nocd", "-m", "meta.txt")  # a path relative to here
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        for name in ("a.kry", "b.kry"):
            self.assertSameAsSingle(self.tmp / "out", name + ".nc", root / name, "-nocd", "-m", self.tmp / "meta.txt")
        self.assertIn(b"converted by the batch test", (self.tmp / "out" / "a.kry.nc").read_bytes())
        # Other options make other outputs: everything is converted again.
        r = self.batch("-O", "out", "in")
        self.assertEqual(len(finished_lines(r.stdout)), 2, r.stdout)
        self.assertSameAsSingle(self.tmp / "out", "a.kry.nc", root / "a.kry")
        # kry2nc ending with status 0 without an output (its help) converted nothing.
        r = self.batch("-O", "out-help", "in/a.kry", "--", "-h")
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        self.assertEqual(journal(self.tmp / "out-help")["a.kry.nc"]["last_line"],
                         "kry2nc-batch: kry2nc ended with status 0 but wrote no output")
        # kry2nc-batch names the outputs: -o and file names are refused.
        for bad in (["-o", "x.nc"], ["-ox.nc"], ["c.kry"]):
            with self.subTest(bad=bad):
                r = self.batch("-O", "out2", "in", "--", *bad)
                self.assertEqual(r.returncode, 2, r.stdout + r.stderr)
                self.assertFalse((self.tmp / "out2" / ".kry2nc-batch" / "state").exists())

    def test_installed_command_finds_its_package_kry2nc_and_units_database(self):
        # Started through a link from elsewhere, with neither kry2nc nor the
        # units database given, on an input of a forecast mode that needs both.
        prefix = self.install()
        link = self.tmp / "bin" / "kry2nc-batch"
        link.parent.mkdir()
        link.symlink_to(prefix / "bin" / "kry2nc-batch")
        krygen(self.tmp / "in" / "d.kry", *DATED)
        r = subprocess.run([link, "-O", "out", "in", "--", "-IceHFP"], cwd=self.tmp, env=installed_env(),
                           capture_output=True, text=True, timeout=300)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertSameAsSingle(self.tmp / "out", "d.kry.nc", self.tmp / "in" / "d.kry", "-IceHFP")

    def test_an_array_task_converts_what_a_local_run_would(self):
        # One freshness rule for every run: of a plan as a submission makes
        # it, a task leaves alone the input still up to date and converts the
        # one whose output has gone and the one changed since.
        root, out = self.tmp / "in", self.tmp / "out"
        for i, name in enumerate(("a.kry", "b.kry", "c.kry")):
            krygen(root / name, "-seed", str(i + 1), "-nstep", "1")
        r = self.batch("-O", out, "in")
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        (out / "b.kry.nc").unlink()
        krygen(root / "c.kry", "-seed", "9", "-nstep", "2")
        outputs = Journal(out)
        items = plan.plan_outputs(plan.collect_inputs([str(root)], "*", str(out)), outputs.outdir)
        work = plan.classify(items, outputs, [], force=True, retry_failed=False)
        array = slurm.ArrayPlan(outputs.outdir, str(KRY2NC), 1, False, work.pending)
        jsonfile.write_json(str(self.tmp / "plan.json"), array.to_json())
        r = self.batch("--worker", self.tmp / "plan.json", "--task", 0)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertEqual([ln.split()[2] for ln in finished_lines(r.stdout)], ["b.kry.nc", "c.kry.nc"])
        for name in ("b.kry", "c.kry"):
            self.assertSameAsSingle(out, name + ".nc", root / name)
        r = self.batch("-O", out, "in")
        self.assertIn("3 inputs: 0 converted, 3 skipped as up to date, 0 failed", r.stdout)

    def test_on_a_terminal_one_status_line_and_lines_that_stay(self):
        # The status line is redrawn in place; a failure, a notice and the
        # summary each stand on a line of their own, also where no
        # conversion has ended (a kry2nc that wants more room than any disk).
        root = self.tmp / "in"
        krygen(root / "a.kry", "-nstep", "1")
        (root / "notes.kry").write_text("not a Krynd file\n")
        greedy = self.tmp / "greedy-kry2nc"
        greedy.write_text("#!/bin/sh\n[ \"$1\" = -space_needed ] || exec false\n"
                          "echo scratch_bytes 1000000000000000000; echo output_bytes 1\n")
        greedy.chmod(0o755)
        status = r"\d/\d files, [0-9.]+ [KM]?B/[0-9.]+ [KM]?B, [0-9.]+ [KM]?B/s, .+, \d failed, 0 running"
        cases = [
            ("a failure", ["in"], [
                rf"FAILED {re.escape(str(root / 'notes.kry'))} \(exit 1\): "
                r".*notes.kry contains no convertable records.*",
                status,
                r"kry2nc-batch: 2 inputs: 1 converted, 1 failed",
                r"  failed: .*"]),
            ("no room", ["in/a.kry", "--kry2nc", greedy], [
                rf"kry2nc-batch: cannot start {re.escape(str(root / 'a.kry'))}: it needs .* no further conversion "
                r"started",
                status,
                r"kry2nc-batch: 1 inputs: 0 converted, 0 failed, 1 not done",
                r"  run the same command again to convert the inputs not done"]),
        ]
        for what, args, expected in cases:
            with self.subTest(what):
                code, raw = self.on_terminal("-j", 1, "-O", "out-" + what.replace(" ", "-"), *args)
                self.assertEqual(code, 1, raw)
                self.assertIn("\r\033[K0/", raw)
                lines = terminal_lines(raw)
                self.assertEqual(len(lines), len(expected), lines)
                for line, pattern in zip(lines, expected):
                    self.assertRegex(line, "^" + pattern + "$")

    def on_terminal(self, *args):
        """Runs the batch with a pseudo-terminal as its standard output and
        error: (exit status, what it wrote there)."""
        master, slave = os.openpty()
        try:
            p = subprocess.Popen([sys.executable, TOOL, "--kry2nc", KRY2NC, *map(str, args)], cwd=self.tmp,
                                 stdin=subprocess.DEVNULL, stdout=slave, stderr=slave)
        finally:
            os.close(slave)
        chunks = []

        def read():
            while True:
                try:
                    data = os.read(master, 65536)
                except OSError:  # EIO: every writer has closed it
                    return
                if not data:
                    return
                chunks.append(data)

        reader = threading.Thread(target=read)
        reader.start()
        try:
            p.wait(timeout=300)
            reader.join(timeout=60)
        finally:
            os.close(master)
        return p.returncode, b"".join(chunks).decode()

    def test_a_conversion_started_as_the_batch_dies_ends_itself(self):
        # The batch is killed between the fork and the child's request to die
        # with it: the child finds another parent and ends before kry2nc runs.
        for parent, code in ((os.getpid(), 0), (os.getpid() + 1_000_000, 128 + signal.SIGKILL)):
            with self.subTest(parent=parent):
                p = subprocess.run(["true"], preexec_fn=processes.die_with_parent(parent))
                self.assertEqual(p.returncode, code)

    def test_stopped_midway_resumes_with_the_remainder(self):
        # Largest inputs run first: with -j 1 the first big one is done and
        # the second running when the signal comes; the small ones wait.
        root = self.tmp / "in"
        krygen(root / "big1.kry", "-nlat", "64", "-trunc", "32", "-nlev", "30", "-nvar", "12", "-nstep", "20")
        krygen(root / "big2.kry", "-nlat", "64", "-trunc", "32", "-nlev", "30", "-nvar", "12", "-nstep", "15")
        for i in range(3):
            krygen(root / f"small{i}.kry", "-seed", str(i + 1), "-nstep", "1")
        for sig in (signal.SIGTERM, signal.SIGKILL):
            with self.subTest(signal=sig.name):
                out = self.tmp / f"out-{sig.name}"
                p = subprocess.Popen([sys.executable, TOOL, "--kry2nc", KRY2NC, "-j", "1", "-O", out, "in"],
                                     cwd=self.tmp, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
                deadline = time.time() + 120
                while statuses(out).get("big2.kry.nc") != "running":
                    self.assertLess(time.time(), deadline, "big2.kry never started")
                    self.assertIsNone(p.poll(), "the batch ended before it was stopped")
                    time.sleep(0.005)
                if sig == signal.SIGKILL:
                    self.assertBatchStatusAfterKill(p, out, root / "big2.kry")
                else:
                    p.send_signal(sig)
                p.communicate(timeout=60)
                self.assertNotEqual(p.returncode, 0)
                self.assertNotIn("running", self.batch("--status", out).stdout)
                left = statuses(out)
                self.assertEqual(left["big1.kry.nc"], "done")
                self.assertEqual({n for n, s in left.items() if s != "done"},
                                 {"big2.kry.nc", "small0.kry.nc", "small1.kry.nc", "small2.kry.nc"}, left)
                self.assertEqual(sorted(p.relative_to(out).as_posix() for p in out.glob("*.nc")), ["big1.kry.nc"])
                self.assertFalse(list(out.rglob("*.incomplete")))
                if sig == signal.SIGTERM:  # cleaned up at once; after SIGKILL by the next run
                    self.assertEqual(temp_dirs(out), [])
                    self.assertEqual(left["big2.kry.nc"], "interrupted")
                r = self.batch("-j", 1, "-O", out, "in")
                self.assertEqual(r.returncode, 0, r.stdout)
                self.assertEqual(sorted(ln.split()[2] for ln in finished_lines(r.stdout)),
                                 ["big2.kry.nc", "small0.kry.nc", "small1.kry.nc", "small2.kry.nc"])
                self.assertEqual(temp_dirs(out), [])
                self.assertSameAsSingle(out, "big2.kry.nc", root / "big2.kry")

    def assertBatchStatusAfterKill(self, p, out, running_input):
        """`--status` on a batch converting `running_input`: "running" while
        the batch lives (held by SIGSTOP, so that the conversion cannot end
        meanwhile), "interrupted" as soon as SIGKILL has ended it (not yet
        reaped), from this host by its process and as from another host by
        its lock."""
        state = next(f for f in (out / ".kry2nc-batch" / "state").glob("*.json")
                     if json.loads(f.read_text())["input"] == str(running_input))
        entry = json.loads(state.read_text())

        def status(host):
            state.write_text(json.dumps(dict(entry, host=host)))
            return self.batch("--status", out).stdout

        p.send_signal(signal.SIGSTOP)
        for host in (entry["host"], "elsewhere.invalid"):
            text = status(host)
            self.assertIn(f"running: {running_input} (batch on {host} pid {p.pid},", text)
            self.assertRegex(text, r"inputs: 1 converted, 0 failed, 1 running, 3 not done\n")
        p.send_signal(signal.SIGKILL)
        os.waitid(os.P_PID, p.pid, os.WEXITED | os.WNOWAIT)
        for host in ("elsewhere.invalid", entry["host"]):
            text = status(host)
            self.assertNotIn("running", text)
            self.assertIn(f"interrupted: {running_input} (batch on {host} pid {p.pid} has ended)", text)
            self.assertIn("1 converted, 0 failed, 4 not done", text)
            self.assertIn("run the same command again", text)

    def test_interrupts_at_random_moments_lose_nothing(self):
        # 20 batches, each stopped by SIGTERM or SIGINT sent to the batch
        # alone or to its process group (as a terminal's Ctrl-C is) at a
        # moment drawn from the time an uninterrupted batch takes. Every
        # other batch is held with SIGSTOP from before the signal to after
        # it, as a busy machine may hold it: conversions end meanwhile, and
        # the signal finds them ended with status 0 and not yet reaped.
        root = self.tmp / "in"
        names = [f"m{i}.kry" for i in range(6)]
        for i, name in enumerate(names):
            krygen(root / name, "-seed", str(i + 1), "-nlat", "48", "-trunc", "24", "-nlev", "20", "-nvar", "8",
                   "-nstep", str(3 + 2 * i))
        single = {name + ".nc": self.single(root / name) for name in names}
        t0 = time.monotonic()
        r = self.batch("-j", 3, "-O", "whole", "in")
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        whole = time.monotonic() - t0
        rng = random.Random(25)
        seen = {}
        for k in range(20):
            sig, group, hold = (signal.SIGTERM, signal.SIGINT)[k % 2], k // 2 % 2 == 1, k // 4 % 2 == 1
            moment = rng.uniform(0, whole)
            with self.subTest(batch=k, signal=sig.name, group=group, hold=hold, moment=round(moment, 3)):
                out = self.tmp / f"out{k}"
                p = subprocess.Popen([sys.executable, TOOL, "--kry2nc", KRY2NC, "-j", "3", "-O", out, "in"],
                                     cwd=self.tmp, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                     start_new_session=group)
                time.sleep(moment)
                if hold:
                    p.send_signal(signal.SIGSTOP)
                    time.sleep(rng.uniform(0.2, 0.6) * whole)
                if group:
                    os.killpg(p.pid, sig)
                else:
                    p.send_signal(sig)
                if hold:
                    p.send_signal(signal.SIGCONT)
                log = p.communicate(timeout=120)[0]
                left = statuses(out) if (out / ".kry2nc-batch" / "state").is_dir() else {}
                self.assertNotIn("failed", left.values(), log)
                self.assertNotIn("running", self.batch("--status", out).stdout if left else "")
                for name, (nc, txt) in single.items():
                    if left.get(name) == "done":
                        self.assertEqual(neutral((out / name).read_bytes()), neutral(nc), name)
                        self.assertEqual((out / name).with_suffix(".txt").read_bytes(), txt, name)
                    else:
                        self.assertFalse((out / name).exists(), name)
                        self.assertFalse((out / name).with_suffix(".txt").exists(), name)
                for st in left.values():
                    seen[st] = seen.get(st, 0) + 1
                r = self.batch("-j", 3, "-O", out, "in")
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                self.assertEqual(sorted(ln.split()[2] for ln in finished_lines(r.stdout)),
                                 sorted(n for n in single if left.get(n) != "done"), r.stdout)
                for name, (nc, txt) in single.items():
                    self.assertEqual(neutral((out / name).read_bytes()), neutral(nc), name)
                self.assertEqual(temp_dirs(out), [])
                shutil.rmtree(out)
        # Where the moments fell: conversions done, stopped and never started.
        print(f"\nstates after the interrupts: {seen}", file=sys.stderr)

    @unittest.skipUnless(os.geteuid() == 0, "mounting a small file system needs root")
    def test_conversions_start_only_with_room_for_scratch_files_and_output(self):
        # A file system with room for one conversion's scratch files and
        # output, and for another's beside the first's output, but not for
        # two at once: with -j 2 the second waits for the first to end.
        # Then a larger input, first in line, does not fit at all: no further
        # conversion starts, the small one behind it included.
        root = self.tmp / "in"
        for name in ("a.kry", "b.kry"):
            krygen(root / name, "-seed", str(len(name) + ord(name[0])), "-nlev", "20", "-nstep", "8")
        need = {}
        for name in ("a.kry", "b.kry"):
            r = subprocess.run([KRY2NC, "-space_needed", root / name], capture_output=True, text=True, check=True)
            need[name] = dict((k, int(v)) for k, v in (ln.split() for ln in r.stdout.splitlines()))
        one = need["a.kry"]["scratch_bytes"] + need["a.kry"]["output_bytes"]
        size = one + need["a.kry"]["output_bytes"] + 256 * 1024  # and the journal
        self.assertLess(size, 2 * one)
        out = self.tmp / "small-fs"
        out.mkdir()
        if subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size}", "tmpfs", out]).returncode != 0:
            self.skipTest("cannot mount a tmpfs here")
        self.addCleanup(subprocess.run, ["umount", out])
        r = self.batch("--scratch", "-j", 2, "-O", out, "in")
        self.assertEqual(r.returncode, 0, r.stdout)
        self.assertRegex(r.stdout, r"in/[ab]\.kry waits for a running conversion to end: it needs [0-9.]+ MB")
        for name in ("a.kry", "b.kry"):
            self.assertSameAsSingle(out, name + ".nc", root / name)

        krygen(root / "big.kry", "-nlev", "20", "-nstep", "24")
        krygen(root / "c.kry", "-nstep", "1")
        r = self.batch("--scratch", "-j", 2, "-O", out, "in")
        self.assertEqual(r.returncode, 1, r.stdout)
        self.assertRegex(r.stdout, rf"kry2nc-batch: cannot start {re.escape(str(root / 'big.kry'))}: it needs "
                                   r"[0-9.]+ MB \([0-9.]+ MB of scratch files, [0-9.]+ MB of output\) and only "
                                   rf"[0-9.]+ [KM]B is free on the file system of {re.escape(str(out))}; "
                                   r"no further conversion started\n")
        self.assertEqual(statuses(out), {"a.kry.nc": "done", "b.kry.nc": "done", "big.kry.nc": "queued",
                                         "c.kry.nc": "queued"})
        self.assertIn("2 not done", r.stdout)
        self.assertEqual(temp_dirs(out), [])


def slurm_missing():
    if os.geteuid() != 0:
        return "the one-node Slurm cluster needs root"
    for prog in ("slurmctld", "slurmd", "munged", "sbatch"):
        if not shutil.which(prog, path=os.environ.get("PATH", "") + ":/usr/sbin"):
            return f"{prog} not installed (scripts/install-deps.sh installs slurm-wlm and munge)"
    return None


class SlurmBatch(BatchTest):
    @classmethod
    def setUpClass(cls):
        missing = slurm_missing()
        if missing:
            if os.environ.get("CI"):  # CI installs Slurm: a skip there would hide a broken setup
                raise RuntimeError(f"Slurm tests cannot run in CI: {missing}")
            raise unittest.SkipTest(missing)
        cls._cluster = tempfile.TemporaryDirectory(prefix="kry2nc-slurm.")
        cls.addClassCleanup(cls._cluster.cleanup)
        cls.addClassCleanup(subprocess.run, [CLUSTER, "stop", cls._cluster.name])
        r = subprocess.run([CLUSTER, "start", cls._cluster.name], capture_output=True, text=True, timeout=120)
        if r.returncode != 0:
            raise RuntimeError(f"slurm_cluster.sh start failed:\n{r.stderr}")
        os.environ["SLURM_CONF"] = r.stdout.strip()

    def slurm_batch(self, *args):
        return self.batch("--slurm", "--poll", 0.2, *args)

    def wait_for_job(self, job):
        deadline = time.time() + 120
        while subprocess.run(["squeue", "-h", "-j", job], capture_output=True, text=True).stdout.strip():
            self.assertLess(time.time(), deadline, f"job {job} did not end")
            time.sleep(0.2)

    def test_same_outputs_and_journal_as_local_mode(self):
        inputs = self.make_mixed(self.tmp / "in")
        r = self.batch("-O", "local", "in")
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        r = self.slurm_batch("--wait", "--max-running", 2, "-O", "cluster", "in")
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        self.assertRegex(r.stdout, r"submitted 6 inputs as Slurm job array \d+ \(6 tasks\)")
        self.assertIn("6 inputs: 3 converted, 3 failed", r.stdout)
        self.assertEqual(journal(self.tmp / "cluster"), journal(self.tmp / "local"))
        for name, (_, st) in inputs.items():
            if st == "done":
                for suffix in (".nc", ".txt"):
                    local = (self.tmp / "local" / name).with_suffix(suffix).read_bytes()
                    cluster = (self.tmp / "cluster" / name).with_suffix(suffix).read_bytes()
                    self.assertEqual(neutral(cluster), neutral(local), name + suffix)
        self.assertEqual(temp_dirs(self.tmp / "cluster"), [])
        # Nothing left to submit on a second run.
        r = self.slurm_batch("-O", "cluster", "in")
        self.assertIn("nothing to submit", r.stdout)
        self.assertEqual(r.returncode, 1, r.stdout)

    def test_cancelled_task_is_submitted_again(self):
        root = self.tmp / "in"
        for i in range(4):
            krygen(root / f"m{i}.kry", "-seed", str(i + 1), "-nstep", str(4 - i))  # m0 largest: task 0
        # Held at submission, so that task 2 is cancelled before it can run.
        r = self.slurm_batch("-O", "out", "in", "--sbatch-arg=--hold", "--max-running", 2)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        job = re.search(r"job array (\d+)", r.stdout).group(1)
        subprocess.run(["scancel", f"{job}_2"], check=True)
        subprocess.run(["scontrol", "release", job], check=True)
        self.wait_for_job(job)
        left = statuses(self.tmp / "out")
        self.assertEqual(left, {"m0.kry.nc": "done", "m1.kry.nc": "done", "m2.kry.nc": "queued",
                                "m3.kry.nc": "done"})
        s = self.batch("--status", "out")
        self.assertIn("4 inputs: 3 converted, 0 failed, 1 not done", s.stdout)

        r = self.slurm_batch("--wait", "-O", "out", "in")
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("submitted 1 inputs", r.stdout)
        self.assertIn("4 inputs: 1 converted, 3 skipped as up to date, 0 failed", r.stdout)
        self.assertSameAsSingle(self.tmp / "out", "m2.kry.nc", root / "m2.kry")

    def test_task_cancelled_or_killed_leaves_its_input_to_the_next_submission(self):
        # Two tasks, caught running: their conversions sleep before kry2nc
        # starts. scancel's SIGTERM reaches every process of task 0, kry2nc
        # included; SIGKILL (as from the out-of-memory killer) ends the
        # kry2nc-batch of task 1 without a word, leaving the journal saying
        # "running". Either way the input is not done, not "failed", and the
        # next submission converts it.
        root, out = self.tmp / "in", self.tmp / "out"
        krygen(root / "a.kry", "-nstep", "3")  # the larger: task 0
        krygen(root / "b.kry", "-nstep", "2")
        slow = self.tmp / "slow-kry2nc"
        slow.write_text(f"#!/bin/sh\n[ \"$1\" = -space_needed ] || sleep 60\nexec {KRY2NC} \"$@\"\n")
        slow.chmod(0o755)
        r = self.slurm_batch("-O", out, "in", "--kry2nc", slow)
        job = re.search(r"job array (\d+)", r.stdout).group(1)
        deadline = time.time() + 60
        while statuses(out) != {"a.kry.nc": "running", "b.kry.nc": "running"}:
            self.assertLess(time.time(), deadline, f"the tasks never started: {statuses(out)}")
            time.sleep(0.05)
        subprocess.run(["scancel", f"{job}_0"], check=True)
        worker = next(e for e in map(json.loads, map(Path.read_text, (out / ".kry2nc-batch" / "state").glob("*")))
                      if e["output"] == "b.kry.nc")["pid"]
        os.kill(worker, signal.SIGKILL)
        self.wait_for_job(job)
        self.assertEqual(statuses(out), {"a.kry.nc": "interrupted", "b.kry.nc": "running"})
        s = self.batch("--status", out)
        self.assertIn("2 inputs: 0 converted, 0 failed, 2 not done", s.stdout)
        self.assertNotIn("running", s.stdout)
        self.assertIn(f"interrupted: {root / 'b.kry'} (job {job}_1 on ", s.stdout)
        r = self.slurm_batch("--wait", "-O", out, "in")
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("submitted 2 inputs", r.stdout)
        for name in ("a.kry", "b.kry"):
            self.assertSameAsSingle(out, name + ".nc", root / name)

    def test_installed_command_as_the_readme_submits_it(self):
        # The README's recipe: cmake --install, then the installed command
        # submits; its tasks run the same command, and kry2nc and the units
        # database beside it, with none of them named.
        prefix = self.install()
        krygen(self.tmp / "in" / "d.kry", *DATED)
        krygen(self.tmp / "in" / "e.kry", *DATED, "-seed", "2")
        r = subprocess.run([prefix / "bin" / "kry2nc-batch", "--slurm", "--wait", "--poll", "0.2", "-O", "out", "in",
                            "--", "-IceHFP"], cwd=self.tmp, env=installed_env(), capture_output=True, text=True,
                           timeout=300)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("2 inputs: 2 converted, 0 failed", r.stdout)
        for name in ("d.kry", "e.kry"):
            self.assertSameAsSingle(self.tmp / "out", name + ".nc", self.tmp / "in" / name, "-IceHFP")
        (plan_file,) = (self.tmp / "out" / ".kry2nc-batch" / "slurm").glob("plan-*.json")
        self.assertEqual(json.loads(plan_file.read_text())["kry2nc"], str(prefix / "bin" / "kry2nc"))

    def test_no_second_batch_while_an_array_runs(self):
        krygen(self.tmp / "in" / "a.kry", "-nstep", "1")
        r = self.slurm_batch("-O", "out", "in", "--sbatch-arg=--hold")
        job = re.search(r"job array (\d+)", r.stdout).group(1)
        self.addCleanup(subprocess.run, ["scancel", job])
        for args in (["--slurm"], []):
            with self.subTest(args=args):
                r2 = self.batch(*args, "-O", "out", "in", "--force")
                self.assertEqual(r2.returncode, 2, r2.stdout + r2.stderr)
                self.assertIn(f"Slurm job {job} still converts", r2.stderr)


if __name__ == "__main__":
    unittest.main()
