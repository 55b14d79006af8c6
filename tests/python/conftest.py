import shutil
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
EXAMPLE = ROOT / "examples" / "au_saumon"


@pytest.fixture(scope="session")
def talvix_path():
    """The command installed beside the interpreter that runs the tests."""
    found = shutil.which("talvix", path=str(Path(sys.executable).parent))
    assert found, "talvix is not installed beside " + sys.executable
    return found


@pytest.fixture
def talvix(talvix_path, tmp_path):
    """Runs the command in a scratch working directory."""

    def run(*args, cwd=None):
        return subprocess.run(
            [talvix_path, *args],
            cwd=cwd or tmp_path,
            capture_output=True,
            text=True,
            timeout=600,
        )

    return run


@pytest.fixture
def example_dir(tmp_path):
    """A working directory holding a copy of the example basin at its usual place."""
    shutil.copytree(EXAMPLE, tmp_path / "examples" / "au_saumon")
    return tmp_path
