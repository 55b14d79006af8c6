#!/usr/bin/env bash
# Builds and installs the Python module vostrel and the command talvix into .venv.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# The build runs through pip, which would otherwise compile one file at a time.
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc 2>/dev/null || echo 2)}"
.venv/bin/python -m pip install -q --no-build-isolation .
