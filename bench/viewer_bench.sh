#!/usr/bin/env bash
# pelview --json of a 1,000,000-record history against copying the history
# with cp, and pelview's peak resident size.
# Usage: viewer_bench.sh BIN_DIR   (BIN_DIR holds pelview, bulletin_history
# and bulletin_rusage). Targets: at most 2 times cp, peak RSS under 16 MiB.
#
# Both commands write a new file in the same folder. They run alternately,
# PEL_BENCH_RUNS times each (11 unless set, at least 11 for a verdict), with
# the history in the page cache and every file flushed and the previous
# output removed before each timed run; the medians are compared.
set -euo pipefail
bin=$(cd "${1:?usage: viewer_bench.sh BIN_DIR}" && pwd)
records=${PEL_BENCH_RECORDS:-1000000}
runs=${PEL_BENCH_RUNS:-11}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

"$bin/bulletin_history" history.all "$records"
bytes=$(stat -c %s history.all)
cat history.all > /dev/null

# One timed run of a command with its stdout to OUTPUT: appends its seconds
# to the array named by TIMES, sets last_rss (KiB), notes a failed status.
#   timed TIMES OUTPUT COMMAND [ARGS...]
bad_status=0
timed() {
  local -n times=$1
  local output=$2 result
  shift 2
  result=$("$bin/bulletin_rusage" "$@" 2>&1 >"$output") || true
  read -r _ seconds _ rss _ status <<<"$result"
  times+=("$seconds")
  [ "$status" = 0 ] || bad_status=1
  last_rss=$rss
}

cp_times=()
view_times=()
max_rss=0
for ((i = 0; i < runs; ++i)); do
  rm -f copy.all
  sync
  timed cp_times /dev/null cp history.all copy.all

  rm -f calls.jsonl
  sync
  timed view_times calls.jsonl "$bin/pelview" --json history.all
  [ "$last_rss" -gt "$max_rss" ] && max_rss=$last_rss
done
lines=$(wc -l < calls.jsonl)
out_bytes=$(stat -c %s calls.jsonl)

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
cp_s=$(median "${cp_times[@]}")
view_s=$(median "${view_times[@]}")
ratio=$(awk -v v="$view_s" -v c="$cp_s" 'BEGIN { if (c > 0) printf "%.2f", v / c; else print "inf" }')

echo "history: $records records ($bytes bytes); JSON Lines: $lines lines ($out_bytes bytes)"
echo "runs of each:            $runs, alternating"
echo "cp of the history:       ${cp_s} s (median; all: ${cp_times[*]})"
echo "pelview --json:          ${view_s} s (median; all: ${view_times[*]})"
echo "ratio to cp:             ${ratio} (target <= 2)"
echo "peak RSS:                ${max_rss} KiB (target < 16384)"
ok=1
awk -v r="$ratio" 'BEGIN { exit !(r != "inf" && r <= 2) }' || ok=0
[ "$max_rss" -lt 16384 ] || ok=0
[ "$bad_status" = 0 ] || ok=0
[ "$lines" = "$records" ] || ok=0
[ "$runs" -ge 11 ] || ok=0
[ "$ok" = 1 ] && echo "viewer bench: targets met" || { echo "viewer bench: targets NOT met"; exit 1; }
