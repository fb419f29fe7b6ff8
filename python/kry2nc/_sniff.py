"""Whether a file is a Krynd file, from its first bytes."""

import os


def _head(filename_or_obj, size):
    if isinstance(filename_or_obj, (str, os.PathLike)):
        try:
            with open(filename_or_obj, "rb") as f:
                return f.read(size)
        except OSError:
            return None
    read, seek, tell = (getattr(filename_or_obj, n, None) for n in ("read", "seek", "tell"))
    if read is None or seek is None or tell is None:
        return None
    try:
        at = tell()
        head = read(size)
        seek(at)
    except (OSError, ValueError):
        return None
    return head if isinstance(head, bytes) else None


def starts_like_krynd(filename_or_obj):
    """True when the file (a path, or an open binary file, left where it was)
    begins with a Krynd label record: the first record of every Krynd file.
    netCDF, HDF5 and GRIB files never do."""
    from . import _kry2nc

    head = _head(filename_or_obj, _kry2nc.label_frame_probe_bytes)
    return head is not None and _kry2nc.starts_with_label_record(head)
