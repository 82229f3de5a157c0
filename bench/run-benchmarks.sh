#!/usr/bin/env bash
# make bench: each figure of the suite against its yardstick, measured side
# by side in one run, for each build given, and one table at the end (figure,
# yardstick, target, then what each build measured and whether it met it).
#
# Times are ratios of a program run to a yardstick run made just after it,
# alternating, the median of PEL_BENCH_RUNS (default 11) pairs; before each
# timed run its files are put in place and flushed (sync), with the page
# cache warm. Instruction counts come from valgrind's callgrind (a machine's
# load does not change them): (instructions on N records - on none) / N.
#
# Usage: run-benchmarks.sh [NAME=]BIN_DIR...   (the programs and bench
# helpers of each build; NAME heads its column, the folder by default)
# PEL_BENCH_RECORDS (default 1000000), PEL_BENCH_LARGEST (default 10000000,
# the largest history of the memory rows), PEL_BENCH_DIR (scratch folder),
# PEL_BENCH_CALLS (default 200, the calls of the per-call figure).
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: run-benchmarks.sh [NAME=]BIN_DIR..." >&2; exit 2; }
names=() bins=()
for arg in "$@"; do
  dir=${arg#*=}
  names+=("$([ "$dir" = "$arg" ] && echo "$dir" || echo "${arg%%=*}")")
  bins+=("$(cd "$dir" && pwd)")
done
bin=${bins[0]}
here=$(cd "$(dirname "$0")" && pwd)
runs=${PEL_BENCH_RUNS:-11}
records=${PEL_BENCH_RECORDS:-1000000}
calls_timed=${PEL_BENCH_CALLS:-200}
largest=${PEL_BENCH_LARGEST:-10000000}
work=$(mktemp -d "${PEL_BENCH_DIR:-${TMPDIR:-/tmp}}/pel-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

# The table: the rows' figures, yardsticks and targets in the order the
# first build measured them, and each build's cells by row number.
figures=() yardsticks=() targets=()
declare -A cells
build=0 row_at=0
failed=0
# row FIGURE MEASURED YARDSTICK TARGET MET(0/1)
row() {
  local met=yes
  [ "$5" = 1 ] || { met=NO; failed=1; }
  if [ "$build" = 0 ]; then
    figures+=("$1") yardsticks+=("$3") targets+=("$4")
  fi
  cells[$build,$row_at]="$2 $met"
  row_at=$((row_at + 1))
  printf '  %s: %s (%s; target %s) %s\n' "$1" "$2" "$3" "$4" "$met" >&2
}
# The instruction counts of each build, for their spread across the builds.
declare -A counts
count_names=()
# count_row FIGURE COUNT YARDSTICK TARGET MET(0/1)
count_row() {
  [ "$build" = 0 ] && count_names+=("$1")
  counts[$1,$build]=$2
  row "$@"
}
within() { awk -v v="$1" -v t="$2" 'BEGIN { exit !(v <= t) }' && echo 1 || echo 0; }

# Seconds of one run of a command (measure's report), stdin from $in.
in=/dev/null
timed() {
  "$bin/measure" --in "$in" --report "$work/.report" "$@" 2>/dev/null || true
  awk '{ print $2 }' "$work/.report"
}
rss_of() {
  "$bin/measure" --in "$in" --report "$work/.report" "$@" 2>/dev/null || true
  awk '{ print $4 }' "$work/.report"
}
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# pair SETUP_A CMD_A SETUP_B CMD_B: the median ratio A/B of alternating runs.
pair() {
  local ratios=() a b
  for ((i = 0; i < runs; i++)); do
    eval "$1"; sync; a=$(eval timed "$2")
    eval "$3"; sync; b=$(eval timed "$4")
    ratios+=("$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.4f", (b > 0 ? a / b : 999) }')")
  done
  median "${ratios[@]}"
}

config() {  # config FILE HOW_MANY_DAILY
  printf '%s\r\n' "Bench Config 03-12-2026" "Bench Board" "1" "CALLER" \
    "@X0B" "@X0E" "@X0F" "@X0A" "@X0C" "@X09" "A" "B" "C" "D" "E" \
    "0" "1" "1" "$2" "USERS" "0" "header.txt" "footer.txt" "TCAN" "0" '""' "bulletin.txt" > "$1"
}

echo "fixtures: $records records" >&2
printf 'Last Callers\r\n' > header.txt
printf 'End\r\n' > footer.txt
config notrim.1 999999999
config half.1 $((records / 2))
"$bin/make_history" master "$records"
"$bin/make_history" blanked "$records" 10
cat master blanked > /dev/null
cp master peltemp.all
"$bin/pelmerge" NOTRIM.1/1 > /dev/null
cp bulletin.txt bulletin.master

# Every figure of one build: measure_build NAME BIN_DIR.
measure_build() {
name=$1 bin=$2
cd "$work"
case "$name" in *Release*) merge_most=300 ;; *) merge_most=350 ;; esac

echo "$name: bulletin without trim" >&2
r=$(pair "cp master peltemp.all; cp bulletin.master bulletin.txt" "$bin/pelmerge NOTRIM.1/1" \
         "rm -f new; cp bulletin.master old" "sh -c 'cp master new && mv new old'")
row "pelmerge, $records records, no trim" "$r x" "cp + mv over a bulletin" "<= 1.2 x" "$(within "$r" 1.2)"

echo "bulletin and trim" >&2
r=$(pair "cp master peltemp.all; cp bulletin.master bulletin.txt" "$bin/pelmerge HALF.1/1" \
         "rm -f new copy; cp bulletin.master old; cp master hist" \
         "sh -c 'cp master new && mv new old && cp master copy && sync -d copy && mv copy hist'")
row "pelmerge, $records records, trim to half" "$r x" "that + cp, fdatasync, mv over" "<= 1.1 x" "$(within "$r" 1.1)"

echo "pack and statistics" >&2
export PEL_STATS_WAIT_MS=0
r=$(pair "cp blanked peltemp.all" "$bin/pelmend STATS" \
         "rm -f copy; cp blanked hist" "sh -c 'cp blanked copy && sync -d copy && mv copy hist'")
row "pelmend STATS, $records records, 10% blanked" "$r x" "cp, fdatasync, mv over" "<= 0.8 x" "$(within "$r" 0.8)"
# The same pack's disk work made plainly: what the disk leaves to gain.
r=$(pair "cp blanked peltemp.all" "$bin/pelmend STATS" \
         "rm -f plain.copy; cp blanked plain.hist" "$bin/plain_pack plain.hist plain.copy")
row "pelmend STATS against the same pack in plain C" "$r x" "bench/plain_pack.c" "<= 1.0 x" "$(within "$r" 1.0)"

echo "search" >&2
printf 'szzqqxx\r\r\x1bx' > search.keys
r=$(pair "cp master peltemp.all; in=search.keys" "$bin/pelmend ALL" \
         "in=/dev/null" "grep -c -i zzqqxx peltemp.all")
in=/dev/null
row "search without a hit, $records records" "$r x" "grep -c -i" "<= 1.0 x" "$(within "$r" 1.0)"

if [ -x "$bin/pelview" ]; then
  echo "export" >&2
  # Each writes a file of its own afresh: the previous run's output (the
  # export's 2.4 times as large as the copy's) is removed before the timing
  # on both sides, so that neither is timed freeing it.
  r=$(pair "rm -f out.json" "$bin/measure --out out.json $bin/pelview --json master" \
           "rm -f out.copy" "cp master out.copy")
  row "pelview --json, $records records" "$r x" "cp" "<= 2.0 x" "$(within "$r" 2.0)"

  echo "web page" >&2
  # A bulletin of 100 caller lines, as pelmerge writes it, made into a page
  # put in place with -o: the median of the runs' wall times.
  "$bin/make_history" hundred 100
  cp hundred peltemp.all
  "$bin/pelmerge" NOTRIM.1/1 > /dev/null
  cp bulletin.txt bulletin.hundred
  times=()
  for ((i = 0; i < runs; i++)); do
    times+=("$(timed "$bin/pelview" --html -o page.html bulletin.hundred)")
  done
  ms=$(awk -v s="$(median "${times[@]}")" 'BEGIN { printf "%.2f", s * 1000 }')
  row "pelview --html -o, 100-line bulletin" "$ms ms" "wall time" "< 20 ms" "$(within "$ms" 19.999)"
fi

echo "logger on a long caller log" >&2
demo="$here/../demo"
for size in small large; do
  mkdir -p "$size"
  cp "$demo/PELCFG.1" "$demo/HEADER.TXT" "$demo/FOOTER.TXT" "$size/"
  truncate -s "$([ $size = small ] && echo 1024 || echo $((1024 * 1024 * 1024)))" "$size/CALLER1"
  tail -c $((26 * 64)) "$demo/CALLER1" >> "$size/CALLER1"
done
r=$(pair "cd '$work/large'; rm -f peltemp.* pelpend.* LASTCALL.BBS" "$bin/pellog PELCFG.1/1" \
         "cd '$work/small'; rm -f peltemp.* pelpend.* LASTCALL.BBS" "$bin/pellog PELCFG.1/1")
cd "$work"
[ "$(stat -c %s large/peltemp.1)" = 130 ] || { echo "the logger recorded nothing" >&2; exit 1; }
row "pellog, 1 GiB caller log" "$r x" "the same call in a 1 KiB log" "<= 1.2 x" "$(within "$r" 1.2)"

echo "watcher" >&2
# 8 nodes, each making calls one after another on a local disk: from the
# log-off write to the record in peltemp.all, over the settle time; then
# pelwatch's CPU time idle over 60 s.
rm -rf watch; mkdir -p watch
settle=0.5
"$bin/watch_latency" "$bin" "$work/watch" 8 25 "$settle" 60 > watch.out || true
read -r _ calls _ recorded _ p50 _ p99 _ worst < <(head -n 1 watch.out)
idle_ms=$(awk '/^idle_cpu_ms/ { print $2 }' watch.out)
row "pelwatch, 8 nodes, 25 calls each: log-off to peltemp.all, p99" \
    "settle + $p99 ms ($recorded of $calls calls; p50 $p50 ms, max $worst ms)" \
    "settle time $settle s" "<= settle + 50 ms" \
    "$([ "$recorded" = "$calls" ] && within "$p99" 50 || echo 0)"
row "pelwatch idle CPU time over 60 s, 8 nodes on a local disk" "$idle_ms ms" "-" "< 10 ms" \
    "$(awk -v v="$idle_ms" 'BEGIN { print (v != "" && v < 10) ? 1 : 0 }')"


if command -v valgrind > /dev/null; then
  echo "instructions" >&2
  n=100000
  "$bin/make_history" small.all "$n"
  "$bin/make_history" small.blanked "$n" 10
  instructions() {
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null </dev/null |
      awk '/Collected/ { print $4 }'
  }
  per_record() {  # per_record SETUP_FULL SETUP_EMPTY CMD...
    local full empty setup_full=$1 setup_empty=$2
    shift 2
    eval "$setup_full"; full=$(instructions "$@")
    eval "$setup_empty"; empty=$(instructions "$@")
    awk -v f="$full" -v e="$empty" -v n="$n" 'BEGIN { printf "%d", (f - e) / n }'
  }
  i=$(per_record "cp small.all peltemp.all" ": > peltemp.all" "$bin/pelmerge" NOTRIM.1/1)
  count_row "pelmerge instructions per record, no trim" "$i" "callgrind, $n records" \
      "<= 350 (-O2), <= 300 (Release)" "$(within "$i" "$merge_most")"
  i=$(per_record "cp small.blanked peltemp.all" ": > peltemp.all" "$bin/pelmend" STATS)
  count_row "pelmend STATS instructions per record" "$i" "callgrind, $n records" "<= 160" "$(within "$i" 160)"
  searched() {
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$bin/pelmend" ALL < search.keys 2>&1 >/dev/null |
      awk '/Collected/ { print $4 }'
  }
  cp small.all peltemp.all; full=$(searched)
  : > peltemp.all; empty=$(searched)
  i=$(awk -v f="$full" -v e="$empty" -v n="$n" 'BEGIN { printf "%d", (f - e) / n }')
  count_row "search instructions per record" "$i" "callgrind, $n records" "<= 200" "$(within "$i" 200)"
  if [ -x "$bin/pelview" ]; then
    i=$(per_record "cp small.all export.in" ": > export.in" "$bin/pelview" --json export.in)
    count_row "pelview --json instructions per record" "$i" "callgrind, $n records" "-" 1
  fi
else
  row "instruction counts" "not measured" "valgrind missing" "-" 0
fi

echo "cost of a call" >&2
# pellog, which builds the bulletin after its record in its own process, on
# a 20-record peltemp.all trimmed on every call, against a plain C program that makes the same
# writes with three flushes, alternating; then 8 nodes logging back to back
# into one folder.
rm -rf call; mkdir -p call
"$bin/call_cost" "$bin" "$work/call" single "$calls_timed" > call.out || true
read -r _ _ our50 _ our99 _ _ yard50 _ yard99 _ call_failed < call.out
r50=$(awk -v a="$our50" -v b="$yard50" 'BEGIN { printf "%.2f", a / b }')
r99=$(awk -v a="$our99" -v b="$yard99" 'BEGIN { printf "%.2f", a / b }')
row "pellog with its bulletin per call, 20 records trimmed, p50" "$r50 x ($our50 ms)" \
    "bench/flush_yardstick.c, 3 fdatasync ($yard50 ms)" "<= 1.5 x" \
    "$([ "$call_failed" = 0 ] && within "$r50" 1.5 || echo 0)"
row "pellog with its bulletin per call, 20 records trimmed, p99" "$r99 x ($our99 ms)" \
    "bench/flush_yardstick.c ($yard99 ms)" "<= 2 x" "$([ "$call_failed" = 0 ] && within "$r99" 2 || echo 0)"
rm -rf nodes; mkdir -p nodes
"$bin/call_cost" "$bin" "$work/nodes" nodes 8 50 > nodes.out || true
read -r _ calls _ recorded _ lost _ doubled _ gave_up _ p50 _ p99 _ worst < nodes.out
row "8 nodes logging back to back, 400 calls: per call, p99" \
    "$p99 ms (p50 $p50, max $worst; lost $lost, doubled $doubled, failed runs $gave_up)" \
    "-" "<= 100 ms, none lost, doubled or failed" \
    "$([ "$recorded" = "$calls" ] && [ "$doubled" = 0 ] && [ "$gave_up" = 0 ] && within "$p99" 100 || echo 0)"

echo "memory and cost by size" >&2
sizes=(10000 100000 1000000)
[ "$largest" -gt 1000000 ] && sizes+=("$largest")
rss_max=0 per="" first_ratio="" ratio="" linear=1
for n in "${sizes[@]}"; do
  "$bin/make_history" sized "$n"
  cp sized peltemp.all; sync
  rss=$(rss_of "$bin/pelmerge" NOTRIM.1/1)
  [ "$rss" -gt "$rss_max" ] && rss_max=$rss
  per="$per $n:${rss}KiB"
  if [ "$n" -ge 1000000 ]; then
    # Cost against the same size's yardstick: on a virtual machine the
    # first touch of much memory costs every program alike, so time per
    # record alone says more about the machine than about the program.
    cp bulletin.txt bulletin.sized
    ratio=$(runs=5 pair "cp sized peltemp.all" "$bin/pelmerge NOTRIM.1/1" \
                "rm -f new; cp bulletin.sized old" "sh -c 'cp sized new && mv new old'")
    [ -n "$first_ratio" ] || first_ratio=$ratio
    rm -f bulletin.sized old
  fi
  rm -f sized
done
if [ "$ratio" != "$first_ratio" ]; then
  # From a million records on, the cost per record may not grow by more
  # than a fifth.
  linear=$(awk -v r="$ratio" -v f="$first_ratio" 'BEGIN { print (r <= 1.2 * f) ? 1 : 0 }')
fi
row "pelmerge peak resident size" "$((rss_max / 1024)) MiB ($per )" "largest of the sizes" "< 16 MiB" "$([ "$rss_max" -lt 16384 ] && echo 1 || echo 0)"
row "pelmerge cost per record, 1M to ${sizes[-1]} records" "$first_ratio x to $ratio x" "cp + mv over a bulletin, same size" "linear (within 1.2 x)" "$linear"
if [ -x "$bin/pelview" ]; then
  "$bin/make_history" sized "${sizes[-1]}"
  rss=$(rss_of "$bin/pelview" --json sized)
  row "pelview --json peak resident size, ${sizes[-1]} records" "$((rss / 1024)) MiB" "-" "< 16 MiB" "$([ "$rss" -lt 16384 ] && echo 1 || echo 0)"
fi

}

