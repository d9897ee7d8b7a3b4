#!/usr/bin/env bash
# The HTTP pool against curl and aria2c: 2,000 files of 100 KB served by
# nginx on loopback, fetched by
#   curl     curl --parallel --parallel-max 10 (the floor)
#   pool     build/bench/http_pool_bench: HttpClientPool driven like the
#            download tasks (ten pool threads, ten semaphore slots, one
#            client per file, HttpGetFile)
#   aria2c   aria2c -j10 -i list
# each several times, interleaved. Prints the median and best time (wall
# time for curl and aria2c, the time inside the driver for the pool), the
# ratio of the medians to curl's, the connections nginx accepted, the most
# connections busy at once (from nginx's log: each connection from the start
# of its first request to the end of its last) and, for the pool, what the
# pool itself counted.
#
# Environment: BUILD_DIR (default build), KV_BENCH_RUNS (5), KV_BENCH_FILES
# (2000), KV_BENCH_KB (100), KV_BENCH_TLS=1 to serve HTTPS with a CA made
# here (trusted beside the system store: by the pool through KV_EXTRA_CA, by
# curl through --cacert, by aria2c through --ca-certificate), KV_BENCH_KEEP=1
# to keep the temporary folder.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR="${BUILD_DIR:-build}"
RUNS="${KV_BENCH_RUNS:-5}"
FILES="${KV_BENCH_FILES:-2000}"
KB="${KV_BENCH_KB:-100}"
TLS="${KV_BENCH_TLS:-0}"
NGINX=/usr/sbin/nginx
DRIVER="$BUILD_DIR/bench/http_pool_bench"

for tool in "$NGINX" curl aria2c; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
done
[ -x "$DRIVER" ] || { echo "missing: $DRIVER (build with BUILD_DIR=$BUILD_DIR ./tools/build.sh)" >&2; exit 2; }
DRIVER="$(cd "$(dirname "$DRIVER")" && pwd)/$(basename "$DRIVER")"

# No contender goes through a proxy or reads a personal config.
unset http_proxy https_proxy all_proxy no_proxy HTTP_PROXY HTTPS_PROXY ALL_PROXY NO_PROXY

WORK="$(mktemp -d "${TMPDIR:-/tmp}/kv-http-bench-XXXXXX")"
NGINX_PID=""
cleanup() {
  if [ -n "$NGINX_PID" ]; then
    kill "$NGINX_PID" 2>/dev/null || true
    wait "$NGINX_PID" 2>/dev/null || true
  fi
  if [ "${KV_BENCH_KEEP:-0}" = 1 ]; then echo "kept $WORK"; else rm -rf "$WORK"; fi
}
trap cleanup EXIT
# nginx's workers drop root and must read the tree.
chmod 755 "$WORK"
mkdir -p "$WORK/www" "$WORK/nginx/tmp" "$WORK/out"

