"""JSON files that readers see whole: the journal's state files and the
plans of Slurm job arrays."""

from __future__ import annotations

import json
import os
import socket
from typing import Any


def write_json(path: str, data: Any) -> None:
    """Replaces `path` at once: readers see the old or the new content, never
    a part (also on a network file system, where rename is atomic)."""
    tmp = f"{path}.{socket.gethostname()}.{os.getpid()}.tmp"
    with open(tmp, "w") as f:
        json.dump(data, f, indent=1)
        f.write("\n")
    os.replace(tmp, path)


def read_json(path: str) -> Any:
    """The content of `path`, or None where it is missing or unreadable (for
    a state file: never converted)."""
    try:
        with open(path) as f:
            return json.load(f)
    except (OSError, ValueError):
        return None
