#!/bin/bash
# SPDX-License-Identifier: MIT
# Installs what is missing (what it needs to run on a desktop too), builds
# the program alone (no tests: the program preset), and starts the installer
# with the given flags.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh --run program >&2
exec build-program/recomp-installer "$@"
