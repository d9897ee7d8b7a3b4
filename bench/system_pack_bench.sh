#!/usr/bin/env bash
# The system-pack download and the clear job of the database tab:
#   - a NES pack of KV_BENCH_ARCHIVES (1,000) 7z archives, KV_BENCH_MB (500)
#     MB in all, served as one archive over HTTPS by nginx on loopback (its
#     own config, a CA made here, a free port): plain `aria2c URL` (the floor)
#     against the program's job (build/bench/system_pack_bench pack), whose
#     aria2c run is timed from the job's own log lines; then the unpacking,
#     test and move of the archives, and the synchroniser run that
#     catalogues them;
#   - the same folder over BitTorrent from one aria2c seeder with Debian's
#     opentracker on loopback (DHT, LPD and peer exchange off): plain aria2c
#     of the .torrent against the program's job;
#   - the clear job over KV_BENCH_ROWS (100,000) catalogue rows and as many
#     cover folders and files (on /dev/shm unless KV_BENCH_CLEAR_DIR names
#     another place), against rm -rf of a tree of the same shape.
# Each download contender runs KV_BENCH_RUNS (3) times, interleaved; the
# script prints the medians, the ratio of the speeds (goal: the program's
# HTTPS download ≥ 0.8 × plain aria2c's) and the load average, since the
# machine may be shared. Every server is started here and stopped by its PID.
# Needs nginx (nginx-light), aria2, opentracker, mktorrent and 7zz, which
# tools/setup.sh installs with the test packages; the script installs nginx
# itself when it is missing.
#
# Environment: BUILD_DIR (build), KV_BENCH_RUNS, KV_BENCH_ARCHIVES,
# KV_BENCH_MB, KV_BENCH_ROWS, KV_BENCH_CLEAR_DIR, KV_BENCH_ONLY=https|bt|clear, KV_BENCH_KEEP=1
# keeps the temporary folder.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR="${BUILD_DIR:-build}"
RUNS="${KV_BENCH_RUNS:-3}"
ARCHIVES="${KV_BENCH_ARCHIVES:-1000}"
MB="${KV_BENCH_MB:-500}"
ROWS="${KV_BENCH_ROWS:-100000}"
ONLY="${KV_BENCH_ONLY:-}"
NGINX=/usr/sbin/nginx
DRIVER="$BUILD_DIR/bench/system_pack_bench"

if [ ! -x "$NGINX" ]; then
  SUDO=""
  [ "$(id -u)" = 0 ] || SUDO=sudo
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq nginx-light >/dev/null
fi
for tool in "$NGINX" aria2c opentracker mktorrent 7zz curl; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
done
[ -x "$DRIVER" ] || { echo "missing: $DRIVER (build with BUILD_DIR=$BUILD_DIR ./tools/build.sh)" >&2; exit 2; }
DRIVER="$(cd "$(dirname "$DRIVER")" && pwd)/$(basename "$DRIVER")"
unset http_proxy https_proxy all_proxy no_proxy HTTP_PROXY HTTPS_PROXY ALL_PROXY NO_PROXY

WORK="$(mktemp -d "${TMPDIR:-/tmp}/kv-pack-bench-XXXXXX")"
PIDS=()
cleanup() {
  for p in "${PIDS[@]}"; do
    kill "$p" 2>/dev/null || true
    wait "$p" 2>/dev/null || true
  done
  if [ "${KV_BENCH_KEEP:-0}" = 1 ]; then echo "kept $WORK"; else rm -rf "$WORK"; fi
}
trap cleanup EXIT
# nginx's workers and the tracker drop root and must read their files.
chmod 755 "$WORK"

port_free() { [ -z "$(ss -Htln "sport = :$1" 2>/dev/null)" ]; }
free_port() {
  local p
  for _ in $(seq 50); do
    p=$((20000 + RANDOM % 40000))
    if port_free "$p"; then echo "$p"; return; fi
  done
  echo "no free port" >&2
  exit 1
}
now() { date +%s%N; }
secs() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", (b - a) / 1e9 }'; }
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# Whole files under a folder, and their bytes.
whole() { find "$1" -type f -name '*.7z' | wc -l; }

