"""The dataset of one Krynd file as an xarray data store: the variables,
dimensions and attributes of the plan the "-CF" writer renders, the
coordinate values computed at opening, and the data variables as lazily
indexed arrays whose reads go through the converter's own field steps.

An array pickles as the file's path, its identity (device, inode, size and
modification time), the converter options and the variable's name; the
process that unpickles it (a dask worker) opens the file once more, with
the same options, and refuses a file that changed.
"""

import logging
import os
import threading
import warnings
from collections import OrderedDict

import numpy as np
from xarray.backends.common import AbstractDataStore, BackendArray
from xarray.core import indexing
from xarray.core.utils import FrozenDict
from xarray.core.variable import Variable

from ._errors import KryndDamageWarning, KryndError

log = logging.getLogger("kry2nc")


def _identity(path):
    st = os.stat(path)
    return (st.st_dev, st.st_ino, st.st_size, st.st_mtime_ns)


def _open(name, options):
    """The extension's dataset of the file `name` (opened from the working
    directory, and so named in what the conversion says and records), with
    what the converter said passed on: its lines as log records, a damaged
    input as a warning."""
    from . import _kry2nc

    opened = _kry2nc.OpenedFile(name, list(options.args), options.statistics)
    for line in opened.messages:
        log.log(logging.WARNING if "WARNING" in line else logging.DEBUG, "%s", line.strip())
    if opened.damage:
        warnings.warn(KryndDamageWarning(opened.damage.strip()), stacklevel=5)
    return opened


class _Reopened:
    """The files a process opened again for arrays it unpickled, by path,
    options and identity; the last few stay open."""

    keep = 32

    def __init__(self):
        self._lock = threading.Lock()
        self._open = OrderedDict()

    def get(self, path, options, identity):
        key = (path, options, identity)
        with self._lock:
            if key in self._open:
                self._open.move_to_end(key)
                return self._open[key]
            if _identity(path) != identity:
                raise KryndError([f"{path} changed since it was opened: open it again"], 1)
            with warnings.catch_warnings():
                # Said once already, where the dataset was opened.
                warnings.simplefilter("ignore", KryndDamageWarning)
                opened = _open(path, options)
            self._open[key] = opened
            while len(self._open) > self.keep:
                self._open.popitem(last=False)[1].close()
            return opened


_reopened = _Reopened()


class KryndArray(BackendArray):
    """One data variable, read field by field. Indexing reads only the
    fields the index touches; the converter's steps run in C++ with the GIL
    released, so several threads read at once."""

    def __init__(self, store, index, shape, dtype):
        self._store = store
        self._index = index
        self.shape = tuple(shape)
        self.dtype = np.dtype(dtype)

    def __getitem__(self, key):
        return indexing.explicit_indexing_adapter(key, self.shape, indexing.IndexingSupport.OUTER, self._read)

    def _read(self, key):
        wanted = []
        squeeze = []
        for axis, (k, n) in enumerate(zip(key, self.shape)):
            if isinstance(k, (int, np.integer)):
                wanted.append(np.array([k], dtype=np.int64))
                squeeze.append(axis)
            elif isinstance(k, slice):
                wanted.append(np.arange(n, dtype=np.int64)[k])
            else:
                wanted.append(np.asarray(k, dtype=np.int64))
        values = self._store.dataset().read(self._index, wanted)
        return values.reshape([len(w) for w in wanted]).squeeze(axis=tuple(squeeze)) if squeeze else values

    def __getstate__(self):
        return {"store": self._store, "index": self._index, "shape": self.shape, "dtype": self.dtype.str}

    def __setstate__(self, state):
        self.__init__(state["store"], state["index"], state["shape"], state["dtype"])


class KryndDataStore(AbstractDataStore):
    """The plan of one input's "-CF" conversion, made at opening."""

    def __init__(self, path, options):
        name = os.fspath(path)
        self.path = os.path.abspath(name)  # for a process that opens it again elsewhere
        self.options = options
        self._opened = _open(name, options)
        self.identity = _identity(self.path)
        self._unpickled = False

    def dataset(self):
        if self._opened is None:
            raise ValueError(f"the Krynd file {self.path} is closed")
        return self._opened

    def __getstate__(self):
        return {"path": self.path, "options": self.options, "identity": self.identity}

    def __setstate__(self, state):
        self.path, self.options, self.identity = state["path"], state["options"], state["identity"]
        self._opened = _reopened.get(self.path, self.options, self.identity)
        self._unpickled = True

    def _variable(self, v):
        if v["values"] is not None:
            data = v["values"]
        else:
            data = indexing.LazilyIndexedArray(KryndArray(self, v["index"], v["shape"], v["dtype"]))
        encoding = {"source": self.path, "original_shape": tuple(v["shape"]), "dtype": np.dtype(v["dtype"]),
                    "preferred_chunks": dict(zip(v["dims"], v["chunks"]))}
        return Variable(v["dims"], data, dict(v["attrs"]), encoding)

    def get_variables(self):
        return FrozenDict((v["name"], self._variable(v)) for v in self.dataset().variables)

    def get_attrs(self):
        return FrozenDict(self.dataset().attrs)

    def get_dimensions(self):
        return FrozenDict((name, length) for name, length, _unlimited in self.dataset().dimensions)

    def get_encoding(self):
        return {"unlimited_dims": {name for name, _length, unlimited in self.dataset().dimensions if unlimited},
                "krynd_bytes_read": self.dataset().bytes_read}

    def close(self):
        # An unpickled store shares its file with the others of its process.
        if self._opened is not None and not self._unpickled:
            self._opened.close()
        self._opened = None