# ---- The files -----------------------------------------------------------
BYTES=$((KB * 1024))
head -c $((FILES * BYTES)) /dev/urandom | split -b "$BYTES" -a 5 -d --additional-suffix=.bin - "$WORK/www/f"
chmod 644 "$WORK"/www/*
(cd "$WORK/www" && ls) > "$WORK/names.txt"
[ "$(wc -l < "$WORK/names.txt")" -eq "$FILES" ] || { echo "fixture incomplete" >&2; exit 1; }

# ---- nginx ---------------------------------------------------------------
port_free() { [ -z "$(ss -Htln "sport = :$1" 2>/dev/null)" ]; }
PORT=""
for _ in $(seq 50); do
  p=$((20000 + RANDOM % 40000))
  if port_free "$p"; then PORT=$p; break; fi
done
[ -n "$PORT" ] || { echo "no free port" >&2; exit 1; }

SCHEME=http
LISTEN="listen 127.0.0.1:$PORT;"
CURL_TLS=()
ARIA_TLS=()
if [ "$TLS" = 1 ]; then
  SCHEME=https
  P="$WORK/pki"
  mkdir -p "$P"
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=bench test CA" \
    -keyout "$P/ca.key" -out "$P/ca.pem" 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" -keyout "$P/server.key" -out "$P/server.csr" 2>/dev/null
  printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n' > "$P/ext.cnf"
  openssl x509 -req -in "$P/server.csr" -CA "$P/ca.pem" -CAkey "$P/ca.key" -CAcreateserial -days 2 \
    -extfile "$P/ext.cnf" -out "$P/server.pem" 2>/dev/null
  LISTEN="listen 127.0.0.1:$PORT ssl; ssl_certificate $P/server.pem; ssl_certificate_key $P/server.key;"
  # All three trust the same set, the system store plus the test CA, as the
  # pool does with KV_EXTRA_CA: loading it costs each new connection more
  # than the handshake.
  cat /etc/ssl/certs/ca-certificates.crt "$P/ca.pem" > "$P/trust.pem" 2>/dev/null || cp "$P/ca.pem" "$P/trust.pem"
  CURL_TLS=(--cacert "$P/trust.pem")
  ARIA_TLS=(--ca-certificate="$P/trust.pem")
  export KV_EXTRA_CA="$P/ca.pem"
fi
BASE="$SCHEME://127.0.0.1:$PORT"

N="$WORK/nginx"
cat > "$N/nginx.conf" <<EOF
worker_processes auto;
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
  tcp_nopush on;
  log_format bench '\$connection \$msec \$request_time \$status \$body_bytes_sent';
  access_log $N/access.log bench;
  server {
    $LISTEN
    root $WORK/www;
  }
}
EOF
"$NGINX" -p "$N" -e "$N/error.log" -c "$N/nginx.conf" -g 'daemon off;' &
NGINX_PID=$!
for _ in $(seq 100); do
  if curl -q -s -o /dev/null "${CURL_TLS[@]}" "$BASE/$(head -n1 "$WORK/names.txt")"; then break; fi
  kill -0 "$NGINX_PID" 2>/dev/null || { cat "$N/error.log" >&2; exit 1; }
  sleep 0.05
done

sed "s|^|$BASE/|" "$WORK/names.txt" > "$WORK/urls.txt"
sed 's|^\(.*\)$|url = "\1"|' "$WORK/urls.txt" > "$WORK/curl.cfg"

# ---- The contenders --------------------------------------------------------
run_curl() {
  # Its parallel progress meter shows even with -s: errors go to a file.
  curl -q -s -S --fail --parallel --parallel-max 10 "${CURL_TLS[@]}" \
    --remote-name-all --output-dir "$WORK/out" -K "$WORK/curl.cfg" 2> "$WORK/curl.err" ||
    { tail -c 2000 "$WORK/curl.err" >&2; return 1; }
}
run_aria2c() {
  aria2c -q -j10 -i "$WORK/urls.txt" -d "$WORK/out" "${ARIA_TLS[@]}" \
    --allow-overwrite=true --auto-file-renaming=false
}
run_pool() {
  "$DRIVER" "$BASE" "$WORK/names.txt" "$WORK/out" > "$WORK/pool.out"
}

# From nginx's log of one run: requests, connections, the most connections
# busy at once, and requests that were not 200.
log_stats() {
  awk '{
      start = $2 - $3; end = $2;
      if (!($1 in s) || start < s[$1]) s[$1] = start;
      if (!($1 in e) || end > e[$1]) e[$1] = end;
      n++; if ($4 != 200) bad++;
    }
    END {
      for (c in s) { printf "%.3f 1\n", s[c] > "/dev/stderr"; printf "%.3f -1\n", e[c] > "/dev/stderr"; conns++ }
      printf "%d %d %d\n", n, conns, bad
    }' "$N/access.log" 2> "$WORK/events.txt" > "$WORK/counts.txt"
  # Ends sort before starts at the same millisecond: a connection that ends
  # as another begins was not busy with it.
  local peak
  peak=$(sort -k1,1g -k2,2n "$WORK/events.txt" | awk '{ cur += $2; if (cur > peak) peak = cur } END { print peak + 0 }')
  echo "$(cat "$WORK/counts.txt") $peak"
}

# One timed run of a contender; appends "seconds requests connections
# peak" (plus the pool's own line) to $WORK/<name>.runs.
run_one() {
  local name=$1 t0 t1 got
  rm -rf "$WORK/out"
  mkdir -p "$WORK/out"
  : > "$N/access.log"
  t0=$(date +%s%N)
  "run_$name"
  t1=$(date +%s%N)
  got=$(find "$WORK/out" -type f -size "${BYTES}c" | wc -l)
  if [ "$got" -ne "$FILES" ]; then
    echo "$name: $got of $FILES files arrived whole" >&2
    exit 1
  fi
  read -r reqs conns bad peak < <(log_stats)
  if [ "$bad" -ne 0 ]; then
    echo "$name: $bad requests were not answered 200" >&2
    exit 1
  fi
  local extra=""
  if [ "$name" = pool ]; then extra=$(grep '^RESULT ' "$WORK/pool.out" | cut -d' ' -f2-); fi
  echo "$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f", (b - a) / 1e9 }') $reqs $conns $peak $extra" \
    >> "$WORK/$name.runs"
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "nginx $($NGINX -v 2>&1 | sed 's|.*/||'), $(curl --version | head -n1 | cut -d' ' -f1-2), aria2c $(aria2c --version | head -n1 | awk '{ print $3 }')"
echo "$FILES files of $KB KB over $SCHEME from $BASE into $WORK/out, $RUNS runs each after a warm-up run"
echo "load average $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) CPUs"

