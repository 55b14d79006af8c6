#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer under ASan and UBSan, then fuzzes each
# for the given number of seconds, all at once, from its seed corpus in tests/fuzz/corpus.
# Any finding (crash, sanitizer report, leak, hang, allocation beyond the limits) fails the
# run; the input that caused it is left in build/fuzz/findings/<target>/ and is to be kept
# in the target's corpus once mended.
#   bash scripts/fuzz.sh SECONDS [TARGET ...]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:?usage: scripts/fuzz.sh SECONDS [TARGET ...]}
shift
targets=("$@")
((${#targets[@]})) || targets=(model_file input_series tree_file states_file)

bash scripts/install-deps.sh

build=build/fuzz
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++-14 \
  -DTALVIX_FUZZ=ON -DTALVIX_BUILD_TESTS=OFF -DTALVIX_BUILD_BENCH=OFF >/dev/null
jobs=$(nproc 2>/dev/null || echo 2)
cmake --build "$build" -j "$jobs" --target "${targets[@]/%/_fuzz}"

# Inputs are small, so whatever a reader allocates for one must stay small too: a single
# allocation above malloc_limit_mb, or a process above rss_limit_mb, is a finding.
# Each input goes through a file in a scratch directory: in memory where possible.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi

declare -A max_len=([model_file]=8192 [input_series]=4096 [tree_file]=4096 [states_file]=4096)
pids=()
for t in "${targets[@]}"; do
  work="$build/corpus/$t"
  findings="$build/findings/$t"
  rm -rf "$findings"
  mkdir -p "$work" "$findings"
  options=(
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=1024 -malloc_limit_mb=32
    -max_len="${max_len[$t]:-4096}" -print_final_stats=1 -close_fd_mask=1
    -artifact_prefix="$findings/"
  )
  [ -f "tests/fuzz/$t.dict" ] && options+=(-dict="tests/fuzz/$t.dict")
  "$build/tests/fuzz/${t}_fuzz" "${options[@]}" "$work" "tests/fuzz/corpus/$t" \
    >"$build/$t.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  status=0
  wait "${pids[$i]}" || status=$?
  log="$build/$t.log"
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  if [ "$status" -eq 0 ]; then
    echo "fuzz $t: no finding in ${seconds} s, ${runs:-?} executions, ${speed:-?} per second"
  else
    failed=1
    echo "fuzz $t: FINDING (exit $status) after ${runs:-?} executions; input in $build/findings/$t/"
    tail -n 40 "$log"
  fi
done
exit "$failed"