# The CPU time the host took from this machine while the times were taken
# (/proc/stat's steal against the time run): on a busy host it slows the
# programs that run on several cores more than their yardsticks.
cpu_ticks() { awk '/^cpu / { print $2 + $3 + $4 + $7 + $8, $9 }' /proc/stat; }
read -r run_before steal_before < <(cpu_ticks)
for ((build = 0; build < ${#bins[@]}; build++)); do
  row_at=0
  measure_build "${names[build]}" "${bins[build]}"
done
read -r run_after steal_after < <(cpu_ticks)
steal=$(awk -v r=$((run_after - run_before)) -v s=$((steal_after - steal_before)) \
            'BEGIN { printf "%.0f", (r + s > 0 ? 100 * s / (r + s) : 0) }')

echo
header="| Figure | Yardstick | Target |" rule="|---|---|---|"
for name in "${names[@]}"; do header+=" $name |" rule+="---|"; done
echo "$header"
echo "$rule"
for ((i = 0; i < ${#figures[@]}; i++)); do
  line="| ${figures[i]} | ${yardsticks[i]} | ${targets[i]} |"
  for ((b = 0; b < ${#bins[@]}; b++)); do line+=" ${cells[$b,$i]:-not measured} |"; done
  echo "$line"
done
if [ ${#bins[@]} -gt 1 ] && [ ${#count_names[@]} -gt 0 ]; then
  # No build's loops may cost much more than another's.
  echo
  echo "| Instructions per record | Fewest | Most | Most / fewest | Target | Met |"
  echo "|---|---|---|---|---|---|"
  for figure in "${count_names[@]}"; do
    values=()
    for ((b = 0; b < ${#bins[@]}; b++)); do values+=("${counts[$figure,$b]:-0}"); done
    read -r low high < <(printf '%s\n' "${values[@]}" | sort -n | awk 'NR == 1 { l = $1 } { h = $1 } END { print l, h }')
    spread=$(awk -v l="$low" -v h="$high" 'BEGIN { printf "%.2f", (l > 0 ? h / l : 999) }')
    met=$(within "$spread" 1.25)
    [ "$met" = 1 ] || failed=1
    echo "| ${figure% per record} | $low | $high | $spread x | <= 1.25 x | $([ "$met" = 1 ] && echo yes || echo NO) |"
  done
fi
echo
echo "CPU time taken by the host while the times were measured: ${steal}%"
exit $failed