echo "load average $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) CPUs; $(aria2c --version | head -n1)"

# ---- The pack ----------------------------------------------------------------
if [ "$ONLY" != clear ]; then
  BYTES=$((MB * 1024 * 1024 / ARCHIVES))
  mkdir -p "$WORK/src/NES" "$WORK/www"
  seq -w 0 $((ARCHIVES - 1)) | xargs -P 3 -I{} sh -c \
    "head -c $BYTES /dev/urandom > '$WORK/src/g{}.nes' && 7zz a -mx0 -bso0 -bsp0 '$WORK/src/NES/Game {}.7z' '$WORK/src/g{}.nes' && rm '$WORK/src/g{}.nes'"
  [ "$(whole "$WORK/src/NES")" -eq "$ARCHIVES" ] || { echo "fixture incomplete" >&2; exit 1; }
  (cd "$WORK/src" && 7zz a -mx0 -bso0 -bsp0 "$WORK/www/NES.7z" NES)
  chmod -R a+rX "$WORK/src" "$WORK/www"
  PACK_BYTES=$(stat -c %s "$WORK/www/NES.7z")
  echo "pack: $ARCHIVES archives of $BYTES bytes, NES.7z of $PACK_BYTES bytes"
fi

declare -A RESULTS
record() { RESULTS[$1]+="$2"$'\n'; }

