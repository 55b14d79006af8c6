#!/usr/bin/env bash
# Installs what building and testing need on a fresh Debian machine, and the Python
# environment .venv of the project; does nothing when everything is already there.
set -euo pipefail
cd "$(dirname "$0")/.."

debian_packages=(
  g++ cmake ninja-build
  libhowardhinnant-date-dev
  libtomlplusplus-dev
  liblapack-dev
  libgtest-dev
  clang-14 libclang-rt-14-dev
)
python_packages=(
  "nanobind==2.9.2"
  "scikit-build-core>=0.10"
  "numpy"
  "pytest"
)

missing=()
for p in "${debian_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing Debian packages: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
fi

python=${PYTHON:-python3}
if [ ! -x .venv/bin/python ]; then
  echo "Creating the Python environment .venv"
  "$python" -m venv .venv
fi
if ! .venv/bin/python - "${python_packages[@]}" <<'PY'
import sys
from importlib.metadata import version, PackageNotFoundError
try:
    from packaging.requirements import Requirement
except ImportError:
    sys.exit(1)
for spec in sys.argv[1:]:
    req = Requirement(spec)
    try:
        if not req.specifier.contains(version(req.name), prereleases=True):
            sys.exit(1)
    except PackageNotFoundError:
        sys.exit(1)
PY
then
  echo "Installing Python packages into .venv: ${python_packages[*]}"
  .venv/bin/python -m pip install -q --upgrade pip packaging
  .venv/bin/python -m pip install -q "${python_packages[@]}"
fi
