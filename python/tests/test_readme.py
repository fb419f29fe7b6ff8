"""The README's example of the backend runs as it stands, from the top of
a tree that holds the sample, and makes its picture."""

import re
import shutil
import subprocess
import sys

from conftest import SAMPLE, SRC


def test_readme_example_makes_its_picture(tmp_path):
    readme = (SRC / "README.md").read_text()
    section = readme[readme.index("## Opening Krynd files in xarray"):]
    blocks = re.findall(r"```python\n(.*?)```", section, re.S)
    example = next(b for b in blocks if "savefig" in b)
    (tmp_path / "data").mkdir()
    (tmp_path / "out").mkdir()
    shutil.copyfile(SAMPLE, tmp_path / "data" / "sample.kry")
    subprocess.run([sys.executable, "-c", example], cwd=tmp_path, check=True)
    assert (tmp_path / "out" / "krynd-sample-st.png").stat().st_size > 1000
    assert sorted(p.name for p in tmp_path.iterdir()) == ["data", "out"]
