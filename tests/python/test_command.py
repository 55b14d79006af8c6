import subprocess
import sys

import pytest

HELP = (
    "NAME\n"
    "       talvix - hydrological modeling software\n"
    "\n"
    "SYNOPSYS\n"
    "       talvix [OPTION] ... [FILE]\n"
    "\n"
    "DESCRIPTION\n"
    "       Run the model corresponding to FILE. Invoked without argument print this help.\n"
    "\n"
    "       -h, --help\n"
    "              print usage information and exit\n"
    "\n"
)


@pytest.mark.parametrize("args", [[], ["-h"], ["--help"]])
def test_command_prints_help(talvix, args):
    done = talvix(*args)
    assert done.returncode == 0
    assert done.stdout == HELP


@pytest.mark.parametrize("text", ["", "   ", "-h", "--help", "-h   "])
def test_main_prints_help(text):
    # _main writes on the process's own standard output, so run it in a child.
    code = f"import vostrel; vostrel._main({text!r})"
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
    assert done.returncode == 0
    assert done.stdout == HELP


def test_main_default_argument_prints_help():
    done = subprocess.run(
        [sys.executable, "-c", "import vostrel; vostrel._main()"], capture_output=True, text=True
    )
    assert done.stdout == HELP


@pytest.mark.parametrize("text", [" -h", "-help", "-H"])
def test_other_spellings_are_paths(text):
    code = f"import vostrel; vostrel._main({text!r})"
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
    assert done.stdout == f' "{text.rstrip()}" filepath not found.\n'


def test_missing_model_file_fails(talvix):
    done = talvix("missing.toml")
    assert done.returncode == 1
    assert done.stdout == ' "missing.toml" filepath not found.\n'


def test_nul_in_path_is_an_error():
    code = "import vostrel; vostrel._main('model.toml\\x00.txt')"
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
    assert done.stdout == " The model file path contains a NUL character.\n"


def test_unknown_option_fails(talvix):
    done = talvix("--verbose")
    assert done.returncode == 1
    assert done.stdout.startswith(" Unknown option --verbose\n")


def test_two_model_files_fail(talvix):
    done = talvix("a.toml", "b.toml")
    assert done.returncode == 1
    assert done.stdout == " Only one model file can be run at a time.\n"
