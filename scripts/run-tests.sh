#!/usr/bin/env bash
# Installs what is missing, builds the core with its tests and runs every test: the C++
# tests through CTest, then the Python module and the command through pytest.
# With --sanitize the core and its C++ tests are built with AddressSanitizer and
# UndefinedBehaviorSanitizer in their own build directory (no Python part).
set -euo pipefail
cd "$(dirname "$0")/.."

sanitize=OFF
build=build/cpp
if [ "${1:-}" = "--sanitize" ]; then
  sanitize=ON
  build=build/cpp-sanitize
fi

bash scripts/install-deps.sh

jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DTALVIX_WERROR=ON -DTALVIX_SANITIZE="$sanitize" -DTALVIX_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$build" --output-on-failure -j "$jobs"

if [ "$sanitize" = OFF ]; then
  bash scripts/install-package.sh
  .venv/bin/python -m pytest -q tests/python
fi
