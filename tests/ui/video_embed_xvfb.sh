#!/usr/bin/env bash
# Runs the window tests that embed the player into the video panel under a
# real X server: Xvfb on a display it chooses itself, the xcb platform.
# Usage: video_embed_xvfb.sh <ui_tests executable>
set -uo pipefail
TESTS="$1"
WORK=$(mktemp -d)
# -noreset: the server keeps answering between one client and the next.
exec 3> "$WORK/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset > "$WORK/xvfb.log" 2>&1 &
XPID=$!
trap 'kill $XPID 2>/dev/null; wait $XPID 2>/dev/null; rm -rf "$WORK"' EXIT
for i in $(seq 1 300); do [ -s "$WORK/display" ] && break; sleep 0.1; done
DISP=$(head -n1 "$WORK/display")
[ -n "$DISP" ] || { echo "Xvfb gave no display"; cat "$WORK/xvfb.log"; exit 1; }
FILTER='VideoWindowTest.UnderX*'
n=$(QT_QPA_PLATFORM=offscreen "$TESTS" --gtest_list_tests --gtest_filter="$FILTER" | grep -c '^  ')
[ "$n" -gt 0 ] || { echo "no test matches $FILTER"; exit 1; }
out=$(DISPLAY=":$DISP" QT_QPA_PLATFORM=xcb LANG=C.UTF-8 KV_NO_MODAL=1 \
  "$TESTS" --gtest_filter="$FILTER" 2>&1)
rc=$?
echo "$out"
# A skipped test proves nothing here; a test process that died (the X
# connection lost) prints no summary at all.
echo "$out" | grep -q "\[  PASSED  \] $n test" || exit 1
echo "$out" | grep -q '\[  SKIPPED \]' && exit 1
exit $rc
