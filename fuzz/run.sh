#!/bin/bash
# SPDX-License-Identifier: MIT
# Runs every fuzz target (or the ones named) for SECONDS each, from its seeds
# in fuzz/corpus/<target> and what earlier runs found (build-fuzz/corpus).
# Prints one line per target: executions, corpus size, and any finding,
# whose input is saved under build-fuzz/artifacts/<target>/. Exits non-zero
# when a target found something.
#   fuzz/run.sh SECONDS [TARGET...]     FUZZ_JOBS=2 runs two at a time.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:?usage: fuzz/run.sh SECONDS [TARGET...]}
shift
targets=("$@")
((${#targets[@]})) || targets=(clean capture zip manifest state vdf release flags cmdline)
jobs=${FUZZ_JOBS:-1}

./scripts/setup.sh fuzz >/dev/null

# Inputs longer than these say nothing more: the capture stays below the
# Cleaner's hold limit (4096), an archive of 16 KiB has room for many entries.
max_len() {
  case "$1" in
    capture) echo 4000 ;;
    zip) echo 16384 ;;
    *) echo 4096 ;;
  esac
}

# The dictionary of each target's tokens, where one helps.
dict() {
  case "$1" in
    clean | capture) echo fuzz/term.dict ;;
    manifest | state | release) echo fuzz/json.dict ;;
    zip | vdf | flags) echo "fuzz/$1.dict" ;;
  esac
}

one() {
  local t=$1 out=build-fuzz/fuzz-logs/$1.log
  mkdir -p "build-fuzz/corpus/$t" "build-fuzz/artifacts/$t" build-fuzz/fuzz-logs
  local status=0 extra=()
  [ -n "$(dict "$t")" ] && extra=(-dict="$(dict "$t")")
  # -timeout: one input taking this long is a hang; -rss_limit_mb: a memory blow-up.
  "build-fuzz/fuzz/fuzz_$t" -max_total_time="$seconds" -max_len="$(max_len "$t")" -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="build-fuzz/artifacts/$t/" "${extra[@]}" \
    "build-fuzz/corpus/$t" "fuzz/corpus/$t" >"$out" 2>&1 || status=$?
  local execs corpus
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out" | tail -1)
  corpus=$(find "build-fuzz/corpus/$t" -type f | wc -l)
  if ((status == 0)); then
    echo "fuzz $t: ${execs:-?} executions in ${seconds} s, corpus $corpus, nothing found"
  else
    echo "fuzz $t: FOUND after ${execs:-?} executions (exit $status); input in build-fuzz/artifacts/$t/, log $out"
    grep -m 5 -E 'ERROR|fuzz check failed|runtime error|SUMMARY' "$out" | sed 's/^/  /' || true
  fi
  return $status
}

status=0
running=0
for t in "${targets[@]}"; do
  if ((running >= jobs)); then
    wait -n || status=1
    running=$((running - 1))
  fi
  one "$t" &
  running=$((running + 1))
done
while ((running > 0)); do
  wait -n || status=1
  running=$((running - 1))
done
exit $status
