#!/usr/bin/env bash
# Starts the real program from a fresh copy of its app folder: first start,
# a second start, a restart with "r", a missing archive tool, and the window
# under Xvfb with a screenshot. Usage: startup_test.sh <app folder> <exe name> <out dir>
set -uo pipefail
SRC_APP="$1"; EXE="$2"; OUT="$3"
# Every copy here is ended as a desktop session ends it, by SIGTERM. Under
# qemu-i386 a signal handler's return in a process with several threads
# hands the main thread another thread's storage, and the copy never ends:
# the test cannot run there (exit 77: skipped).
if [ "${KV_I386_EMULATED:-0}" = 1 ] && [ "${EXE##*.}" = 32 ]; then
  echo "skipped: cannot run under qemu-i386, where the program's end on SIGTERM does not complete"
  exit 77
fi
mkdir -p "$OUT"
WORK=$(mktemp -d); trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$WORK"' EXIT
export XDG_RUNTIME_DIR="$WORK/run"; mkdir -m 700 -p "$XDG_RUNTIME_DIR"
export KV_NO_MODAL=1 LANG=C.UTF-8
fail=0
check() { if eval "$2"; then echo "ok   - $1"; else echo "FAIL - $1"; fail=1; fi; }

make_app() {  # a fresh app folder holding only the executable and its data
  local d="$WORK/$1"; mkdir -p "$d/DB"
  cp "$SRC_APP/$EXE" "$d/"; cp "$SRC_APP"/DB/*.DB "$d/DB/"
  [ -d "$SRC_APP/LANG" ] && cp -r "$SRC_APP/LANG" "$d/"
  echo "$d"
}
# Waits up to $2 tenths of a second (30 s by default) for a condition: a
# loaded machine may start the program slowly, and a wait ends at success.
wait_for() { local i; for i in $(seq 1 "${2:-300}"); do eval "$1" && return 0; sleep 0.1; done; return 1; }

# 0. The sound and HTTP libraries are opened when first needed: the loader
# maps neither them nor what they link before main.
# The 32-bit program's own loader lists them: under a user-mode emulator,
# ldd would list the emulator's libraries.
if [ "${EXE##*.}" = 32 ]; then
  /lib/ld-linux.so.2 --list "$SRC_APP/$EXE" > "$WORK/ldd.out" 2>&1
else
  ldd "$SRC_APP/$EXE" > "$WORK/ldd.out" 2>&1
fi
check "the program's libraries resolve" '! grep -q "not found" "$WORK/ldd.out" && grep -q libQt6Widgets "$WORK/ldd.out"'
check "SDL2 and libcurl are not loaded at start" '! grep -E -q "libSDL2|libcurl" "$WORK/ldd.out"'

# 1. Missing archive tool: message, nothing created.
A0=$(make_app notool)
env PATH=/nonexistent QT_QPA_PLATFORM=offscreen "$A0/$EXE" > "$WORK/notool.out" 2>&1; rc=$?
check "missing 7zz ends with an error code" '[ $rc -ne 0 ]'
check "missing 7zz names the tool" 'grep -q "Missing file 7zz" "$WORK/notool.out"'
check "missing 7zz creates no folder" '[ ! -e "$A0/LOG" ] && [ ! -e "$A0/CFG" ] && [ ! -e "$A0/TEMP" ]'

# 2. First start, under Xvfb, with a pending update.sql.
A1=$(make_app first)
mkdir -p "$A1/TEMP"
printf 'INSERT INTO emuls(name,platform) VALUES(%s,-1)\nINSERT INTO gamesdb(name,platform) VALUES(%s,0)\nBROKEN LINE\n' "'2.5'" "'77'" > "$A1/TEMP/update.sql"
# Xvfb picks a free display itself (-displayfd): it binds the sockets it
# reports, so a server left by another run on the same number cannot catch
# the program's connection. -noreset: a server that resets when its last
# client leaves refuses connections meanwhile (xwininfo's checks are clients).
exec 4> "$WORK/display"
Xvfb -displayfd 4 -screen 0 1700x900x24 -nolisten tcp -noreset > "$WORK/xvfb.log" 2>&1 & XPID=$!
exec 4>&-
wait_for '[ -s "$WORK/display" ]'
DISP=$(head -n1 "$WORK/display")
[ -n "$DISP" ] || { echo "Xvfb gave no display"; cat "$WORK/xvfb.log"; }
DISPLAY=":$DISP" bash -c '
  QT_QPA_PLATFORM=xcb "$0/$1" > "$2/first.out" 2>&1 & pid=$!
  for i in $(seq 1 300); do xwininfo -root -tree > "$2/tree.out" 2>/dev/null; grep -q "Kestrel Vault v.1.60" "$2/tree.out" && break; sleep 0.1; done
  # A loaded machine may take a while to paint: retry until the shot shows something.
  for i in $(seq 1 30); do
    sleep 0.5
    import -window root "$3/startup.png"
    [ "$(convert "$3/startup.png" -format "%k" info: 2>/dev/null || echo 0)" -gt 8 ] && break
  done
  kill -TERM $pid; wait $pid; echo "rc=$?" >> "$2/first.out"' "$A1" "$EXE" "$WORK" "$OUT"
kill $XPID 2>/dev/null; wait $XPID 2>/dev/null
grep -q "rc=0" "$WORK/first.out" || { echo "--- first start's output"; head -40 "$WORK/first.out"; }
check "window shows with its caption" 'grep -q "rc=0" "$WORK/first.out" && [ -s "$OUT/startup.png" ]'
colors=$(convert "$OUT/startup.png" -format '%k' info: 2>/dev/null || echo 0)
# The caption names the build: Kestrelvault.64 is "x64", Kestrelvault.32 "x86".
ARCH=x64; [ "${EXE##*.}" = 32 ] && ARCH=x86
check "the caption names the build ($ARCH)" 'grep -qF "Kestrel Vault v.1.60 ($ARCH)" "$WORK/tree.out"'
check "screenshot is not blank ($colors colours)" '[ "$colors" -gt 8 ]'
check "21 + 222 folders created" '[ $(find "$A1" -mindepth 1 -type d | wc -l) -ge 243 ] && [ -d "$A1/IMAGES/CAT/AST" ] && [ -d "$A1/UTILS/x86" ]'
check "update.sql replayed and deleted" '[ ! -e "$A1/TEMP/update.sql" ] && grep -q "SQL Error: " "$A1/LOG/error.log"'
check "versions replayed into the catalogue" '[ "$(sqlite3 "$A1/DB/GAMES.DB" "SELECT name FROM emuls WHERE platform=-1")" = "2.5" ]'
check "settings file written at close" 'grep -q "^Width=" "$A1/CFG/Default.ini" && grep -q "^Height=" "$A1/CFG/Default.ini"'
check "no error window at a clean start" '! grep -q "ERROR:" "$WORK/first.out"'

# 3. A second start while the first runs: asks the first, ends, touches nothing.
A2=$(make_app second)
n2=$(find "$A2" -mindepth 1 | wc -l)  # what the copy made
QT_QPA_PLATFORM=offscreen "$A1/$EXE" > "$WORK/run1.out" 2>&1 & pid1=$!
SOCK="$XDG_RUNTIME_DIR/Kestrelvault1.60.socket"
wait_for '[ -S "$SOCK" ]'
check "the socket lives beside the lock in the runtime folder" '[ -S "$SOCK" ] && [ -e "$XDG_RUNTIME_DIR/Kestrelvault1.60.lock" ]'
sleep 1
start=$(date +%s)
QT_QPA_PLATFORM=offscreen timeout 60 "$A2/$EXE" > "$WORK/second.out" 2>&1; rc2=$?
check "second start ends at once with code 0" '[ $rc2 -eq 0 ] && [ $(( $(date +%s) - start )) -lt 10 ]'
check "second start touches no file" '[ $(find "$A2" -mindepth 1 | wc -l) -eq $n2 ]'

# 4. A restart with " r " runs beside the first, says so in its log, and
#    takes the lock and the socket once the first has ended.
QT_QPA_PLATFORM=offscreen "$A2/$EXE" " r " > "$WORK/restart.out" 2>&1 & pid2=$!
# (it first waits 10 s for the lock)
wait_for '[ -d "$A2/IMAGES/BASE/NES" ] && grep -q "running without the lock" "$A2/LOG/error.log" 2>/dev/null' 600
check "restart with r starts a full instance" '[ -d "$A2/IMAGES/BASE/NES" ] && kill -0 $pid2'
check "the restart notes that it runs without the lock" 'grep -q "running without the lock" "$A2/LOG/error.log"'
kill -TERM $pid1; wait $pid1; r1=$?
wait_for 'grep -q "is taken" "$A2/LOG/error.log" && [ -S "$SOCK" ]'
check "the restart takes the lock and the socket when the first ends" 'grep -q "is taken" "$A2/LOG/error.log" && [ -S "$SOCK" ]'
A3=$(make_app third)
n3=$(find "$A3" -mindepth 1 | wc -l)
QT_QPA_PLATFORM=offscreen timeout 60 "$A3/$EXE" > "$WORK/third.out" 2>&1; rc3=$?
check "a plain start then asks the restarted copy and ends" '[ $rc3 -eq 0 ] && [ $(find "$A3" -mindepth 1 | wc -l) -eq $n3 ]'

# 5. A copy under another runtime folder runs on its own socket and leaves
#    the first copy's socket alone.
RUN2="$WORK/run2"; mkdir -m 700 -p "$RUN2"
XDG_RUNTIME_DIR="$RUN2" QT_QPA_PLATFORM=offscreen "$A3/$EXE" > "$WORK/other.out" 2>&1 & pid3=$!
wait_for '[ -S "$RUN2/Kestrelvault1.60.socket" ]'
check "copies with their own runtime folders keep their own sockets" '[ -S "$RUN2/Kestrelvault1.60.socket" ] && [ -S "$SOCK" ] && kill -0 $pid3'
kill -TERM $pid2 $pid3; wait $pid2; r2=$?; wait $pid3; r3=$?
check "every copy ends cleanly on a session end" '[ $r1 -eq 0 ] && [ $r2 -eq 0 ] && [ $r3 -eq 0 ]'
# 6. The trust bundle made for an extra CA (KV_EXTRA_CA) lies in the
#    program's TEMP while it runs and goes when it ends; nothing of the
#    program's goes to the system's temporary folder. The first heartbeat
#    (online is the default) makes the bundle.
A4=$(make_app trust)
RUN4="$WORK/run4"; TMP4="$WORK/tmp4"; mkdir -m 700 -p "$RUN4"; mkdir -p "$TMP4"
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$WORK/ca4.key" -out "$WORK/ca4.pem" -subj /CN=kv-test -days 2 > /dev/null 2>&1
XDG_RUNTIME_DIR="$RUN4" KV_EXTRA_CA="$WORK/ca4.pem" TMPDIR="$TMP4" QT_QPA_PLATFORM=offscreen "$A4/$EXE" > "$WORK/trust.out" 2>&1 & pid4=$!
bundle_in_temp() { ls "$A4"/TEMP/kv-ca-*.pem > /dev/null 2>&1; }
wait_for bundle_in_temp 300
check "the trust bundle lies in the program's TEMP while it runs" 'bundle_in_temp'
kill -TERM $pid4; wait $pid4; r4=$?
check "the program's end removes the trust bundle" '[ $r4 -eq 0 ] && ! bundle_in_temp'
check "nothing in the system's temporary folder" '[ -s "$WORK/ca4.pem" ] && [ -z "$(ls -A "$TMP4")" ]'

# Under the sanitizer build a report may come from a copy whose exit code
# is not looked at; the plain build never prints one.
SAN_REPORT='ERROR: (Address|Leak)Sanitizer|runtime error:'
check "no sanitizer report from any copy" '! grep -qE "$SAN_REPORT" "$WORK"/*.out'
for f in "$WORK"/*.out; do
  grep -qE "$SAN_REPORT" "$f" && { echo "--- $(basename "$f")"; grep -E -A30 "$SAN_REPORT" "$f" | head -40; }
done
exit $fail
