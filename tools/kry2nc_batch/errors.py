"""The error that refuses a batch before it converts anything."""


class UsageError(Exception):
    """A command line, input list or OUTDIR the batch cannot work with; the
    command line reports the message and ends with status 2."""
