"""The xarray backend "krynd": Krynd files opened as the dataset that
``kry2nc -CF`` writes, without writing anything."""

import os

from xarray.backends.common import BackendEntrypoint
from xarray.backends.store import StoreBackendEntrypoint

from ._options import converter_options
from ._sniff import starts_like_krynd


class KryndBackendEntrypoint(BackendEntrypoint):
    """Opens Krynd files (climate-model output) in xarray, as the dataset the
    converter's "-CF" conversion writes: the same variables, dimensions,
    coordinates, attributes and values. Chosen without ``engine=`` for files
    that begin with a Krynd label record."""

    description = "Open Krynd climate-model files as kry2nc -CF presents them, lazily"
    open_dataset_parameters = (
        "filename_or_obj", "mask_and_scale", "decode_times", "concat_characters", "decode_coords",
        "drop_variables", "use_cftime", "decode_timedelta", "time_labels", "pressure_levels", "spec_grid",
        "variables", "superlabels", "metadata", "level_codes", "winds", "ocean", "options", "statistics")

    def guess_can_open(self, filename_or_obj):
        return starts_like_krynd(filename_or_obj)

    def open_dataset(self, filename_or_obj, *, mask_and_scale=True, decode_times=True, concat_characters=True,
                     decode_coords=True, drop_variables=None, use_cftime=None, decode_timedelta=None,
                     time_labels=None, pressure_levels=False, spec_grid=None, variables=None, superlabels=None,
                     metadata=None, level_codes=None, winds=True, ocean=False, options=(), statistics=False):
        """The dataset of the Krynd file at ``filename_or_obj`` (a path).

        The keywords name the converter's options:

        - ``time_labels``: how the labels' time steps read as dates
          ("YYYYMM", "YYYYMMDD", "YYYYMMDDHH", "YYYY" and their short forms),
          as ``-time_labels=``;
        - ``pressure_levels=True``: model levels interpolated to the 17
          pressure levels, as ``-pl``;
        - ``spec_grid``: the Gaussian grid of spectral fields, "quadratic"
          or a number of rows, as ``-spec_grid=``;
        - ``variables``: the names to read (a text or a sequence), as ``-v``;
        - ``superlabels``: the super-labelled sets to read, as ``-s``;
        - ``metadata``: a user metadata file, as ``-m``;
        - ``level_codes``: "pressure", "raw" or "base", as
          ``-pressure_levs``, ``-raw_levs`` and ``-base_levs``;
        - ``winds=False``: no winds from vorticity and divergence, as
          ``-nouv`` (winds are made by default, as by the converter);
        - ``ocean=True``: an ocean model's file, as ``-ocn_data``;
        - ``options``: further converter options as on its command line
          (``["-gu", "-gr"]``); those that only shape an output file
          (``-o``, ``-nc4``, ``-zip=``, ``-keepbits=``) are refused.

        The statistics attributes of the converter's file ("min_avg_max"),
        which need every value of a variable, are left out unless
        ``statistics=True``, which reads every field once while opening. For
        the same reason the missing-value marker ("_FillValue" and
        "missing_value", 1e38), which the converter's file declares on the
        variables whose values hold it, is declared where a variable's first
        field holds it (a land mask shows in every field); with
        ``statistics=True`` it is declared exactly as there.

        Opening reads the labels of the file (seeking over the data) and at
        most the first field of a variable where the layout depends on its
        values; it writes no file anywhere. The other keywords are xarray's,
        as for netCDF files. Errors raise ``kry2nc.KryndError`` with the
        converter's message; a damaged input opens with the fields before
        the damage and a ``kry2nc.KryndDamageWarning``.
        """
        if not isinstance(filename_or_obj, (str, os.PathLike)):
            raise TypeError("the krynd engine opens files by their path, not "
                            f"{type(filename_or_obj).__name__} objects")
        from ._store import KryndDataStore

        opts = converter_options(time_labels=time_labels, pressure_levels=pressure_levels, spec_grid=spec_grid,
                                 variables=variables, superlabels=superlabels, metadata=metadata,
                                 level_codes=level_codes, winds=winds, ocean=ocean, options=options,
                                 statistics=statistics)
        store = KryndDataStore(filename_or_obj, opts)
        try:
            return StoreBackendEntrypoint().open_dataset(
                store, mask_and_scale=mask_and_scale, decode_times=decode_times,
                concat_characters=concat_characters, decode_coords=decode_coords,
                drop_variables=drop_variables, use_cftime=use_cftime, decode_timedelta=decode_timedelta)
        except BaseException:
            store.close()
            raise
