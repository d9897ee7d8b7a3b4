#!/usr/bin/env bash
# The MAME list import against xmllint: the real list that Debian's MAME
# prints ("mame -listxml", about 270 MB and 45,000 machines) imported by
# build/bench/mame_bench (streamed into table mame), with its time and peak
# memory, against "xmllint --stream --noout" of the same file, several runs
# each, interleaved; then MAME2CAT over the imported rows and the MAME
# platform's synchronisation over 40,000 set files (from the last run).
# Prints the medians and the ratio of the import's median to xmllint's.
#
# Set-up of its own (benchmark only, needs root): installs the packages mame,
# libxml2-utils and time when they are missing.
# Environment: BUILD_DIR (default build), KV_BENCH_RUNS (3), KV_BENCH_SETS
# (40000), KV_BENCH_LIST=FILE to use a list made before instead of running
# mame, KV_BENCH_KEEP=1 to keep the temporary folder.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR="${BUILD_DIR:-build}"
RUNS="${KV_BENCH_RUNS:-3}"
DRIVER="$BUILD_DIR/bench/mame_bench"
MAME=/usr/games/mame

need=()
[ -x "$MAME" ] || need+=(mame)
command -v xmllint >/dev/null || need+=(libxml2-utils)
[ -x /usr/bin/time ] || need+=(time)
if [ "${#need[@]}" -gt 0 ]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${need[@]}"
fi
[ -x "$DRIVER" ] || { echo "missing: $DRIVER (build with ./tools/build.sh mame_bench)" >&2; exit 2; }

WORK="$(mktemp -d)"
if [ "${KV_BENCH_KEEP:-0}" != 1 ]; then trap 'rm -rf "$WORK"' EXIT; fi
LIST="${KV_BENCH_LIST:-}"
if [ -z "$LIST" ]; then
  LIST="$WORK/mame.xml"
  # MAME writes its list to standard output; its own settings stay in WORK.
  (cd "$WORK" && HOME="$WORK" "$MAME" -listxml > "$LIST")
fi
echo "list: $(stat -c %s "$LIST") bytes, $(grep -c '<machine ' "$LIST") machines"

median() { sort -n | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }

: > "$WORK/xmllint.ms"; : > "$WORK/xmllint.cpu"; : > "$WORK/xmllint.kib"
: > "$WORK/import.ms"; : > "$WORK/import.cpu"; : > "$WORK/import.kib"
for i in $(seq "$RUNS"); do
  # xmllint: wall and CPU time (user + system) and peak memory from GNU time.
  /usr/bin/time -f '%e %U %S %M' -o "$WORK/xt" xmllint --stream --noout "$LIST"
  awk '{print $1 * 1000}' "$WORK/xt" >> "$WORK/xmllint.ms"
  awk '{print ($2 + $3) * 1000}' "$WORK/xt" >> "$WORK/xmllint.cpu"
  awk '{print $4}' "$WORK/xt" >> "$WORK/xmllint.kib"
  rm -rf "$WORK/app"; mkdir -p "$WORK/app"
  if [ "$i" = "$RUNS" ]; then only=; else only=import; fi
  KV_BENCH_ONLY="$only" KV_BENCH_DIR="$WORK/app" "$DRIVER" "$LIST" > "$WORK/run.txt"
  awk '$1=="import_ms"{print $2}' "$WORK/run.txt" >> "$WORK/import.ms"
  awk '$1=="import_cpu_ms"{print $2}' "$WORK/run.txt" >> "$WORK/import.cpu"
  awk '$1=="import_peak_rss_kib"{print $2}' "$WORK/run.txt" >> "$WORK/import.kib"
done

xm=$(median < "$WORK/xmllint.ms"); xc=$(median < "$WORK/xmllint.cpu")
im=$(median < "$WORK/import.ms"); ic=$(median < "$WORK/import.cpu")
echo "xmllint --stream --noout   median wall ${xm} ms, CPU ${xc} ms   (wall runs: $(tr '\n' ' ' < "$WORK/xmllint.ms"))"
echo "xmllint peak memory        median $(median < "$WORK/xmllint.kib") KiB"
echo "import (MameImport)        median wall ${im} ms, CPU ${ic} ms   (wall runs: $(tr '\n' ' ' < "$WORK/import.ms"))"
echo "import peak memory         median $(median < "$WORK/import.kib") KiB (whole process)"
awk -v a="$im" -v b="$xm" -v c="$ic" -v d="$xc" \
  'BEGIN {printf "import / xmllint           wall %.2f, CPU %.2f (goal <= 1.5)\n", a / b, c / d}'
echo "last run:"
sed 's/^/  /' "$WORK/run.txt"
