# SPDX-License-Identifier: MIT
# Sourced by the benchmarks of the shared 20,000-file archive.
# shared_zip WORK INPUTS: makes WORK/bench.zip with the shared generator
# INPUTS/make_zip.sh unless it is there already, keeping the generator's
# tree only as long as it takes.
shared_zip() {
  local work=$1 inputs=$2
  local zip=$work/bench.zip
  mkdir -p "$work"
  if [ ! -s "$zip" ]; then
    bash "$inputs/make_zip.sh" "$work/tree" "$zip.part" >/dev/null
    mv "$zip.part" "$zip"
    rm -rf "$work/tree"
  fi
}
