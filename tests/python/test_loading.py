"""Where the module finds libmorvel.so.1: beside itself, or else through the loader."""

import os
import shutil
import subprocess
import sys
from pathlib import Path

import morvel
from conftest import SAMPLE
from morvel import _library

REPORT = "import sys, morvel; print(morvel._library.path, len(morvel.convert(sys.argv[1]).stream))"


def test_the_module_loads_the_library_beside_it_or_else_through_the_loader(tmp_path):
    package = Path(morvel.__file__).parent
    assert Path(_library.path) == package / "libmorvel.so.1"
    library_folder = Path(os.path.realpath(_library.path)).parent

    # The package's files alone, without the link beside them.
    shutil.copytree(package, tmp_path / "morvel",
                    ignore=shutil.ignore_patterns("libmorvel.so.1", "__pycache__"))
    environment = {**os.environ, "PYTHONPATH": str(tmp_path),
                   "LD_LIBRARY_PATH": str(library_folder)}
    done = subprocess.run([sys.executable, "-c", REPORT, str(SAMPLE)], cwd=tmp_path,
                          env=environment, capture_output=True, text=True, check=False)
    assert (done.returncode, done.stderr) == (0, "")
    assert done.stdout == f"libmorvel.so.1 {len(morvel.convert(SAMPLE).stream)}\n"
