#!/bin/bash
# SPDX-License-Identifier: MIT
# Writes the six screenshots (-shots) in English and in every language of
# po/, one folder each: OUT/en, OUT/de, ... (OUT: build/shots). The sample
# data is the README's: a home of /home/player, the game in /tmp's Steam
# library, so OUT/en/screen-N.png are docs/screen-N.png byte for byte (it
# fails when they are not).
# Usage: scripts/shots.sh [PROGRAM [OUT]] (PROGRAM: build/recomp-installer)
set -euo pipefail
cd "$(dirname "$0")/.."
program=$(realpath "${1:-build/recomp-installer}")
out=$(realpath -m "${2:-build/shots}")
work=$(mktemp -d /tmp/recomp-shots.XXXXXX)
trap 'rm -rf "$work"' EXIT
langs=(en)
for po in po/*.po; do langs+=("$(basename "$po" .po)"); done
jobs=$(nproc 2>/dev/null || echo 2)
# Each language in its own configuration folder, side by side.
printf '%s\n' "${langs[@]}" | xargs -P "$jobs" -I{} env -i PATH=/usr/bin:/bin HOME=/home/player \
  XDG_CONFIG_HOME="$work/{}/config" XDG_CACHE_HOME="$work/{}/cache" TMPDIR=/tmp SDL_VIDEODRIVER=dummy \
  LANGUAGE={} "$program" -shots "$out/{}"
for l in "${langs[@]}"; do
  n=$(find "$out/$l" -name 'screen-*.png' | wc -l)
  [ "$n" -eq 6 ] || { echo "shots: $l has $n pictures, not 6" >&2; exit 1; }
done
# The English ones are the README's, byte for byte.
for i in 0 1 2 3 4 5; do
  cmp -s "$out/en/screen-$i.png" "docs/screen-$i.png" || {
    echo "shots: docs/screen-$i.png is not what the program draws now: copy $out/en/screen-$i.png over it" >&2
    exit 1
  }
done
echo "shots: ${#langs[@]} languages in $out; English's are docs/screen-N.png"