# ---- HTTPS -------------------------------------------------------------------
if [ -z "$ONLY" ] || [ "$ONLY" = https ]; then
  P="$WORK/pki"
  mkdir -p "$P" "$WORK/nginx/tmp"
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=bench test CA" \
    -keyout "$P/ca.key" -out "$P/ca.pem" 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" -keyout "$P/server.key" -out "$P/server.csr" 2>/dev/null
  printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n' > "$P/ext.cnf"
  openssl x509 -req -in "$P/server.csr" -CA "$P/ca.pem" -CAkey "$P/ca.key" -CAcreateserial -days 2 \
    -extfile "$P/ext.cnf" -out "$P/server.pem" 2>/dev/null
  chmod 644 "$P"/*
  cat /etc/ssl/certs/ca-certificates.crt "$P/ca.pem" > "$P/trust.pem" 2>/dev/null || cp "$P/ca.pem" "$P/trust.pem"
  PORT=$(free_port)
  N="$WORK/nginx"
  cat > "$N/nginx.conf" <<EOF
worker_processes 2;
pid $N/nginx.pid;
error_log $N/error.log warn;
events { worker_connections 1024; }
http {
  client_body_temp_path $N/tmp/body;
  proxy_temp_path $N/tmp/proxy;
  fastcgi_temp_path $N/tmp/fastcgi;
  uwsgi_temp_path $N/tmp/uwsgi;
  scgi_temp_path $N/tmp/scgi;
  default_type application/octet-stream;
  sendfile on;
  access_log off;
  server {
    listen 127.0.0.1:$PORT ssl;
    ssl_certificate $P/server.pem;
    ssl_certificate_key $P/server.key;
    root $WORK/www;
  }
}
EOF
  "$NGINX" -p "$N" -e "$N/error.log" -c "$N/nginx.conf" -g 'daemon off;' &
  PIDS+=($!)
  URL="https://127.0.0.1:$PORT/NES.7z"
  for _ in $(seq 100); do
    if curl -q -s -o /dev/null -r 0-0 --cacert "$P/ca.pem" "$URL"; then break; fi
    sleep 0.05
  done
  export KV_EXTRA_CA="$P/ca.pem"
  for r in $(seq "$RUNS"); do
    rm -rf "$WORK/plain" "$WORK/app"
    t0=$(now)
    aria2c -q --ca-certificate="$P/trust.pem" -d "$WORK/plain" -- "$URL"
    t1=$(now)
    [ "$(stat -c %s "$WORK/plain/NES.7z")" -eq "$PACK_BYTES" ] || { echo "plain aria2c: incomplete" >&2; exit 1; }
    record https_plain "$(secs "$t0" "$t1")"
    rm -rf "$WORK/plain"
    read -r _ dl inst sync outcome games < <("$DRIVER" pack "$WORK/app" "$URL" NES | grep '^RESULT ')
    [ "$outcome" = 0 ] && [ "$games" -eq "$ARCHIVES" ] || { echo "program: outcome $outcome, $games games" >&2; exit 1; }
    record https_prog "$dl"
    record https_install "$inst"
    record https_sync "$sync"
    echo "run $r: plain aria2c $(echo "${RESULTS[https_plain]}" | sed -n "${r}p") s, program download $dl s, install $inst s, sync $sync s"
  done
  rm -rf "$WORK/app"
fi

# ---- BitTorrent ----------------------------------------------------------------
if [ -z "$ONLY" ] || [ "$ONLY" = bt ]; then
  TP=$(free_port)
  T="$WORK/bt"
  mkdir -p "$T"
  chmod 755 "$T"
  mktorrent -a "http://127.0.0.1:$TP/announce" -o "$T/NES.torrent" -- "$WORK/src/NES" >/dev/null
  chmod 644 "$T/NES.torrent"
  HASH=$(aria2c -S "$T/NES.torrent" | sed -n 's/^Info Hash: //p')
  echo "$HASH" > "$T/whitelist.txt"
  echo "access.whitelist /whitelist.txt" > "$T/opentracker.conf"
  chmod 644 "$T"/*.txt "$T/opentracker.conf"
  opentracker -i 127.0.0.1 -p "$TP" -P "$TP" -d "$T" -u nobody -f "$T/opentracker.conf" > "$T/tracker.log" 2>&1 &
  PIDS+=($!)
  NOPEERS=(--enable-dht=false --enable-dht6=false --bt-enable-lpd=false --enable-peer-exchange=false)
  aria2c --enable-color=false -V --seed-ratio=0.0 --seed-time=600 "${NOPEERS[@]}" --summary-interval=1 \
    --listen-port="$(free_port)" --dht-file-path="$T/seed-dht.dat" -d "$WORK/src" -- "$T/NES.torrent" > "$T/seeder.log" 2>&1 &
  PIDS+=($!)
  for _ in $(seq 600); do
    grep -qs 'SEED(' "$T/seeder.log" && break
    sleep 0.2
  done
  grep -q 'SEED(' "$T/seeder.log" || { echo "the seeder did not start" >&2; tail "$T/seeder.log" >&2; exit 1; }
  OPTS="--seed-time=0 --file-allocation=none ${NOPEERS[*]} --bt-stop-timeout=60"
  for r in $(seq "$RUNS"); do
    rm -rf "$WORK/plain" "$WORK/app"
    t0=$(now)
    # shellcheck disable=SC2086
    aria2c -q $OPTS --listen-port="$(free_port)" --dht-file-path="$T/plain-dht.dat" -d "$WORK/plain" -- "$T/NES.torrent"
    t1=$(now)
    [ "$(whole "$WORK/plain/NES")" -eq "$ARCHIVES" ] || { echo "plain aria2c: incomplete" >&2; exit 1; }
    record bt_plain "$(secs "$t0" "$t1")"
    rm -rf "$WORK/plain"
    read -r _ dl inst sync outcome games < <(KV_BENCH_TORRENT_OPTS="$OPTS --listen-port=$(free_port)" \
      "$DRIVER" pack "$WORK/app" "$T/NES.torrent" NES | grep '^RESULT ')
    [ "$outcome" = 0 ] && [ "$games" -eq "$ARCHIVES" ] || { echo "program: outcome $outcome, $games games" >&2; exit 1; }
    record bt_prog "$dl"
    record bt_install "$inst"
    record bt_sync "$sync"
    echo "run $r: plain aria2c $(echo "${RESULTS[bt_plain]}" | sed -n "${r}p") s, program download $dl s, install $inst s, sync $sync s"
  done
  rm -rf "$WORK/app"
fi

# ---- The clear job -------------------------------------------------------------
if [ -z "$ONLY" ] || [ "$ONLY" = clear ]; then
  # On tmpfs by default: the figure is the job's, not the disk's (this
  # machine's disk deletes a few hundred folders a second).
  CDIR="${KV_BENCH_CLEAR_DIR:-/dev/shm}"
  [ -d "$CDIR" ] && [ -w "$CDIR" ] || CDIR="$WORK"
  CDIR="$(mktemp -d "$CDIR/kv-clear-bench-XXXXXX")"
  "$DRIVER" tree "$CDIR/floor" "$ROWS"
  t0=$(now)
  rm -rf "$CDIR/floor"
  t1=$(now)
  FLOOR=$(secs "$t0" "$t1")
  # The parallel floor: the game folders shared out among 8 rm processes.
  "$DRIVER" tree "$CDIR/pfloor" "$ROWS"
  t0=$(now)
  find "$CDIR/pfloor" -mindepth 1 -maxdepth 1 -print0 | xargs -0 -P8 rm -rf
  rmdir "$CDIR/pfloor"
  t1=$(now)
  PFLOOR=$(secs "$t0" "$t1")
  read -r _ s rows files lines bars < <("$DRIVER" clear "$CDIR/clear" "$ROWS" | grep '^RESULT ')
  rm -rf "$CDIR"
  [ "$rows" = 0 ] && [ "$files" = 0 ] || { echo "clear: $rows rows and $files files left" >&2; exit 1; }
  CLEAR="$s s ($lines log lines, $bars progress-bar updates; floors of the same tree in $(dirname "$CDIR"): rm -rf $FLOOR s, 8 parallel rm -rf $PFLOOR s)"
fi

# ---- The table ---------------------------------------------------------------
m() { printf '%s' "${RESULTS[$1]}" | sed '/^$/d' | median; }
printf '\n%-48s %10s\n' "step (median of $RUNS)" "seconds"
for k in https_plain https_prog https_install https_sync bt_plain bt_prog bt_install bt_sync; do
  [ -n "${RESULTS[$k]:-}" ] || continue
  case $k in
    https_plain) label="HTTPS: plain aria2c URL" ;;
    https_prog) label="HTTPS: the program's download" ;;
    https_install) label="HTTPS: unpack, test and move $ARCHIVES archives" ;;
    https_sync) label="HTTPS: the synchroniser run" ;;
    bt_plain) label="BitTorrent: plain aria2c .torrent" ;;
    bt_prog) label="BitTorrent: the program's download" ;;
    bt_install) label="BitTorrent: test and move $ARCHIVES archives" ;;
    bt_sync) label="BitTorrent: the synchroniser run" ;;
  esac
  printf '%-48s %10.3f\n' "$label" "$(m "$k")"
done
if [ -n "${RESULTS[https_prog]:-}" ]; then
  ratio=$(awk -v a="$(m https_plain)" -v b="$(m https_prog)" 'BEGIN { printf "%.2f", a / b }')
  echo "HTTPS speed, the program against plain aria2c: $ratio x (goal ≥ 0.8: $(awk -v r="$ratio" 'BEGIN { print (r >= 0.8) ? "met" : "missed" }'))"
fi
if [ -n "${RESULTS[bt_prog]:-}" ]; then
  echo "BitTorrent speed, the program against plain aria2c: $(awk -v a="$(m bt_plain)" -v b="$(m bt_prog)" 'BEGIN { printf "%.2f", a / b }') x"
fi
if [ -n "${CLEAR:-}" ]; then
  echo "Clear job over $ROWS rows and $ROWS cover files: $CLEAR (goal ≤ 2 s: $(awk -v s="${CLEAR%% *}" 'BEGIN { print (s <= 2) ? "met" : "missed" }'))"
fi
echo "load average at the end $(cut -d' ' -f1-3 /proc/loadavg)"
