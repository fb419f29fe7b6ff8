"""The package as it is installed: the engine registered by its entry point,
an extension that adds nothing to the process beyond its own entry (no
symbol of another library overridden, no handler installed)."""

import subprocess
import sys

import xarray as xr


def test_engine_is_registered_under_its_name():
    engines = xr.backends.list_engines()
    assert "krynd" in engines
    assert type(engines["krynd"]).__module__ == "kry2nc.backend"


def test_extension_exports_its_entry_alone():
    from kry2nc import _kry2nc

    out = subprocess.run(["nm", "-D", "--defined-only", _kry2nc.__file__], check=True, capture_output=True,
                         text=True).stdout
    assert [line.split()[-1] for line in out.splitlines()] == ["PyInit__kry2nc"]


def test_importing_changes_no_signal_handler():
    script = ("import signal\n"
              "before = {s: signal.getsignal(s) for s in signal.valid_signals() if s not in "
              "(signal.SIGKILL, signal.SIGSTOP)}\n"
              "import kry2nc, kry2nc.backend, kry2nc._kry2nc\n"
              "after = {s: signal.getsignal(s) for s in before}\n"
              "print([s for s in before if before[s] != after[s]])\n")
    out = subprocess.run([sys.executable, "-c", script], check=True, capture_output=True, text=True)
    assert out.stdout.strip() == "[]"
    assert out.stderr == ""
