"""Krynd climate-model files opened in xarray: ``engine="krynd"``.

    import xarray as xr
    ds = xr.open_dataset("run.kry", engine="krynd", time_labels="YYYYMM")

The dataset is the one ``kry2nc -CF`` writes, read without writing a file
(see ``kry2nc.backend.KryndBackendEntrypoint.open_dataset``).
"""

from ._errors import KryndDamageWarning, KryndError

__version__ = "1.1.0"
__all__ = ["KryndDamageWarning", "KryndError", "__version__"]
