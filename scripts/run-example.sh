#!/usr/bin/env bash
# Installs what is missing, builds the command talvix and runs the example basin.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-package.sh
.venv/bin/talvix examples/au_saumon/model.toml
echo "Results are in $(pwd)/outputs-au_saumon/"
