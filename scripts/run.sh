#!/bin/bash
# Installs what is missing, builds, and starts the installer with the given flags.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh default >&2
exec build/recomp-installer "$@"
