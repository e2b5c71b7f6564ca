#!/bin/bash
# SPDX-License-Identifier: MIT
# Installs what is missing (what it needs to run on a desktop too), builds,
# and starts the installer with the given flags.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh --run default >&2
exec build/recomp-installer "$@"
