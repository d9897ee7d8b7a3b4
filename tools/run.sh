#!/usr/bin/env bash
# Sets up the machine, builds the program and starts it in its app folder.
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/setup.sh program
KV_TESTS=OFF ./tools/build.sh kestrelvault
cd build/app
exec ./Kestrelvault.64 "$@"
