#!/usr/bin/env bash
# Builds and installs the Python module vostrel and the command talvix into .venv.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
.venv/bin/python -m pip install -q --no-build-isolation .
