"""The plan of work: the inputs a command line names, the names of their
outputs in OUTDIR, and which of them still need converting."""

from __future__ import annotations

import dataclasses
import fnmatch
import hashlib
import os
import tempfile
from dataclasses import dataclass, field
from typing import Any

from .errors import UsageError
from .journal import Entry, Journal, log_name


@dataclass
class WorkItem:
    """One input and the names of what its conversion writes, relative to
    OUTDIR. Size, time and options are those of the run that plans it."""
    input: str  # absolute
    output: str
    text: str  # kry2nc's rule: the output name with .txt for .nc
    log: str
    key: str  # names the input's state file
    size: int = 0
    mtime_ns: int = 0
    options: list[str] = field(default_factory=list)

    def to_json(self) -> dict[str, Any]:
        return dataclasses.asdict(self)

    @classmethod
    def from_json(cls, data: dict[str, Any]) -> WorkItem:
        return cls(**{f.name: data[f.name] for f in dataclasses.fields(cls)})


@dataclass(frozen=True)
class FoundInput:
    path: str  # absolute
    anchor: str  # the directory its output name counts from


def collect_inputs(specs: list[str], pattern: str, outdir: str) -> list[FoundInput]:
    """The inputs the INPUT arguments name, each once. The anchor is the
    directory a path counts from when the output tree mirrors the inputs: the
    directory given for a directory search (so that new subdirectories do not
    move the outputs of a rerun), the file's own directory otherwise."""
    out_real = os.path.realpath(outdir)
    found: list[FoundInput] = []

    def add_file(p: str) -> None:
        if not os.path.exists(p):
            raise UsageError(f"{p}: no such file")
        if os.path.isdir(p):
            raise UsageError(f"{p}: a directory inside a list")
        ap = os.path.abspath(p)
        found.append(FoundInput(ap, os.path.dirname(ap)))

    def inside_outdir(d: str) -> bool:
        r = os.path.realpath(d)
        return r == out_real or r.startswith(out_real + os.sep)

    for spec in specs:
        if spec.startswith("@"):
            try:
                with open(spec[1:]) as f:
                    lines = [ln.rstrip("\n") for ln in f]
            except OSError as e:
                raise UsageError(f"{spec}: {e.strerror}")
            for ln in lines:
                if ln.strip():
                    add_file(ln.strip())
        elif os.path.isdir(spec):
            top = os.path.abspath(spec)
            for dirpath, dirnames, filenames in os.walk(top):
                if inside_outdir(dirpath):
                    dirnames[:] = []
                    continue
                dirnames[:] = sorted(d for d in dirnames if not d.startswith("."))
                for name in sorted(filenames):
                    p = os.path.join(dirpath, name)
                    if not name.startswith(".") and fnmatch.fnmatchcase(name, pattern) and os.path.isfile(p):
                        found.append(FoundInput(p, top))
        else:
            add_file(spec)
    seen: set[str] = set()
    unique = []
    for fi in found:  # overlapping arguments name a file once
        if fi.path not in seen:
            seen.add(fi.path)
            unique.append(fi)
    return unique


def case_insensitive(directory: str) -> bool:
    with tempfile.NamedTemporaryFile(prefix=".Kry2nc-Batch-", dir=directory) as f:
        return os.path.exists(os.path.join(directory, os.path.basename(f.name).lower()))


def plan_outputs(found: list[FoundInput], outdir: str) -> list[WorkItem]:
    """The items of `found`: input, output, text file and log names. Refuses,
    before anything runs, inputs whose names would meet: the same output
    name, or one input's file where another needs a directory."""
    if not found:
        return []
    common = os.path.commonpath([f.anchor for f in found])
    items = []
    for f in found:
        if len(f.path) > 255:
            raise UsageError(f"{f.path}: kry2nc takes file names of at most 255 characters")
        rel = os.path.relpath(f.path, common)
        out_rel = rel + ".nc"
        items.append(WorkItem(input=f.path, output=out_rel, text=rel + ".txt", log=log_name(out_rel),
                              key=hashlib.sha1(out_rel.encode()).hexdigest()[:20]))
    fold = case_insensitive(outdir)
    owner: dict[str, WorkItem] = {}
    for it in items:
        for name in (it.output, it.text, it.log):
            k = name.casefold() if fold else name
            if k in owner and owner[k] is not it:
                raise UsageError(f"{owner[k].input} and {it.input} would both write {name}")
            owner[k] = it
    for it in items:
        for name in (it.output, it.text, it.log):
            d = os.path.dirname(name)
            while d:
                other = owner.get(d.casefold() if fold else d)
                if other:
                    raise UsageError(f"{other.input} would write the file {d}, "
                                     f"where {it.input} needs a directory")
                d = os.path.dirname(d)
    return items


# ------------------------------------------------------------------ the freshness rule

def same_conversion(entry: Entry, item: WorkItem) -> bool:
    """Whether `entry` tells of converting the input of `item` as it is now:
    the same file, size, modification time and kry2nc options."""
    return (entry.input, entry.size, entry.mtime_ns, entry.options) == \
        (item.input, item.size, item.mtime_ns, item.options)


def up_to_date(entry: Entry | None, item: WorkItem, outdir: str) -> bool:
    """Whether the output of `item` needs no conversion: the journal tells
    of this very conversion done, and its output is still there."""
    return entry is not None and same_conversion(entry, item) and entry.status == "done" \
        and os.path.isfile(os.path.join(outdir, item.output))


@dataclass
class Classification:
    pending: list[WorkItem]  # to convert, in the order of the items
    up_to_date: list[WorkItem]
    failed: list[WorkItem]  # failed before and left alone


def classify(items: list[WorkItem], journal: Journal, options: list[str], force: bool,
             retry_failed: bool) -> Classification:
    """Gives each item the size and time of its input and the kry2nc
    options, and sorts the items by what the journal says of them."""
    c = Classification([], [], [])
    for it in items:
        st = os.stat(it.input)
        it.size, it.mtime_ns, it.options = st.st_size, st.st_mtime_ns, options
        e = journal.get(it)
        if force or e is None or not same_conversion(e, it):
            c.pending.append(it)
        elif up_to_date(e, it, journal.outdir):
            c.up_to_date.append(it)
        elif e.status == "failed" and not retry_failed:
            c.failed.append(it)
        else:
            c.pending.append(it)
    return c


@dataclass
class Batch:
    """What a command line asks to convert, planned: the inputs, their
    journal, what is left to do, and the kry2nc that does it."""
    journal: Journal
    items: list[WorkItem]
    work: Classification
    kry2nc: str
    keep_scratch: bool
    scratch: bool = False  # kry2nc writes its scratch files (--scratch)