CONTENDERS=(curl pool aria2c)
for c in "${CONTENDERS[@]}"; do run_one "$c"; : > "$WORK/$c.runs"; done
for r in $(seq "$RUNS"); do
  for c in "${CONTENDERS[@]}"; do run_one "$c"; done
done

# Seconds of a contender's runs: wall time around curl and aria2c; for the
# pool the time inside the driver, since the program's pool lives in a
# running process (the driver's own start, about 0.1 s of loading
# libraries, is shown apart).
seconds_of() { if [ "$1" = pool ]; then cut -d' ' -f5 "$WORK/pool.runs"; else cut -d' ' -f1 "$WORK/$1.runs"; fi; }

CURL_MEDIAN=$(seconds_of curl | median)
printf '\n%-34s %9s %9s %9s %12s %12s\n' "contender" "median s" "best s" "vs curl" "connections" "peak at once"
for c in "${CONTENDERS[@]}"; do
  case $c in
    curl) label="curl --parallel --parallel-max 10" ;;
    pool) label="HttpClientPool, 10 threads" ;;
    aria2c) label="aria2c -j10 -i list" ;;
  esac
  med=$(seconds_of "$c" | median)
  best=$(seconds_of "$c" | sort -g | head -n1)
  conns=$(cut -d' ' -f3 "$WORK/$c.runs" | sort -n | uniq | paste -sd/)
  peak=$(cut -d' ' -f4 "$WORK/$c.runs" | sort -n | uniq | paste -sd/)
  ratio=$(awk -v a="$med" -v b="$CURL_MEDIAN" 'BEGIN { printf "%.2f", a / b }')
  printf '%-34s %9.3f %9.3f %9s %12s %12s\n' "$label" "$med" "$best" "$ratio" "$conns" "$peak"
done

# The pool's own counts: connections its clients opened and the most
# downloads running at once.
wall_med=$(cut -d' ' -f1 "$WORK/pool.runs" | median)
pconns=$(cut -d' ' -f8 "$WORK/pool.runs" | sort -n | uniq | paste -sd/)
ppeak=$(cut -d' ' -f9 "$WORK/pool.runs" | sort -n | uniq | paste -sd/)
printf '\nThe pool counted %s connections opened and %s downloads at once; with its process start the median is %.3f s (%.2f x curl).\n' \
  "$pconns" "$ppeak" "$wall_med" "$(awk -v a="$wall_med" -v b="$CURL_MEDIAN" 'BEGIN { print a / b }')"
echo "Connections and peaks list every value seen over the runs (a/b when they differed); nginx counts them."
GOAL=$(awk -v a="$(seconds_of pool | median)" -v b="$CURL_MEDIAN" 'BEGIN { print (a <= 1.5 * b) ? "met" : "missed" }')
echo "Goal, the pool's median within 1.5 x curl's: $GOAL"
