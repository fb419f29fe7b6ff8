"""Builds the extension module _kry2nc with the project's CMake build.

The module links the converter's libraries, so it is made by the same CMake
build as the converter (target _kry2nc), from the repository this directory
belongs to. KRY2NC_BUILD_DIR names a configured build directory to build it
in (the test command's build/); otherwise a build directory of its own is
configured under setuptools' temporary directory.
"""

import os
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent
SOURCE = HERE.parent


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


class BuildWithCMake(build_ext):
    def build_extension(self, ext):
        given = os.environ.get("KRY2NC_BUILD_DIR")
        build = Path(given).resolve() if given else Path(self.build_temp).resolve() / "cmake"
        jobs = os.environ.get("KRY2NC_BUILD_JOBS", str(min(os.cpu_count() or 1, 8)))
        if not (build / "CMakeCache.txt").exists() or not given:
            subprocess.run(["cmake", "-S", str(SOURCE), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                            "-DKRY2NC_TESTS=OFF", "-DKRY2NC_PYTHON=ON", f"-DPython_EXECUTABLE={sys.executable}"],
                           check=True)
        subprocess.run(["cmake", "--build", str(build), "--target", "_kry2nc", "-j", jobs], check=True)
        built = sorted((build / "python").glob("_kry2nc*.so"), key=lambda p: p.stat().st_mtime)
        if not built:
            raise RuntimeError(f"the CMake build in {build} made no _kry2nc module")
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built[-1], target)


setup(ext_modules=[CMakeExtension("kry2nc._kry2nc")], cmdclass={"build_ext": BuildWithCMake})
