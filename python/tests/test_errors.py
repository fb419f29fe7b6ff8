"""What goes wrong reaches Python as exceptions and warnings carrying the
converter's own messages; nothing is printed, and the process keeps its
standard output, its handlers and its working directory."""

import os

import pytest

from kry2nc import KryndDamageWarning, KryndError
from kry2nc._options import converter_options
from kry2nc._store import KryndDataStore


def open_store(path, **keywords):
    return KryndDataStore(path, converter_options(**keywords))


@pytest.mark.parametrize("what, make, lines, status", [
    ("missing file", lambda d: d / "missing.kry",
     ["kry2nc_driver ***ERROR opening {path}", "kry2nc: {path}: No such file or directory"], 1),
    ("directory", lambda d: d,
     ["kry2nc_driver ***ERROR opening {path}"], 1),
])
def test_unreadable_input_raises_the_converters_message(workdir, capfd, what, make, lines, status):
    path = make(workdir)
    with pytest.raises(KryndError) as e:
        open_store(str(path))
    for line in lines:
        assert line.format(path=path) in [l.strip() for l in e.value.lines], (what, e.value.lines)
        assert line.format(path=path) in str(e.value)
    assert e.value.status == status
    assert capfd.readouterr() == ("", "")


@pytest.mark.parametrize("keywords, text, status", [
    ({"options": ["-bogus"]}, "kry2nc_driver: Unknown command line option -bogus", 2),
    ({"options": ["delt=20m"]}, "kry2nc: Invalid command line arg --> delt=20m <--", 2),
    ({"time_labels": "YYMMDDHHMM"}, "kry2nc_driver: Unknown time label layout YYMMDDHHMM", 1),
    ({"spec_grid": "cubic"}, "-spec_grid", 1),
])
def test_bad_options_raise_the_converters_message(converted, capfd, keywords, text, status):
    with pytest.raises(KryndError) as e:
        open_store(str(converted["sample"].kry), **keywords)
    assert text in str(e.value)
    assert e.value.status == status
    assert capfd.readouterr() == ("", "")


def test_damaged_input_warns_where_and_what_it_holds(converted, capfd):
    damaged = converted["damaged"]
    expected = [l.strip() for l in damaged.log.splitlines() if "is damaged" in l]
    assert damaged.status == 3 and len(expected) == 1
    with pytest.warns(KryndDamageWarning) as w:
        store = open_store(str(damaged.kry))
    store.close()
    assert [str(x.message) for x in w] == expected
    assert "the field at byte" in expected[0] and "last complete field" in expected[0]
    assert capfd.readouterr() == ("", "")


def test_opening_leaves_the_working_directory_alone(converted, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    before = os.getcwd()
    store = open_store(str(converted["gridded"].kry))
    store.close()
    assert os.getcwd() == before
    assert os.listdir(tmp_path) == []
