"""Krynd climate-model files opened in xarray: ``engine="krynd"``.

    import xarray as xr
    ds = xr.open_dataset("run.kry", engine="krynd", time_labels="YYYYMM")

The dataset is the one ``kry2nc -CF`` writes, read without writing a file
(see ``kry2nc.backend.KryndBackendEntrypoint.open_dataset``).
"""

import logging

from ._errors import KryndDamageWarning, KryndError

# The converter's lines are records of this logger; a library prints
# nothing where its user has not asked for the records.
logging.getLogger("kry2nc").addHandler(logging.NullHandler())

__version__ = "1.1.0"
__all__ = ["KryndDamageWarning", "KryndError", "__version__"]
