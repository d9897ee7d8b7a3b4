#!/usr/bin/env bash
# Builds the 32-bit x86 program Kestrelvault.32 from the same sources into
# build-32/app, against Debian's i386 packages installed beside the 64-bit
# ones ("x86" in its caption, its tools folder UTILS/x86 and the update's
# names). "build32.sh test" also builds the core, worker and media tests and
# runs them there, with the program started from a fresh app folder under
# Xvfb; no window tests, no benchmarks, no sanitizer, no debug information.
# BUILD32_DIR names another build folder; KV_JOBS limits the compiler jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
mode="${1:-program}"
case "$mode" in
  program) ./tools/setup.sh program; tests=OFF ;;
  test) ./tools/setup.sh tests; tests=ON ;;
  *) echo "usage: $0 [program|test]" >&2; exit 2 ;;
esac
./tools/setup.sh i386

BUILD32_DIR="${BUILD32_DIR:-build-32}"
BUILD_DIR="$BUILD32_DIR" \
  KV_CMAKE_ARGS="-DCMAKE_TOOLCHAIN_FILE=$PWD/cmake/i386-linux-gnu.cmake -DKV_BUILD_TESTS=$tests -DKV_BUILD_UI_TESTS=OFF -DKV_BUILD_BENCH=OFF -DKV_DEBUG_INFO=OFF" \
  ./tools/build.sh
[ "$mode" = test ] || exit 0

# libmpv2:i386 cannot be installed beside the 64-bit libmpv (its JACK
# dependency replaces the one the 64-bit libmpv and retroarch use). The
# video tests take it from Debian's packages unpacked into a folder of their
# own: libmpv2:i386 and whatever of its dependencies is not installed for
# i386. The folder is kept between runs, outside the clone.
mpv_library_path() {
  local version root debs
  version=$(apt-cache policy libmpv2:i386 | awk '/Candidate:/ {print $2}')
  root="$HOME/.cache/kestrelvault-i386/libmpv2_$version"
  if [ ! -d "$root" ]; then
    rm -rf "$root.part"
    mkdir -p "$root.part/debs"
    mapfile -t pkgs < <(apt-get install -s --no-install-recommends libmpv2:i386 |
                        awk '/^Inst / && $2 ~ /:i386$/ {print $2}')
    (cd "$root.part/debs" && apt-get download -qq "${pkgs[@]}")
    for deb in "$root.part/debs"/*.deb; do dpkg -x "$deb" "$root.part/root"; done
    mv "$root.part/root" "$root"
    rm -rf "$root.part"
  fi
  # Every folder that holds a library, those reached through alternatives
  # (BLAS, LAPACK) included.
  find "$root" -name '*.so*' -printf '%h\n' | sort -u | paste -sd:
}
mpv_path=$(mpv_library_path)

export LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen KV_NO_MODAL=1
# setup.sh has installed every tool the tests use: one found missing fails its test.
export KV_REQUIRE_TOOLS=1

# Where the kernel cannot run i386 programs, setup.sh has registered
# qemu-i386 for them: the tests run emulated, several times slower. Their
# time limits stretch (KV_I386_EMULATED, read by the tests' scaledTimeout),
# the few that cannot run under the emulator skip with their reason, and
# ctest's own limit per test grows with them.
binfmt=/proc/sys/fs/binfmt_misc/qemu-i386
if [ -e "$binfmt" ] && grep -qx enabled "$binfmt"; then
  way="emulated through qemu-i386"
  export KV_I386_EMULATED=1
  ctest_timeout=1800
else
  way="native"
  unset KV_I386_EMULATED
  ctest_timeout=600
fi
echo "32-bit tests: $way"
log="$BUILD32_DIR/ctest-32.log"
set +e
LD_LIBRARY_PATH="$mpv_path${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" \
  ctest --test-dir "$BUILD32_DIR" --output-on-failure -j"$(nproc)" --timeout "$ctest_timeout" 2>&1 | tee "$log"
rc=${PIPESTATUS[0]}
set -e
summary=$(grep -E '^[0-9]+% tests passed' "$log" | tail -1)
skipped=$(grep -cE '^[[:space:]]*[0-9]+ - .*\(Skipped\)$' "$log" || true)
echo "32-bit tests ($way): ${summary:-no summary}; skipped: $skipped"
exit "$rc"
