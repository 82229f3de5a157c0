#!/usr/bin/env bash
# Bulletin and trim of a 1,000,000-record history against copying the history
# file with cp, and pelmerge's peak resident size.
# Usage: bulletin_bench.sh BIN_DIR   (BIN_DIR holds pelmerge, bulletin_history
# and bulletin_rusage). Targets: at most 1.5 times cp, peak RSS under 16 MiB.
set -euo pipefail
bin=$(cd "${1:?usage: bulletin_bench.sh BIN_DIR}" && pwd)
records=${PEL_BENCH_RECORDS:-1000000}
keep=${PEL_BENCH_KEEP:-100}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

printf '%s\r\n' "Bench Config 03-12-2026" "Bench Board" "1" "CALLER." \
  "@X0B" "@X0E" "@X0F" "@X0A" "@X0C" "@X09" "A" "B" "C" "D" "E" \
  "0" "1" "1" "$keep" "USERS" "0" "header.txt" "footer.txt" "TCAN" "0" '""' "bulletin.txt" \
  > pelcfg.1
printf 'Last Callers\r\n' > header.txt
printf 'End\r\n' > footer.txt

"$bin/bulletin_history" master.all "$records"
bytes=$(stat -c %s master.all)

# Warm the page cache, then time cp of the history.
cat master.all > /dev/null
cp_out=$("$bin/bulletin_rusage" cp master.all copy.all 2>&1 >/dev/null)
cp_s=$(awk '{print $2}' <<<"$cp_out")
rm -f copy.all

cp master.all peltemp.all
merge_out=$(PEL_NOW= "$bin/bulletin_rusage" "$bin/pelmerge" PELCFG.1/1 2>&1 >/dev/null)
merge_s=$(awk '{print $2}' <<<"$merge_out")
rss_kib=$(awk '{print $4}' <<<"$merge_out")
status=$(awk '{print $6}' <<<"$merge_out")
kept=$(( $(stat -c %s peltemp.all) / 130 ))

echo "history: $records records ($bytes bytes), HowManyDaily $keep, kept $kept, status $status"
echo "cp of the history:       ${cp_s} s"
echo "pelmerge bulletin+trim:  ${merge_s} s"
ratio=$(awk -v m="$merge_s" -v c="$cp_s" 'BEGIN { if (c > 0) printf "%.2f", m / c; else print "inf" }')
echo "ratio to cp:             ${ratio} (target <= 1.5)"
echo "peak RSS:                ${rss_kib} KiB (target < 16384)"
ok=1
awk -v r="$ratio" 'BEGIN { exit !(r != "inf" && r <= 1.5) }' || ok=0
[ "$rss_kib" -lt 16384 ] || ok=0
[ "$status" = 0 ] || ok=0
[ "$ok" = 1 ] && echo "bulletin bench: within targets" || { echo "bulletin bench: OUTSIDE targets"; exit 1; }
