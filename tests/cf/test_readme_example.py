"""The README's CF example, run as a reader would: the sample converted with
"-CF" into out/sample-cf.nc, then the Python lines of the README's CF
section, which must save the picture they draw.

Run alone from the top of the source tree after a build:
    python3 -m unittest discover -s tests/cf -p 'test_readme_example.py' -v
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
SRC = HERE.parents[1]
KRY2NC = Path(os.environ.get("KRY2NC", SRC / "build" / "kry2nc")).resolve()


class ReadmeExample(unittest.TestCase):
    def test_python_example_saves_its_picture(self):
        readme = (SRC / "README.md").read_text(encoding="utf-8")
        section = readme.split("## CF output")[1].split("\n## ")[0]
        blocks = re.findall(r"```python\n(.*?)```", section, re.S)
        self.assertEqual(len(blocks), 1, "one Python example in the README's CF section")
        saved = re.findall(r"savefig\(\"([^\"]+)\"", blocks[0])
        self.assertEqual(len(saved), 1, blocks[0])
        work = Path(tempfile.mkdtemp(prefix="kry2nc-readme-"))
        try:
            (work / "out").mkdir()
            env = dict(os.environ, QWELSRC=str(SRC / "share"))
            subprocess.run([KRY2NC, "-CF", "-o", "sample-cf", SRC / "data" / "sample.kry"], cwd=work / "out",
                           env=env, check=True, stdout=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
            r = subprocess.run([sys.executable, "-c", blocks[0]], cwd=work, capture_output=True, text=True,
                               env=dict(env, MPLBACKEND="Agg"), stdin=subprocess.DEVNULL)
            self.assertEqual(r.returncode, 0, r.stderr)
            picture = work / saved[0]
            self.assertTrue(picture.is_file() and picture.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n", r.stderr)
        finally:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
