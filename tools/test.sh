#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/setup.sh tests
KV_TESTS=ON ./tools/build.sh
export LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen KV_NO_MODAL=1
ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure -j"$(nproc)" --timeout 600
