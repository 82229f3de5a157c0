#!/usr/bin/env bash
# pelmend on a history of 1,000,000 records:
#  - `pelmend STATS` (pack and statistics) against a cp of the same file,
#    target at most 1.5 times; the pack must also flush its copy to disk
#    and free the old file, so the cost of a cp that does the same (flush,
#    remove) is printed beside it for reference;
#  - a search that finds nothing against `grep -c -i` of the same text over
#    the file, target at most 3 times.
# Usage: editor_bench.sh BIN_DIR
set -euo pipefail
bin=$(cd "${1:?usage: editor_bench.sh BIN_DIR}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# 129 bytes of fields and reserved bytes, and a line feed as the last
# reserved byte: 130 bytes a record. Every tenth record is blanked.
awk 'BEGIN {
  for (i = 0; i < 1000000; i++) {
    name = (i % 10 == 9) ? " " : sprintf("Caller Number %d", i);
    printf "%-3s%-9s%-25s%-5s%-4s%-8s%-4s%-4s%-4s%-5s%-30s%-28s\n",
      " " (i % 9 + 1), "03-12-26", name, "09:15", " 12", "9600", " 1", " 2", " 3",
      " 1600", "Springfield, IL", ""
  }
}' > history.orig
size=$(stat -c %s history.orig)
[ "$size" -eq 130000000 ] || { echo "bad history size $size"; exit 1; }

now() { date +%s%N; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
status=0

# Pack and statistics against a copy.
cp history.orig warm && rm warm
t0=$(now); cp history.orig copied; t1=$(now)
cp_ns=$((t1 - t0)); rm copied
cp history.orig old && sync
t0=$(now); cp history.orig copied; sync copied; rm old; t1=$(now)
rm copied
flushed_ns=$((t1 - t0))
cp history.orig peltemp.all
sync
t0=$(now)
PEL_STATS_WAIT_MS=0 "$bin/pelmend" STATS </dev/null >/dev/null
t1=$(now)
stats_ns=$((t1 - t0))
kept=$(( $(stat -c %s peltemp.all) / 130 ))
r=$(ratio "$stats_ns" "$cp_ns")
echo "pelmend STATS: $((stats_ns / 1000000)) ms, cp: $((cp_ns / 1000000)) ms, ratio $r (target 1.5), kept $kept"
echo "  for reference, cp + flush + remove of the old file: $((flushed_ns / 1000000)) ms, ratio $(ratio "$stats_ns" "$flushed_ns")"
awk -v r="$r" 'BEGIN { exit !(r <= 1.5) }' || status=1

# A search with no hit against grep.
cp history.orig peltemp.all
t0=$(now); grep -c -i zzqqxx peltemp.all >/dev/null || true; t1=$(now)
grep_ns=$((t1 - t0))
t0=$(now)
printf 'szzqqxx\r\r\x1bx' | "$bin/pelmend" ALL >/dev/null
t1=$(now)
search_ns=$((t1 - t0))
r=$(ratio "$search_ns" "$grep_ns")
echo "search: $((search_ns / 1000000)) ms, grep -c -i: $((grep_ns / 1000000)) ms, ratio $r (target 3)"
awk -v r="$r" 'BEGIN { exit !(r <= 3) }' || status=1
exit $status
