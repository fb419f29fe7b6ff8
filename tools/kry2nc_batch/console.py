"""The terminal of a batch: a status line redrawn in place, lines that stay
(finished conversions, the summary), and the tool's log records.

The progress and the summary are the tool's report and are written as
lines, not log records: their text is the interface that people and
scripts read, and on a terminal the status line is not a line at all. The
notices and errors of the run are log records (the package's loggers), and
the console prints them as the tool always has: "kry2nc-batch: MESSAGE",
errors on standard error, notices on standard output among the progress
lines, clearing the status line first."""

from __future__ import annotations

import logging
from typing import TextIO

PACKAGE_LOGGER = "kry2nc_batch"


class Console(logging.Handler):
    def __init__(self, out: TextIO, err: TextIO) -> None:
        super().__init__()
        self.out, self.err = out, err
        self.tty = out.isatty()
        self.status_drawn = False  # a status line without its end is on the terminal
        self.setFormatter(logging.Formatter("kry2nc-batch: %(message)s"))

    def emit(self, record: logging.LogRecord) -> None:
        # A record that cannot be written ends the batch as a failed print
        # would (a closed pipe): the journal keeps what was done.
        text = self.format(record)
        if record.levelno >= logging.ERROR:
            self.err.write(text + "\n")
            self.err.flush()
        else:
            self.line(text)

    def line(self, text: str) -> None:
        """A line that stays, where a status line was drawn in its place."""
        if self.status_drawn:
            self.out.write("\r\033[K")
            self.status_drawn = False
        self.out.write(text + "\n")
        self.out.flush()

    def status(self, text: str) -> None:
        """Redraws the status line (on a terminal only)."""
        if not self.tty:
            return
        self.out.write("\r\033[K" + text)
        self.out.flush()
        self.status_drawn = True

    def end_status(self) -> None:
        """Leaves the last status line on the terminal and ends it."""
        if self.status_drawn:
            self.out.write("\n")
            self.out.flush()
            self.status_drawn = False


def attach(console: Console, level: int = logging.INFO) -> None:
    """Makes `console` the only place the package's records go (the command
    line's choice: a program that imports the package keeps its own)."""
    logger = logging.getLogger(PACKAGE_LOGGER)
    for h in [h for h in logger.handlers if isinstance(h, Console)]:
        logger.removeHandler(h)
    logger.addHandler(console)
    logger.setLevel(level)
    logger.propagate = False
