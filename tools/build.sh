#!/usr/bin/env bash
# Configures and builds into build/: every target, or the targets named.
# KV_TESTS=OFF configures a new build folder without the tests and
# benchmarks (the start command); KV_TESTS=ON switches them on.
# The compiler cache is shared by every clone of the project: paths under the
# clone are hashed relative to it.
set -euo pipefail
cd "$(dirname "$0")/.."
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/kestrelvault-ccache}"
export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=1
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
# BUILD_DIR names another build folder; KV_CMAKE_ARGS adds cache settings
# (space-separated) when that folder is configured; KV_JOBS limits the
# number of compiler jobs (all cores by default).
BUILD_DIR="${BUILD_DIR:-build}"
read -r -a extra_args <<< "${KV_CMAKE_ARGS:-}"
options=()
case "${KV_TESTS:-}" in
  ON) options=(-DKV_BUILD_TESTS=ON -DKV_BUILD_BENCH=ON) ;;
  OFF) [ -f "$BUILD_DIR/build.ninja" ] || options=(-DKV_BUILD_TESTS=OFF -DKV_BUILD_BENCH=OFF) ;;
esac
options+=("${extra_args[@]}")
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}"
elif ((${#options[@]})); then
  cmake -S . -B "$BUILD_DIR" "${options[@]}" > /dev/null
fi
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build "$BUILD_DIR" "${targets[@]}" -- -j"${KV_JOBS:-$(nproc)}"
