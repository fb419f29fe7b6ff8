"""The backend's keyword arguments as the converter's command-line options.

Each keyword is named like the option it stands for, and its value goes to
the converter as that option would, so that the converter's own rules (and
its messages for a bad value) apply. "-CF" is always given: the dataset is
the one a "-CF" conversion writes.
"""

import os
from dataclasses import dataclass
from typing import Iterable, Optional, Sequence, Tuple, Union

LEVEL_CODES = {"pressure": "-pressure_levs", "raw": "-raw_levs", "base": "-base_levs"}

# Options that describe the file the converter writes, or runs that write
# none, and say nothing about the dataset (the backend writes no file);
# matched as the converter matches them ("-ocn_data" before "-o").
def _refused(arg):
    if arg.startswith("-ocn_data"):
        return False
    return (arg.startswith(("-o", "-h", "-zip=", "-keepbits=")) or arg.rstrip() in ("-nc4", "-space_needed"))


# Options whose value may be the next argument.
VALUED = ("-m", "-v", "-s")


@dataclass(frozen=True)
class ConverterOptions:
    """The converter's arguments for one input (without the input itself),
    and whether the statistics attributes are filled."""

    args: Tuple[str, ...]
    statistics: bool = False


def _names(value, what, separator):
    if isinstance(value, str):
        value = [value]
    try:
        names = [str(v) for v in value]
    except TypeError:
        raise TypeError(f"{what} must be a text or a sequence of texts, not {type(value).__name__}") from None
    for n in names:
        if not n.strip():
            raise ValueError(f"{what}: an empty name")
        if separator in n.strip():
            raise ValueError(f"{what}: {n!r} holds the separator {separator!r} of the converter's list")
    return separator.join(n.strip() for n in names)


def _flag(value, what):
    if not isinstance(value, bool):
        raise TypeError(f"{what} must be True or False, not {value!r}")
    return value


def converter_options(*, time_labels: Optional[str] = None, pressure_levels: bool = False,
                      spec_grid: Union[None, str, int] = None, variables: Union[None, str, Iterable[str]] = None,
                      superlabels: Union[None, str, Iterable[str]] = None,
                      metadata: Union[None, str, os.PathLike] = None, level_codes: Optional[str] = None,
                      winds: bool = True, ocean: bool = False, options: Sequence[str] = (),
                      statistics: bool = False) -> ConverterOptions:
    """The keywords of ``open_dataset`` as converter options (see
    ``kry2nc.backend.KryndBackendEntrypoint.open_dataset``)."""
    args = ["-CF"]
    if time_labels is not None:
        if not isinstance(time_labels, str):
            raise TypeError(f"time_labels must be a text such as 'YYYYMM', not {time_labels!r}")
        args.append(f"-time_labels={time_labels}")
    if _flag(pressure_levels, "pressure_levels"):
        args.append("-pl")
    if spec_grid is not None:
        if isinstance(spec_grid, bool) or not isinstance(spec_grid, (str, int)):
            raise TypeError(f"spec_grid must be 'quadratic' or a number of rows, not {spec_grid!r}")
        args.append(f"-spec_grid={spec_grid}")
    if variables is not None:
        args += ["-v", _names(variables, "variables", " ")]
    if superlabels is not None:
        args += ["-s", _names(superlabels, "superlabels", ",")]
    if metadata is not None:
        # Absolute, so that a process that reopens the file elsewhere (a
        # dask worker) reads the same metadata.
        path = os.path.abspath(os.fspath(metadata))
        if path != path.strip():
            raise ValueError(f"metadata: {path!r} begins or ends with blanks, which the converter removes")
        args.append("-m" + path)
    if level_codes is not None:
        if level_codes not in LEVEL_CODES:
            raise ValueError(f"level_codes must be one of {sorted(LEVEL_CODES)}, not {level_codes!r}")
        args.append(LEVEL_CODES[level_codes])
    if not _flag(winds, "winds"):
        args.append("-nouv")
    if _flag(ocean, "ocean"):
        args.append("-ocn_data")
    if isinstance(options, str):
        raise TypeError("options must be a sequence of converter arguments, such as ['-gu', '-gr']")
    takes_value = False
    for a in options:
        if not isinstance(a, str):
            raise TypeError(f"options: {a!r} is not a text")
        if _refused(a):
            raise ValueError(f"options: {a} describes an output file, or a run that writes none; "
                             "the backend writes nothing")
        if not takes_value and not a.startswith("-") and "=" not in a:
            raise ValueError(f"options: {a!r} would be taken for a second input file")
        takes_value = a.strip() in VALUED
        if a.strip() != "-CF":
            args.append(a)
    return ConverterOptions(tuple(args), _flag(statistics, "statistics"))
