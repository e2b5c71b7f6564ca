#!/bin/bash
# SPDX-License-Identifier: MIT
# The network benchmark (downloads_net_bench): the live figures of a download
# from a server paced at 1 MB/s, and the cancel latency while data flows,
# while nothing flows and before any answer.
# usage: bench/downloads_net_bench.sh [--wine] [MEGABYTES] [RUNS]
# Linux: builds it in the default preset's build/. With --wine: builds it in
# build-windows/ and runs it under Wine in a fresh prefix, removed after.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(realpath "$here/..")
if [ "${1:-}" = "--wine" ]; then
  shift
  cmake --build "$root/build-windows" --target downloads_net_bench >/dev/null
  WINEPREFIX=$(mktemp -d /tmp/recomp-bench-wine.XXXXXX)
  export WINEPREFIX WINEDEBUG=-all
  trap 'timeout 60 wineserver -k >/dev/null 2>&1 || true; rm -rf "$WINEPREFIX"' EXIT
  "$root/scripts/wine-prefix.sh"
  "$root/scripts/wine-run.sh" "$root/build-windows/bench/downloads_net_bench.exe" "$@"
else
  cmake --build "$root/build" --target downloads_net_bench >/dev/null
  "$root/build/bench/downloads_net_bench" "$@"
fi
