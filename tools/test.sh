#!/usr/bin/env bash
# Sets up the machine and builds the program and every benchmark into
# build/ (the tests are configured there but not built). Then builds the
# program and every test under AddressSanitizer and UndefinedBehaviorSanitizer
# (build-asan/) and runs the whole suite there: any failure or sanitizer
# report fails the run. The suite runs once, in that build: it has the plain
# build's optimisation and also checks every memory access, and on two cores
# a second run in the plain build would take CI past its time. Last, the
# 32-bit build (tools/build32.sh, build-32/) with its tests.
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/setup.sh tests
KV_TESTS=ON ./tools/build.sh kestrelvault benchmarks

SAN_DIR="${SAN_BUILD_DIR:-build-asan}"
BUILD_DIR="$SAN_DIR" KV_CMAKE_ARGS="-DKV_SANITIZE=ON -DKV_BUILD_TESTS=ON -DKV_BUILD_BENCH=OFF" ./tools/build.sh
export LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen KV_NO_MODAL=1
# setup.sh has installed every tool the tests use: one found missing fails its test instead of skipping it.
export KV_REQUIRE_TOOLS=1
# The suite is leak-clean, so leaks are looked for too. Leaks inside
# third-party libraries are listed, each with its reason, in
# tools/sanitizer/lsan.supp; the program's own faults are mended, never
# suppressed.
export ASAN_OPTIONS="detect_leaks=1"
export LSAN_OPTIONS="suppressions=$PWD/tools/sanitizer/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir "$SAN_DIR" --output-on-failure -j"$(nproc)" --timeout 900

./tools/build32.sh test
