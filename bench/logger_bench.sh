#!/usr/bin/env bash
# A pellog run on a 1 GiB caller log against one on a 1 KiB log with the same
# last call: the scan reads only the last call's records, so the two should
# cost about the same (target: the large run within 1.2 times the small one).
set -euo pipefail
bin=$(cd "${1:?usage: logger_bench.sh BIN_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
demo="$here/../demo"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
runs=${PEL_BENCH_RUNS:-20}

# The demo's last call (its final 26 records) after `size` bytes of zeros.
make_folder() {
  local dir=$1 size=$2
  mkdir -p "$dir"
  cp "$demo/PELCFG.1" "$demo/HEADER.TXT" "$demo/FOOTER.TXT" "$dir/"
  truncate -s "$size" "$dir/CALLER1"
  tail -c $((26 * 64)) "$demo/CALLER1" >> "$dir/CALLER1"
}

# Seconds for `runs` runs, each on a fresh history (so every run records).
time_runs() {
  local dir=$1 start end
  start=$(date +%s.%N)
  for ((i = 0; i < runs; i++)); do
    rm -f "$dir"/peltemp.* "$dir"/pelpend.* "$dir/LASTCALL.BBS"
    (cd "$dir" && PEL_WAIT_MS=20 "$bin/pellog" PELCFG.1/1 >/dev/null 2>&1 </dev/null)
  done
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f", b - a }'
}

make_folder "$work/small" 1024
make_folder "$work/large" $((1024 * 1024 * 1024))
time_runs "$work/small" >/dev/null  # warm up
small=$(time_runs "$work/small")
large=$(time_runs "$work/large")
ratio=$(awk -v a="$small" -v b="$large" 'BEGIN { printf "%.4f", b / a }')
printf 'pellog, %d runs: 1 KiB log %.3f s, 1 GiB log %.3f s, ratio %.2f (target <= 1.20)\n' \
  "$runs" "$small" "$large" "$ratio"
# Each run must record the call, or the comparison means nothing.
for size in small large; do
  [ "$(stat -c %s "$work/$size/peltemp.1")" = 130 ] || { echo "logger_bench: no record in $size" >&2; exit 1; }
done
if awk -v r="$ratio" 'BEGIN { exit !(r > 1.2) }'; then
  echo "logger_bench: the large log costs more than 1.2 times the small one" >&2
  exit 1
fi
