"""The journal of a batch: one state file per input under
OUTDIR/.kry2nc-batch/state, named by a hash of the output name, and the
lock that keeps a second batch off the OUTDIR."""

from __future__ import annotations

import dataclasses
import fcntl
import glob
import os
from dataclasses import dataclass
from typing import IO, TYPE_CHECKING, Any, Literal

from .errors import UsageError
from .jsonfile import read_json, write_json

if TYPE_CHECKING:
    from .plan import WorkItem

JOURNAL_DIR = ".kry2nc-batch"  # in OUTDIR

Status = Literal["queued", "running", "done", "failed", "interrupted"]


def log_name(output: str) -> str:
    """Where kry2nc's messages for `output` go, relative to OUTDIR."""
    return os.path.join(JOURNAL_DIR, "logs", output + ".log")


@dataclass
class Entry:
    """What the journal knows of one input: the input as it was when its
    conversion was planned (path, size, time, kry2nc options), where it
    goes, and what became of it. Fields that do not apply are None and left
    out of the state file."""
    input: str
    size: int
    mtime_ns: int
    options: list[str]
    output: str
    log: str
    status: Status
    exit_code: int | None = None
    duration: float | None = None
    host: str | None = None
    pid: int | None = None  # a running conversion's batch
    pid_identity: str | None = None
    job: str | None = None  # the Slurm array task, "123_4"
    plan: str | None = None  # the Slurm plan a queued input belongs to
    started: float | None = None
    finished: float | None = None
    last_line: str | None = None  # a failure's last word
    scratch: str | None = None  # the working directory kept by --keep-scratch
    # Not stored: the status view's finding that the batch behind a
    # "running" entry has ended (the entry then reads "interrupted").
    batch_gone: bool = False

    def to_json(self) -> dict[str, Any]:
        return {k: v for k, v in dataclasses.asdict(self).items() if v is not None and k != "batch_gone"}

    @classmethod
    def from_json(cls, data: Any) -> Entry | None:
        """The entry a state file holds; None for one that is not an entry
        (damaged: its input counts as never converted)."""
        if not isinstance(data, dict):
            return None
        known = {f.name for f in dataclasses.fields(cls)} - {"batch_gone"}
        try:
            return cls(**{k: v for k, v in data.items() if k in known})
        except TypeError:  # a field the entry needs is missing
            return None


class Journal:
    """The state files of OUTDIR. Each is written by one process at a time
    (the batch, or the one array task that converts that input) and replaced
    atomically, so the journal is safe on a shared file system."""

    def __init__(self, outdir: str) -> None:
        self.outdir = os.path.abspath(outdir)
        self.dir = os.path.join(self.outdir, JOURNAL_DIR)
        self.state_dir = os.path.join(self.dir, "state")
        self.slurm_dir = os.path.join(self.dir, "slurm")

    def create(self) -> None:
        for d in (self.state_dir, os.path.join(self.dir, "logs"), self.slurm_dir):
            os.makedirs(d, exist_ok=True)

    def path(self, item: WorkItem) -> str:
        return os.path.join(self.state_dir, item.key + ".json")

    def get(self, item: WorkItem) -> Entry | None:
        return Entry.from_json(read_json(self.path(item)))

    def record(self, item: WorkItem, status: Status, **fields: Any) -> Entry:
        """Writes the entry of `item` anew: the item as planned, `status`
        and `fields`; nothing of the entry before is kept."""
        entry = Entry(input=item.input, size=item.size, mtime_ns=item.mtime_ns, options=item.options,
                      output=item.output, log=item.log, status=status, **fields)
        write_json(self.path(item), entry.to_json())
        return entry

    def entries(self) -> list[Entry]:
        try:
            names = sorted(os.listdir(self.state_dir))
        except OSError:
            return []
        found = (Entry.from_json(read_json(os.path.join(self.state_dir, n))) for n in names if n.endswith(".json"))
        return [e for e in found if e]

    def submitted_arrays(self) -> set[str]:
        """The ids of the Slurm job arrays ever submitted into this OUTDIR."""
        ids = set()
        for f in glob.glob(os.path.join(glob.escape(self.slurm_dir), "*.jobid")):
            try:
                with open(f) as fh:
                    ids.add(fh.read().strip())
            except OSError:
                pass
        return ids

    def lock(self) -> IO[str]:
        """Keeps a second local batch or submission off this OUTDIR while one
        runs (array tasks take no lock: each has inputs of its own). The lock
        is held while the returned file is open."""
        f = open(os.path.join(self.dir, "lock"), "w")
        try:
            fcntl.flock(f, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            f.close()
            raise UsageError(f"another kry2nc-batch is running on {self.outdir}")
        except OSError:
            pass  # a file system without locks: go on unprotected
        return f

    def locked(self) -> bool | None:
        """Whether a batch holds the lock of this OUTDIR now: True, False, or
        None where the file system has no locks."""
        try:
            fd = os.open(os.path.join(self.dir, "lock"), os.O_RDONLY)
        except FileNotFoundError:
            return False
        except OSError:
            return None
        try:
            fcntl.flock(fd, fcntl.LOCK_SH | fcntl.LOCK_NB)  # released at once by the close
            return False
        except BlockingIOError:
            return True
        except OSError:
            return None
        finally:
            os.close(fd)
