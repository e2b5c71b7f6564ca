#!/bin/bash
# SPDX-License-Identifier: MIT
# Renders the program's icon, packaging/icons/recomp-installer.svg, into the
# files kept beside it: a PNG per size for Linux desktops (the Debian package
# and the archive install them) and the .ico of the Windows program (its
# resources). The rendered files are kept in the repository, so that a build
# embeds the same bytes whatever renderer its machine has: run this after
# changing the drawing, and commit what it writes.
#   scripts/icons.sh           render
#   scripts/icons.sh --check   render into a temporary folder and compare
set -euo pipefail
cd "$(dirname "$0")/.."
export PATH="/usr/sbin:/usr/bin:/sbin:/bin:$PATH"
for tool in rsvg-convert icotool; do
  command -v "$tool" >/dev/null || { echo "icons.sh: $tool is missing (librsvg2-bin, icoutils)" >&2; exit 1; }
done
icons=packaging/icons
out=$icons
if [ "${1:-}" = "--check" ]; then
  out=$(mktemp -d)
  trap 'rm -rf "$out"' EXIT
fi
# The hicolor theme's usual sizes. The .ico takes those Windows asks for,
# the largest stored as PNG (as Windows Vista and later read it).
pngs=()
for s in 16 24 32 48 64 128 256; do
  rsvg-convert -w "$s" -h "$s" "$icons/recomp-installer.svg" -o "$out/recomp-installer-$s.png"
  pngs+=("$out/recomp-installer-$s.png")
done
icotool -c -o "$out/recomp-installer.ico" "${pngs[@]:0:5}" --raw="$out/recomp-installer-256.png"
if [ "$out" != "$icons" ]; then
  status=0
  for f in "$out"/*; do
    cmp -s "$f" "$icons/${f##*/}" || { echo "icons.sh: ${f##*/} is not the drawing's rendering" >&2; status=1; }
  done
  exit $status
fi
