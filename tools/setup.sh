#!/usr/bin/env bash
# Installs the Debian packages that building and running the program need
# ("setup.sh program"), or those and everything the tests and benchmarks
# need (no argument, or "tests"). Safe to run again: apt-get skips what is
# already installed.
set -euo pipefail

PROGRAM_PACKAGES=(
  # build
  build-essential cmake ninja-build ccache pkg-config git
  qt6-base-dev qt6-base-dev-tools libqt6svg6 qt6-image-formats-plugins
  libgl-dev libxkbcommon-dev libfontconfig-dev
  libsqlite3-dev sqlite3
  libarchive-dev liblzma-dev zlib1g-dev
  libcurl4-openssl-dev
  libmariadb-dev
  libmpv-dev
  libgme-dev libsndfile1-dev libsdl2-dev
  libgloox-dev
  libssl-dev
  # tools the program runs
  7zip aria2 yt-dlp ffmpeg locales
  # Qt's own translations: the standard dialog buttons in the interface's language
  qt6-translations-l10n
)
TEST_PACKAGES=(
  libcpp-httplib-dev libgtest-dev libgmock-dev libbenchmark-dev
  # test peers and screen
  xvfb xauth x11-apps x11-utils imagemagick openssl tinyproxy nginx-light mariadb-server mariadb-client prosody
  # an independent XMPP client for the chat tests
  python3-slixmpp
  # a real emulator for the game-start test
  fceux
  # the libretro front end with a small core and the cores' description files, and DOSBox
  retroarch libretro-nestopia libretro-core-info dosbox
  # BitTorrent peers of the system-pack download test: a tracker and the torrent maker
  opentracker mktorrent
  # the move tests kill, fail and watch the file-system calls of a child batch
  strace
)

# The 32-bit build (tools/build32.sh) beside the 64-bit one: the i386
# libraries it links and its tests link, with the multilib compiler. The
# libraries the program opens at run time need no i386 development package
# where their headers are the same for both architectures (MariaDB, libmpv:
# the 64-bit packages above give them); libcurl's and SDL's headers are per
# architecture. libmpv2:i386 cannot be installed here (its JACK dependency
# would replace the 64-bit libmpv's): tools/build32.sh unpacks it for its
# tests on its own.
I386_PACKAGES=(
  g++-multilib
  qt6-base-dev:i386 libgl-dev:i386 libxkbcommon-dev:i386 libfontconfig-dev:i386
  libsqlite3-dev:i386 libarchive-dev:i386 liblzma-dev:i386 zlib1g-dev:i386
  libcurl4-openssl-dev:i386 libgme-dev:i386 libsndfile1-dev:i386 libsdl2-dev:i386
  libgloox-dev:i386 libssl-dev:i386
  # the shared catalogue's client library, opened at run time
  libmariadb3:i386
  # the tests
  libgtest-dev:i386 libgmock-dev:i386 libcpp-httplib-dev:i386
)

PACKAGES=("${PROGRAM_PACKAGES[@]}")
case "${1:-tests}" in
  program) ;;
  tests) PACKAGES+=("${TEST_PACKAGES[@]}") ;;
  i386) PACKAGES=("${I386_PACKAGES[@]}") ;;
  *) echo "usage: $0 [program|tests|i386]" >&2; exit 2 ;;
esac

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi
if [ "${1:-tests}" = i386 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi

# Installs the packages named that are not installed yet.
install_missing() {
  local missing=() p
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  ((${#missing[@]})) || return 0
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  # Services must not start on their own: the tests start their own copies.
  if [ ! -e /usr/sbin/policy-rc.d ] && [ -z "$SUDO" ]; then
    printf '#!/bin/sh\nexit 101\n' > /usr/sbin/policy-rc.d
    chmod +x /usr/sbin/policy-rc.d
    trap 'rm -f /usr/sbin/policy-rc.d' EXIT
  fi
  # The i386 packages sit beside the 64-bit ones: apt stops rather than
  # remove anything for them.
  local keep=()
  if [ "${MODE}" = i386 ]; then keep=(--no-remove); fi
  $SUDO apt-get install -y -qq --no-install-recommends "${keep[@]}" "${missing[@]}"
}

# Whether this machine runs i386 programs: a probe built with the 32-bit
# toolchain, run once. Some kernels cannot execute them ("Exec format
# error"); there the user-mode emulator qemu-i386 is registered with the
# kernel's binfmt_misc for i386 programs, so that the 32-bit program, its
# tests and whatever they start run unchanged. Debian's qemu-user-binfmt
# leaves i386 out on an amd64 host (it counts it as native), hence the
# registration of our own. KV_I386_EMULATE=1 registers the emulator even
# where the kernel runs i386 programs (to try the emulated way on such a
# machine; "echo -1 > /proc/sys/fs/binfmt_misc/qemu-i386" undoes it).
BINFMT=/proc/sys/fs/binfmt_misc
QEMU_I386_MAGIC='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
QEMU_I386_MASK='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
i386_probe() {
  local dir rc
  dir=$(mktemp -d)
  printf 'int main(void) { return 42; }\n' > "$dir/probe.c"
  gcc -m32 -o "$dir/probe" "$dir/probe.c"
  set +e
  "$dir/probe" 2>/dev/null
  rc=$?
  set -e
  rm -rf "$dir"
  [ "$rc" = 42 ]
}
register_qemu_i386() {
  install_missing qemu-user
  if [ ! -e "$BINFMT/register" ]; then
    $SUDO mount -t binfmt_misc binfmt_misc "$BINFMT"
  fi
  if [ ! -e "$BINFMT/qemu-i386" ]; then
    printf '%s' ":qemu-i386:M::$QEMU_I386_MAGIC:$QEMU_I386_MASK:/usr/bin/qemu-i386:F" | $SUDO tee "$BINFMT/register" > /dev/null
  fi
  echo 1 | $SUDO tee "$BINFMT/qemu-i386" > /dev/null
}
setup_i386_execution() {
  install_missing g++-multilib
  if [ "${KV_I386_EMULATE:-0}" != 1 ] && i386_probe; then
    if [ -e "$BINFMT/qemu-i386" ] && grep -qx enabled "$BINFMT/qemu-i386"; then
      echo "i386 programs: emulated (qemu-i386 is registered)"
    else
      echo "i386 programs: native"
    fi
    return 0
  fi
  echo "i386 programs: the kernel does not run them; registering qemu-i386"
  register_qemu_i386
  if ! i386_probe; then
    echo "i386 programs cannot run on this machine, not even through qemu-i386" >&2
    exit 1
  fi
  echo "i386 programs: emulated (qemu-i386)"
}

MODE="${1:-tests}"
if [ "$MODE" = i386 ]; then setup_i386_execution; fi
install_missing "${PACKAGES[@]}"
