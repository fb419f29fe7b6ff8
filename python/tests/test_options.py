"""The backend's keywords become the converter's options, and wrong ones
are refused before anything is read."""

import os

import pytest

from kry2nc._options import converter_options


@pytest.mark.parametrize("keywords, args", [
    ({}, ["-CF"]),
    ({"time_labels": "YYYYMM"}, ["-CF", "-time_labels=YYYYMM"]),
    ({"pressure_levels": True}, ["-CF", "-pl"]),
    ({"spec_grid": "quadratic"}, ["-CF", "-spec_grid=quadratic"]),
    ({"spec_grid": 64}, ["-CF", "-spec_grid=64"]),
    ({"variables": "ST"}, ["-CF", "-v", "ST"]),
    ({"variables": ["ST", " T", "PCP"]}, ["-CF", "-v", "ST T PCP"]),
    ({"superlabels": ["ZONAL MEANS", "GLOBAL MEANS"]}, ["-CF", "-s", "ZONAL MEANS,GLOBAL MEANS"]),
    ({"level_codes": "pressure"}, ["-CF", "-pressure_levs"]),
    ({"level_codes": "raw"}, ["-CF", "-raw_levs"]),
    ({"level_codes": "base"}, ["-CF", "-base_levs"]),
    ({"winds": False}, ["-CF", "-nouv"]),
    ({"ocean": True}, ["-CF", "-ocn_data"]),
    ({"options": ["-gu", "-gr", "delt=900", "-v", "ST T"]}, ["-CF", "-gu", "-gr", "delt=900", "-v", "ST T"]),
    ({"options": ["-ocn_data", "-CF"]}, ["-CF", "-ocn_data"]),
])
def test_keywords_name_the_converters_options(keywords, args):
    assert list(converter_options(**keywords).args) == args


def test_metadata_file_is_named_absolutely_for_other_processes(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    assert converter_options(metadata="meta.txt").args == ("-CF", "-m" + os.path.join(str(tmp_path), "meta.txt"))


def test_statistics_travel_beside_the_arguments():
    assert converter_options(statistics=True).statistics
    assert not converter_options().statistics


@pytest.mark.parametrize("keywords, error, text", [
    ({"time_labels": 201201}, TypeError, "time_labels"),
    ({"pressure_levels": "yes"}, TypeError, "pressure_levels"),
    ({"spec_grid": True}, TypeError, "spec_grid"),
    ({"variables": 3}, TypeError, "variables"),
    ({"variables": ["ST T"]}, ValueError, "separator"),
    ({"variables": [""]}, ValueError, "empty"),
    ({"superlabels": ["A,B"]}, ValueError, "separator"),
    ({"level_codes": "sigma"}, ValueError, "level_codes"),
    ({"winds": 0}, TypeError, "winds"),
    ({"statistics": None}, TypeError, "statistics"),
    ({"options": "-gu"}, TypeError, "sequence"),
    ({"options": ["-o", "out"]}, ValueError, "output"),
    ({"options": ["-keepbits=10"]}, ValueError, "output"),
    ({"options": ["-zip=1"]}, ValueError, "output"),
    ({"options": ["-nc4"]}, ValueError, "output"),
    ({"options": ["-space_needed"]}, ValueError, "output"),
    ({"options": ["-h"]}, ValueError, "output"),
    ({"options": ["other.kry"]}, ValueError, "second input"),
])
def test_wrong_keywords_are_refused(keywords, error, text):
    with pytest.raises(error, match=text):
        converter_options(**keywords)
