#!/usr/bin/env bash
# The suite's nodes on two machines sharing one BBS folder through GlusterFS.
#
# Starts a private GlusterFS server (glusterd and one brick per volume, by
# hand, state, run and log folders of its own) and mounts each volume twice,
# each FUSE client in a network namespace of its own standing for a machine.
# For each volume:
#   1. lock_probe checks the lock primitives the sharing modes use across the
#      two mounts, and whether a name replaced on one mount is seen on the
#      other; a third mount whose client is killed must free its locks.
#      wait_probe: a wait for a holder on the other mount is cut off by its
#      deadline and leaves no lock behind, and a waiter wakes within 50 ms
#      of the release, in both directions.
#   2. Eight nodes (1-4 on mount A, 5-8 on mount B) each log CALLS calls with
#      the built pellog, which hands over to pelmerge (bulletin, trim), while
#      pelmend STATS packs the history now on one mount, now on the other.
#   3. pelmend ALL holds the history on mount A while node 5 on mount B waits
#      for it, then ends on Escape; the node then records its call.
#   4. One more run per node brings in calls kept pending, a last pelmerge
#      trims, and history_check counts every call in peltemp.all and in its
#      node file.
#   5. In a folder of its own (HowManyDaily 3), node 1 on mount A is killed
#      between its append to peltemp.all and the emptying of its journal
#      (strace), node 5 on mount B logs three calls whose trims drop node 1's
#      and pelmend STATS packs on B; node 1's next run on A must neither
#      bring the dropped call back nor lose its new one. The history shows
#      another st_dev on each mount: B's trims must know the marker names
#      the same file.
#   6. (safe volume) pelwatch for a BBS that cannot run pellog: a pelwatch
#      on mount A watches nodes 1-4 (polling, chosen by itself), one on
#      mount B nodes 5-8 (--poll), while the stand-in BBS writes the logs of
#      nodes 1-4 through mount B and of 5-8 through mount A, record by
#      record, WATCH_CALLS calls a node; the watcher on A is killed halfway
#      and started again, a log is rotated and another emptied. Every call
#      must be once in its node's history and in peltemp.all, none early.
#   7. (safe volume) machine A is cut off from the server (its link on the
#      server's bridge down) for a few seconds while node 1 logs on A and
#      node 2 on B: how long the runs on each machine block and how they
#      end, what reaches stderr and the error logs; no call lost or doubled.
#      PEL_CLUSTER_PARTITIONS="5 60 180" runs partitions of those lengths
#      (beyond network.ping-timeout only reported).
#
# Volumes: "safe" with the options that make the suite safe across machines
# (client caches off, strict locks, FUSE timeouts 0): every count must be
# exact. "defaults" with the volume's and the mount's defaults: only that
# peltemp.all is never emptied is asserted; the rest is reported.
#
# The history starts with KEEP filler records and HowManyDaily is KEEP, at
# least the number of calls: every pelmerge after a call trims, and a trim
# can only drop fillers (see history_check.cc for the exact rule).
#
# Usage: gluster-stress.sh --programs BIN --tools DIR --standin PROGRAM
#                          [--results DIR] [--volumes safe,defaults] [--calls N]
#                          [--watch-calls N] [--without OPTION]... [--phases LIST]
# (--without leaves one option of the safe volume or mount at its default.
# --phases runs only the steps named, comma-separated: probes (step 1),
# stress (2-5), watch (6), partition (7); each works in a folder of its own,
# so "--volumes safe --phases watch" runs step 6 alone, in well under a
# minute.)
# Requires root, /dev/fuse, network namespaces and the [test] packages of
# setup/packages.txt. Exits 0 when every assertion held, 1 with "FAIL:
# reason" lines otherwise; where the machine cannot run it, 77 (ctest's
# skip) after "SKIP: reason". It never passes without having run. Every process it started is ended by its pid and
# every mount unmounted, on failure and on interrupt too.
set -uo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
PROGRAMS="" TOOLS="" STANDIN="" RESULTS="" VOLUMES="safe,defaults" CALLS=40 WATCH_CALLS=25 WITHOUT=()
PHASES="probes,stress,watch,partition"
while [ $# -gt 0 ]; do
  case $1 in
    --programs) PROGRAMS=$2; shift 2 ;;
    --tools) TOOLS=$2; shift 2 ;;
    --standin) STANDIN=$2; shift 2 ;;
    --watch-calls) WATCH_CALLS=$2; shift 2 ;;
    --results) RESULTS=$2; shift 2 ;;
    --volumes) VOLUMES=$2; shift 2 ;;
    --calls) CALLS=$2; shift 2 ;;
    --without) WITHOUT+=("$2"); shift 2 ;;
    --phases) PHASES=$2; shift 2 ;;
    *) echo "usage: $0 --programs BIN --tools DIR --standin PROGRAM [--results DIR] [--volumes safe,defaults] [--calls N] [--watch-calls N] [--without OPTION]... [--phases LIST]"; exit 2 ;;
  esac
done
for phase in ${PHASES//,/ }; do
  case $phase in
    probes | stress | watch | partition) ;;
    *) echo "unknown phase $phase (probes, stress, watch, partition)"; exit 2 ;;
  esac
done

NODES=8
WAIT_MS=50          # PEL_WAIT_MS of the stress: short waits after a refusal
HOLD_WAIT_MS=200    # the waiting node's: 50 refusals take 10 s
KEEP=$((NODES * CALLS + 40))

# The options of the safe volume, as "name value" pairs.
SAFE_VOLUME_OPTIONS=(
  performance.quick-read off
  performance.io-cache off
  performance.read-ahead off
  performance.write-behind off
  performance.stat-prefetch off
  performance.open-behind off
  performance.readdir-ahead off
  performance.nl-cache off
  performance.parallel-readdir off
  client.strict-locks on
)
SAFE_MOUNT_OPTIONS=(--attribute-timeout=0 --entry-timeout=0 --negative-timeout=0)

# --without NAME leaves one of them at its default, to see what it is for.
for name in "${WITHOUT[@]}"; do
  kept=()
  for ((i = 0; i < ${#SAFE_VOLUME_OPTIONS[@]}; i += 2)); do
    [ "${SAFE_VOLUME_OPTIONS[$i]}" = "$name" ] || kept+=("${SAFE_VOLUME_OPTIONS[$i]}" "${SAFE_VOLUME_OPTIONS[$((i + 1))]}")
  done
  SAFE_VOLUME_OPTIONS=("${kept[@]}")
  kept=()
  for option in "${SAFE_MOUNT_OPTIONS[@]}"; do
    [ "${option%%=*}" = "--$name" ] || kept+=("$option")
  done
  SAFE_MOUNT_OPTIONS=("${kept[@]}")
  echo "safe volume without $name (left at its default)"
done

FAILURES=0
fail() {
  echo "FAIL: $*"
  FAILURES=$((FAILURES + 1))
}
# An assertion of the safe volume: a failure there, only reported on the
# defaults volume. check ASSERTED MESSAGE
check() {
  if [ "$1" = 1 ]; then
    fail "$2"
  else
    echo "SEEN (not asserted on this volume): $2"
  fi
}
die() {
  echo "FAIL: $*"
  exit 1
}
skip() {
  echo "SKIP: $*"
  exit 77
}

# ---------------------------------------------------------------------------
# What the machine must have

[ "$(id -u)" = 0 ] || skip "needs root: mounting FUSE and making network namespaces need it"
{ [ -c /dev/fuse ] && : 2>/dev/null <>/dev/fuse; } || skip "no usable /dev/fuse: FUSE cannot be mounted here"
for cmd in glusterd gluster glusterfs ip nsenter unshare mountpoint timeout mkfifo awk strace; do
  command -v "$cmd" >/dev/null || skip "$cmd is not installed (./test.sh installs the packages of setup/packages.txt)"
done
for prog in pellog pelmerge pelmend pelwatch; do
  [ -x "$PROGRAMS/$prog" ] || die "$PROGRAMS/$prog not built"
done
[ -x "$STANDIN" ] || die "the stand-in BBS ($STANDIN) not built"
STANDIN=$(cd "$(dirname "$STANDIN")" && pwd)/$(basename "$STANDIN")
for tool in lock_probe wait_probe history_check size_watch; do
  [ -x "$TOOLS/$tool" ] || die "$TOOLS/$tool not built"
done
PROGRAMS=$(cd "$PROGRAMS" && pwd)
TOOLS=$(cd "$TOOLS" && pwd)

source "$HERE/gluster-volume.sh"
WORK=""
gv_sweep_stale_runs
WORK=$(mktemp -d /tmp/pelgl.XXXXXX) || die "mktemp"
echo $$ >"$WORK/owner"

JOBS=()  # background jobs of this script

# Pids of the children of $1.
children_of() {
  local want=$1 f rest pid
  for f in /proc/[0-9]*/stat; do
    read -r rest 2>/dev/null <"$f" || continue
    rest=${rest##*) }
    set -- $rest
    if [ "${2:-}" = "$want" ]; then
      pid=${f#/proc/}
      echo "${pid%/stat}"
    fi
  done
}

# Ends a job and everything it started, children first, each by its pid.
end_tree() {
  local child
  for child in $(children_of "$1"); do end_tree "$child"; done
  gv_end_pid "$1"
}

cleanup() {
  local status=$?
  trap - EXIT INT TERM
  touch "$WORK/stop" 2>/dev/null
  local job
  for job in "${JOBS[@]}"; do end_tree "$job"; done
  gv_cleanup
  if [ -n "$RESULTS" ]; then
    mkdir -p "$RESULTS"
    cp -r "$WORK/log" "$RESULTS/gluster-log" 2>/dev/null
  fi
  local point busy=0
  for point in "$WORK"/mnt-*; do
    mountpoint -q "$point" 2>/dev/null && busy=1
  done
  if [ "$busy" = 0 ]; then
    rm -rf "$WORK"
  else
    echo "FAIL: a mount under $WORK could not be unmounted; the folder is left"
    status=1
  fi
  exit "$status"
}
trap cleanup EXIT
trap 'echo "interrupted"; exit 130' INT TERM

if [ -n "$RESULTS" ]; then
  rm -rf "$RESULTS"
  mkdir -p "$RESULTS"
fi
STARTED=$(date +%s)

# ---------------------------------------------------------------------------
# Runs of the programs, each classified from its screen-dump frames

# The outcome of one run from its dump: pellog's and pelmerge's endings
# ("ok", "duplicate", "gave-up" after 50 refusals, "error-NN"), whether
# pelmerge trimmed, and how many lock waits it shows.
classify_dump() {
  awk '
    /^=== / { prog = $2; event = $3; row = 0
              if (event == "wait") waits[prog]++
              if (event == "exit") { seen[prog] = 1; text[prog] = "" }
              next }
    { row++; if (event == "exit" && row <= 25) text[prog] = text[prog] "\n" $0 }
    function outcome(p, t,   m) {
      if (!(p in seen)) return "none"
      if (t ~ /Waited Too Long/) return "gave-up"
      if (p == "pelmerge") {
        if (match(t, /Error: +[0-9]+/)) {
          m = substr(t, RSTART, RLENGTH); sub(/Error: +/, "", m)
          return m == "0" ? "ok" : "error-" m
        }
        return "unknown"
      }
      if (p == "pelmend") {
        if (match(t, /\n ?[0-9][0-9] [A-Z]/)) {
          m = substr(t, RSTART, RLENGTH); gsub(/[^0-9]/, "", m); return "error-" m
        }
        return "ok"
      }
      if (match(t, /\n +[0-9][0-9] [A-Z]/)) {
        m = substr(t, RSTART, RLENGTH); gsub(/[^0-9]/, "", m); return "error-" m
      }
      if (t ~ /Previous Caller = This Caller/) return "duplicate"
      if (t ~ /Normal Termination/) return "ok"
      return "unknown"
    }
    END {
      printf "pellog=%s pelmerge=%s pelmend=%s trimmed=%d waits=%d\n",
        outcome("pellog", text["pellog"]), outcome("pelmerge", text["pelmerge"]),
        outcome("pelmend", text["pelmend"]), (text["pelmerge"] ~ /Running Maintenance/) ? 1 : 0,
        waits["pellog"] + waits["pelmerge"]
    }' "$1"
}

# Runs one program in the BBS folder of a mount ($RUN_FOLDER, "bbs" unless
# set): run_program NAME MOUNT OUTFILE ENV... -- ARGS... Writes "status=N"
# and the classification to OUTFILE.summary; keeps output and dump only for
# runs that did not end well.
run_program() {
  local program=$1 mount=$2 out=$3
  shift 3
  local envs=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do envs+=("$1"); shift; done
  shift
  local status
  (cd "$mount/${RUN_FOLDER:-bbs}" && exec env -i PATH="$PATH" HOME=/root PEL_SCREEN_DUMP="$out.dump" "${envs[@]}" \
    timeout 120 "$PROGRAMS/$program" "$@" </dev/null >"$out.out" 2>&1)
  status=$?
  echo "status=$status $(classify_dump "$out.dump")" >"$out.summary"
  if grep -q "status=0 pellog=\(ok\|duplicate\|none\) pelmerge=\(ok\|none\) pelmend=\(ok\|none\)" "$out.summary"; then
    rm -f "$out.out" "$out.dump"
  fi
}

# ---------------------------------------------------------------------------
# One volume's run

# The configuration; HowManyDaily is $1, KEEP unless given.
BBS_CONFIG() {
  printf '%s\r\n' "Configuration Written 03-12-2026  09:00:00" "CLUSTER TEST BBS" 0 CALLER \
    @X0E @X0B @X0F @X0A @X0C @X07 SYSOP GUEST ZZZ1 ZZZ2 ZZZ3 0 0 1 "${1:-$KEEP}" USERS 0 \
    HEADER.TXT FOOTER.TXT TCAN.LOG 1 '""' LASTCALL.BBS
}

node_mount() { if [ "$1" -le $((NODES / 2)) ]; then echo "$MNT_A"; else echo "$MNT_B"; fi; }

# Node $1 logs calls 1..CALLS, each with a caller log of its own.
node_worker() {
  local node=$1 mount seq
  mount=$(node_mount "$node")
  for ((seq = 1; seq <= CALLS; seq++)); do
    [ -e "$WORK/stop" ] && return
    "$TOOLS/history_check" calllog "$node" "$seq" >"$mount/bbs/CALLER$node"
    run_program pellog "$mount" "$OUT/node$node.$seq" PEL_WAIT_MS=$WAIT_MS -- "PELCFG/$node"
  done
}

# pelmend STATS now through A, now through B, until the nodes are done.
pack_worker() {
  local turn=0 mount
  while [ ! -e "$WORK/stop-packs" ] && [ ! -e "$WORK/stop" ]; do
    sleep 0.4
    if [ $((turn % 2)) = 0 ]; then mount=$MNT_A; else mount=$MNT_B; fi
    run_program pelmend "$mount" "$OUT/pack.$turn" PEL_STATS_WAIT_MS=0 -- STATS
    echo "$(cat "$OUT/pack.$turn.summary") mount=$([ "$mount" = "$MNT_A" ] && echo A || echo B)" >"$OUT/pack.$turn.s"
    mv "$OUT/pack.$turn.s" "$OUT/pack.$turn.summary"
    turn=$((turn + 1))
  done
}

# Counts of "field=value" over summaries: count_of GLOB PATTERN.
count_of() {
  cat $1 2>/dev/null | grep -c -- "$2"
}

value_of() { awk -v k="$2" '$1 == k { print $2 }' "$1"; }

# The editor on mount A holds the history; node 5 on mount B waits for it
# and records its call once the editor has ended.
editor_hold_phase() {
  local vol=$1 asserted=$2 fifo="$WORK/editor-$vol.in" editor_dump="$OUT/editor.dump" waiter=$OUT/waiter
  local node=$((NODES / 2 + 1)) seq=$((CALLS + 1)) i
  rm -f "$fifo"
  mkfifo "$fifo"
  (cd "$MNT_A/bbs" && exec env -i PATH="$PATH" HOME=/root PEL_SCREEN_DUMP="$editor_dump" \
    timeout 120 "$PROGRAMS/pelmend" ALL <"$fifo" >"$OUT/editor.out" 2>&1) &
  local editor=$!
  JOBS+=("$editor")
  exec 7>"$fifo"
  for ((i = 0; i < 200; i++)); do
    grep -q "^=== pelmend key" "$editor_dump" 2>/dev/null && break
    sleep 0.05
  done
  if ! grep -q "^=== pelmend key" "$editor_dump" 2>/dev/null; then
    check "$asserted" "[$vol] pelmend ALL on mount A never waited for a key"
    exec 7>&-
    return
  fi
  "$TOOLS/history_check" calllog "$node" "$seq" >"$MNT_B/bbs/CALLER$node"
  # Without the editor's input: the editor must see its end when we close it.
  run_program pellog "$MNT_B" "$waiter" PEL_WAIT_MS=$HOLD_WAIT_MS -- "PELCFG/$node" 7>&- &
  local logger=$!
  JOBS+=("$logger")
  local waiting=0
  for ((i = 0; i < 100; i++)); do
    if grep -q "^=== pellog wait" "$waiter.dump" 2>/dev/null &&
      grep -q "^Pellomar Performing Tasks On Another Node, Please Wait" "$waiter.dump"; then
      waiting=1
      break
    fi
    sleep 0.05
  done
  # The node has waited at least once (or never will); now let the editor go.
  sleep 0.3
  local waits_while_held
  waits_while_held=$(grep -c "^=== pellog wait" "$waiter.dump" 2>/dev/null)
  printf '\033' >&7
  exec 7>&-
  wait "$editor"
  local editor_status=$?
  wait "$logger"
  cp "$waiter.dump" "$OUT/waiter.dump.kept" 2>/dev/null
  local summary
  summary=$(cat "$waiter.summary")
  echo "  editor on A: exit $editor_status; node $node on B: $summary, $waits_while_held wait(s) while held"
  [ "$editor_status" = 0 ] || check "$asserted" "[$vol] pelmend ALL ended with status $editor_status after Escape"
  [ "$waiting" = 1 ] || check "$asserted" "[$vol] node $node on mount B never showed the waiting screen while the editor on A held the history"
  case $summary in
    "status=0 pellog=ok pelmerge=ok"*) ;;
    *) check "$asserted" "[$vol] node $node did not record its call after the editor ended: $summary" ;;
  esac
}

# Step 5 of the top: node 1 on mount A killed after its append, node 5's
# trims and a pack on mount B, node 1 once more on A.
kill_phase() {
  local vol=$1 asserted=$2 dir=kill out=$OUT/kill seq status
  local folder_a=$MNT_A/$dir folder_b=$MNT_B/$dir brick=$WORK/brick-$vol/$dir
  mkdir -p "$folder_a" "$out"
  BBS_CONFIG 3 >"$folder_a/PELCFG"
  printf '@X0FLast callers\r\n' >"$folder_a/HEADER.TXT"
  printf '@X07Bye\r\n' >"$folder_a/FOOTER.TXT"
  "$TOOLS/history_check" fillers 3 >"$folder_a/peltemp.all"
  "$TOOLS/history_check" calllog 1 1 >"$folder_a/CALLER1"
  # The first unlink of the run is the removal of its journal, after the
  # append. (The shell's own line about the kill goes.)
  { (cd "$folder_a" && exec env -i PATH="$PATH" HOME=/root PEL_WAIT_MS=$WAIT_MS timeout 120 \
    strace -f -qq -o /dev/null -e trace=unlink -e inject=unlink:signal=KILL:when=1 \
    "$PROGRAMS/pellog" PELCFG/1 </dev/null >"$out/killed.out" 2>&1); } 2>/dev/null
  status=$?
  [ "$status" = 137 ] || check "$asserted" "[$vol] node 1 on mount A was not killed after its append (status $status)"
  [ -e "$folder_a/pelpend.1" ] || check "$asserted" "[$vol] node 1's killed run left no journal"
  for ((seq = 1; seq <= 3; seq++)); do
    "$TOOLS/history_check" calllog 5 "$seq" >"$folder_b/CALLER5"
    RUN_FOLDER=$dir run_program pellog "$MNT_B" "$out/node5.$seq" PEL_WAIT_MS=$WAIT_MS -- PELCFG/5
  done
  RUN_FOLDER=$dir run_program pelmend "$MNT_B" "$out/pack" PEL_STATS_WAIT_MS=0 -- STATS
  "$TOOLS/history_check" calllog 1 2 >"$folder_a/CALLER1"
  RUN_FOLDER=$dir run_program pellog "$MNT_A" "$out/node1.2" PEL_WAIT_MS=$WAIT_MS -- PELCFG/1
  local s bad=0
  for s in "$out"/node5.*.summary "$out/node1.2.summary"; do
    grep -q '^status=0 pellog=ok pelmerge=ok' "$s" || bad=$((bad + 1))
  done
  grep -q '^status=0 .*pelmend=ok' "$out/pack.summary" || bad=$((bad + 1))
  local dropped new last node_one node_five=0
  dropped=$("$TOOLS/history_check" count "$brick/peltemp.all" 1 1)
  new=$("$TOOLS/history_check" count "$brick/peltemp.all" 1 2)
  last=$("$TOOLS/history_check" count "$brick/peltemp.all" 5 3)
  node_one=$(( $("$TOOLS/history_check" count "$brick/peltemp.1" 1 1) * 10 +
    $("$TOOLS/history_check" count "$brick/peltemp.1" 1 2) ))
  for ((seq = 1; seq <= 3; seq++)); do
    node_five=$((node_five + $("$TOOLS/history_check" count "$brick/peltemp.5" 5 "$seq")))
  done
  echo "  node 1's dropped call in peltemp.all: $dropped, its new call: $new, node 5's last: $last;" \
    "node 1's calls in peltemp.1: $((node_one / 10)) and $((node_one % 10)), node 5's in peltemp.5: $node_five of 3;" \
    "runs not ending normally: $bad"
  [ "$dropped" = 0 ] || check "$asserted" "[$vol] the call a trim on mount B dropped came back to peltemp.all $dropped time(s)"
  [ "$new" = 1 ] && [ "$last" = 1 ] || check "$asserted" "[$vol] the new calls are not once each in peltemp.all ($new, $last)"
  [ "$node_one" = 11 ] && [ "$node_five" = 3 ] || check "$asserted" "[$vol] a node history does not hold each call once"
  [ ! -e "$brick/pelpend.1" ] || check "$asserted" "[$vol] node 1's journal was left behind"
  [ "$bad" = 0 ] || check "$asserted" "[$vol] $bad run(s) of the kill phase did not end normally (see $out)"
  if [ -n "$RESULTS" ]; then
    mkdir -p "$RESULTS/$vol/kill"
    cp -r "$out"/. "$RESULTS/$vol/kill/" 2>/dev/null
  fi
}

# pelwatch on both mounts, the BBS writing each node's log through the
# other mount, so that only polling can see its writes.
WATCH_CONFIG() {
  printf '%s\r\n' "Configuration Written 03-12-2026  09:00:00" "CLUSTER WATCH BBS" 0 caller \
    @X0E @X0B @X0F @X0A @X0C @X07 SYSOP GUEST ZZZ1 ZZZ2 ZZZ3 0 1 1 1000 USERS 0 \
    HEADER.TXT FOOTER.TXT TCAN.LOG 1 work/ LASTCALL.BBS
}

# Starts pelwatch in the watch folder of mount $1 for nodes $2..$3 with more
# options; its pid in WATCHER.
start_watcher() {
  local mount=$1 first=$2 last=$3 log=$4 node nodes=()
  shift 4
  for ((node = first; node <= last; node++)); do nodes+=("pelcfg.$node/$node"); done
  (cd "$mount/watch" && exec env -i PATH="$PATH" HOME=/root PEL_WAIT_MS=$WAIT_MS \
    "$PROGRAMS/pelwatch" --settle 0.3 --retry 0.5 "$@" "${nodes[@]}" </dev/null >/dev/null 2>>"$log") &
  WATCHER=$!
  JOBS+=("$WATCHER")
}

watch_phase() {
  local vol=$1 asserted=$2 brick=$3 node half=$((NODES * WATCH_CALLS / 2)) i
  local log_a=$OUT/pelwatch-a.log log_b=$OUT/pelwatch-b.log
  mkdir -p "$MNT_A/watch/work"
  for ((node = 1; node <= NODES; node++)); do WATCH_CONFIG >"$MNT_A/watch/pelcfg.$node"; done
  printf '@X0FLast callers\r\n' >"$MNT_A/watch/HEADER.TXT"
  printf '@X07Bye\r\n' >"$MNT_A/watch/FOOTER.TXT"
  echo "--- pelwatch on both mounts ($vol): $NODES nodes x $WATCH_CALLS calls, each log written through the other mount"
  local phase_start
  phase_start=$(date +%s)
  start_watcher "$MNT_A" 1 $((NODES / 2)) "$log_a"
  local watcher_a=$WATCHER
  start_watcher "$MNT_B" $((NODES / 2 + 1)) "$NODES" "$log_b" --poll 0.25
  local watcher_b=$WATCHER
  # Pauses of up to 0.6 s, so that a log polled every second is now and then
  # quiet for the settle time; a fresh log's first call is followed by a
  # pause longer than a poll, the settle time and a run on the volume.
  local pauses=(--pause-ms 600 --fresh-pause-ms 2500)
  "$STANDIN" run --log "$MNT_B/watch/caller" --work "$MNT_B/watch/work" --nodes "1-$((NODES / 2))" \
    --calls "$WATCH_CALLS" "${pauses[@]}" --rotate 2@15 --progress "$OUT/progress-a" \
    >"$OUT/standin-a.out" 2>&1 &
  local bbs_a=$!
  JOBS+=("$bbs_a")
  "$STANDIN" run --log "$MNT_A/watch/caller" --work "$MNT_A/watch/work" \
    --nodes "$((NODES / 2 + 1))-$NODES" --calls "$WATCH_CALLS" "${pauses[@]}" --truncate 7@18 \
    --progress "$OUT/progress-b" >"$OUT/standin-b.out" 2>&1 &
  local bbs_b=$!
  JOBS+=("$bbs_b")
  # Halfway, the watcher on mount A dies and comes back.
  for ((i = 0; i < 1200; i++)); do
    [ $(( $(cat "$OUT/progress-a" 2>/dev/null || echo 0) + $(cat "$OUT/progress-b" 2>/dev/null || echo 0) )) -ge "$half" ] && break
    sleep 0.05
  done
  kill -KILL "$watcher_a" 2>/dev/null
  wait "$watcher_a" 2>/dev/null
  sleep 0.5
  start_watcher "$MNT_A" 1 $((NODES / 2)) "$log_a"
  watcher_a=$WATCHER
  wait "$bbs_a" || check "$asserted" "[$vol] stand-in on mount B: $(tail -n 3 "$OUT/standin-a.out")"
  wait "$bbs_b" || check "$asserted" "[$vol] stand-in on mount A: $(tail -n 3 "$OUT/standin-b.out")"
  "$STANDIN" verify --work "$brick/watch/work" --nodes "1-$NODES" --calls "$WATCH_CALLS" --wait 60 \
    >"$OUT/watch-verify" 2>&1 || {
    check "$asserted" "[$vol] pelwatch: not every call once in both histories (see watch-verify)"
    cp -r "$brick/watch/work" "$OUT/watch-work" 2>/dev/null
  }
  local status
  kill -TERM "$watcher_a" "$watcher_b" 2>/dev/null
  wait "$watcher_a"; status=$?
  [ "$status" = 0 ] || check "$asserted" "[$vol] pelwatch on mount A ended with status $status after SIGTERM"
  wait "$watcher_b"; status=$?
  [ "$status" = 0 ] || check "$asserted" "[$vol] pelwatch on mount B ended with status $status after SIGTERM"
  grep -q "polled every 1 s" "$log_a" || check "$asserted" "[$vol] pelwatch on mount A did not choose polling by itself"
  echo "  stand-ins: $(cat "$OUT/standin-a.out" | tail -n 1); $(cat "$OUT/standin-b.out" | tail -n 1)"
  echo "  runs on A, B: $(cat "$log_a" | grep -c '; status 0;'), $(cat "$log_b" | grep -c '; status 0;'); failed: $(cat "$log_a" "$log_b" | grep -c 'next try in')"
  sed 's/^/    /' "$OUT/watch-verify"
  echo "  pelwatch phase: $(($(date +%s) - phase_start)) s"
}

# Node $1 logs call after call in the partition folder of mount $2 (its
# caller log on the local disk) until
# $WORK/stop-part appears; one line per run in $OUT/part/runs: node, call,
# milliseconds from start to end, exit status, pellog's and pelmerge's ending.
partition_worker() {
  local node=$1 mount=$2 seq=0 t0 out
  while [ ! -e "$WORK/stop-part" ] && [ ! -e "$WORK/stop" ]; do
    seq=$((seq + 1))
    "$TOOLS/history_check" calllog "$node" "$seq" >"$WORK/callers/CALLER$node"
    out=$OUT/part/n$node.$seq
    t0=$(date +%s%3N)
    RUN_FOLDER=part run_program pellog "$mount" "$out" -- "PELCFG/$node"
    echo "$node $seq $(($(date +%s%3N) - t0)) $(cut -d' ' -f1-3,6 "$out.summary")" >>"$OUT/part/runs"
  done
  echo "$seq" >"$OUT/part/calls$node"
}

# Machine A (mount A's namespace) cut off from the server for $2 seconds
# while node 1 logs calls on A and node 2 on B, each with the default wait
# (PEL_WAIT_MS unset: one second, so 50 refusals are 50 s). Says how long
# the runs on each machine took and how they ended, what reached stderr and
# the error logs; a partition shorter than network.ping-timeout must lose no
# call, and no run may end otherwise than normally.
partition_phase() {
  local vol=$1 seconds=$2 asserted=$3 folder=$MNT_A/part brick=$WORK/brick-$vol/part
  echo "--- machine A cut off from the server for $seconds s, node 1 on A and node 2 on B logging ($vol)"
  rm -rf "$OUT/part" "$WORK/stop-part"
  mkdir -p "$OUT/part" "$folder" "$WORK/callers"
  # The caller logs lie on the machine's own disk, as a BBS keeps them: what
  # blocks is the programs' work on the volume.
  BBS_CONFIG 1000 | sed "4s|^CALLER|$WORK/callers/CALLER|" >"$folder/PELCFG"
  printf '@X0FLast callers\r\n' >"$folder/HEADER.TXT"
  printf '@X07Bye\r\n' >"$folder/FOOTER.TXT"
  "$TOOLS/history_check" fillers 10 >"$folder/peltemp.all"
  partition_worker 1 "$MNT_A" &
  local worker_a=$!
  partition_worker 2 "$MNT_B" &
  local worker_b=$!
  JOBS+=("$worker_a" "$worker_b")
  sleep 1
  local cut_at
  cut_at=$(date +%s%3N)
  ip -n "$GV_NS_SERVER" link set p1 down
  sleep "$seconds"
  ip -n "$GV_NS_SERVER" link set p1 up
  local back_at
  back_at=$(date +%s%3N)
  sleep 3
  touch "$WORK/stop-part"
  wait "$worker_a" "$worker_b"
  local node
  for node in 1 2; do
    RUN_FOLDER=part run_program pellog "$(if [ $node = 1 ]; then echo "$MNT_A"; else echo "$MNT_B"; fi)" \
      "$OUT/part/final$node" -- "PELCFG/$node"
  done
  "$TOOLS/history_check" verify "$brick" 2 "$(cat "$OUT/part/calls1"),$(cat "$OUT/part/calls2")" 10 1000 \
    >"$OUT/part/verify"
  local exact=$?
  echo "  partition of $(((back_at - cut_at) / 1000)) s; runs (node call ms status pellog pelmerge waits) longer than 1 s or not ending well:"
  awk '$3 > 1000 || $4 != "status=0" { print "    " $0 }' "$OUT/part/runs"
  awk '{ n[$1]++; if ($3 > max[$1]) max[$1] = $3 }
       END { for (k in n) printf "  node %s: %d runs, longest %d ms\n", k, n[k], max[k] }' "$OUT/part/runs" | sort
  echo "  endings: $(cut -d' ' -f4-6 "$OUT/part/runs" | sort | uniq -c | tr -s ' ' | tr '\n' ';')"
  local stderr_lines log_lines
  stderr_lines=$(cat "$OUT"/part/n*.out 2>/dev/null | grep -c "^pel")
  log_lines=$(cat "$brick"/*.err 2>/dev/null | grep -c "Error:")
  echo "  lines on stderr: $stderr_lines; error-log entries on the volume: $log_lines"
  cat "$OUT"/part/n*.out 2>/dev/null | grep "^pel" | sort | uniq -c | head -n 5 | sed 's/^/    /'
  sed 's/^/    /' "$OUT/part/verify"
  if [ "$seconds" -lt 42 ]; then
    [ "$exact" = 0 ] || check "$asserted" "[$vol] a call was lost or doubled across a partition of $seconds s"
    [ "$(awk '$4 != "status=0"' "$OUT/part/runs" | wc -l)" = 0 ] ||
      check "$asserted" "[$vol] a run did not end normally across a partition of $seconds s"
  fi
  if [ -n "$RESULTS" ]; then
    mkdir -p "$RESULTS/$vol/part-$seconds"
    cp -r "$OUT/part"/. "$RESULTS/$vol/part-$seconds/" 2>/dev/null
  fi
  rm -rf "$folder"
}

# Whether --phases asks for phase $1.
wanted() { [[ ",$PHASES," == *",$1,"* ]]; }

# Step 1 of the top: the lock primitives, the names and the waits across
# the mounts, and a third client killed while it holds a lock.
probe_phase() {
  local vol=$1 assert_exact=$2
  shift 2
  local mount_options=("$@")
  mkdir -p "$MNT_A/probe"
  echo "--- lock probe ($vol)"
  "$TOOLS/lock_probe" locks "$MNT_A/probe" "$MNT_B/probe" | tee "$OUT/probe-locks"
  [ "${PIPESTATUS[0]}" = 0 ] || fail "[$vol] the lock primitives do not hold across the two mounts"
  "$TOOLS/lock_probe" names "$MNT_A/probe" "$MNT_B/probe" | tee "$OUT/probe-names"
  local names_ok=${PIPESTATUS[0]}
  [ "$names_ok" = 0 ] || check "$assert_exact" "[$vol] a name replaced through one mount is not seen at once through the other"
  # The suite's own waits: cut off by their deadline, woken by the release.
  echo "--- lock waits across the mounts ($vol)"
  "$TOOLS/wait_probe" "$MNT_A/probe" "$MNT_B/probe" 40 | tee "$OUT/probe-waits"
  [ "${PIPESTATUS[0]}" = 0 ] || check "$assert_exact" "[$vol] a lock wait across the mounts was not cut off by its deadline or not woken within 50 ms of the release"
  # A third client (another machine) killed while a process on it holds a lock.
  local mnt_c=$WORK/mnt-$vol-c holder
  if gv_mount "$vol" "$mnt_c" 1 "${mount_options[@]}" >"$OUT/mount-c"; then
    "$TOOLS/lock_probe" hold "$mnt_c/probe/client-kill.probe" high+768 >"$OUT/holder" 2>&1 &
    holder=$!
    JOBS+=("$holder")
    for ((i = 0; i < 100; i++)); do grep -q held "$OUT/holder" && break; sleep 0.05; done
    if "$TOOLS/lock_probe" busy "$MNT_B/probe/client-kill.probe" high+768; then
      local t0
      t0=$(date +%s%3N)
      kill -KILL "$(cat "$WORK/run/client-$(basename "$mnt_c").pid")"
      if "$TOOLS/lock_probe" free "$MNT_B/probe/client-kill.probe" high+768 15000; then
        echo "ok   a killed client's locks are freed for mount B: $(($(date +%s%3N) - t0)) ms after the kill"
      else
        fail "[$vol] the locks of a killed client are still held after 15 s"
      fi
    else
      fail "[$vol] a lock through a third mount did not refuse mount B"
    fi
    end_tree "$holder"
    gv_unmount "$mnt_c"
  else
    fail "[$vol] third mount for the client-kill check: $(cat "$OUT/mount-c")"
  fi
}

# Steps 2-5 of the top, in the volume's bbs folder, then the counts.
stress_phase() {
  local vol=$1 assert_exact=$2 brick=$3
  # 2. The stress.
  mkdir -p "$MNT_A/bbs"
  BBS_CONFIG >"$MNT_A/bbs/PELCFG"
  printf '@X0FLast callers\r\n' >"$MNT_A/bbs/HEADER.TXT"
  printf '@X07Bye\r\n' >"$MNT_A/bbs/FOOTER.TXT"
  "$TOOLS/history_check" fillers "$KEEP" >"$MNT_A/bbs/peltemp.all"
  rm -f "$WORK/stop-packs" "$WORK/stop-watch"
  "$TOOLS/size_watch" "$brick/bbs/peltemp.all" "$WORK/stop-watch" >"$OUT/watch" &
  local watcher=$!
  JOBS+=("$watcher")
  echo "--- stress ($vol): $NODES nodes x $CALLS calls, history of $KEEP fillers, HowManyDaily $KEEP"
  local stress_start workers=() node
  stress_start=$(date +%s)
  for ((node = 1; node <= NODES; node++)); do
    node_worker "$node" &
    workers+=($!)
    JOBS+=($!)
  done
  pack_worker &
  local packer=$!
  JOBS+=("$packer")
  for node in "${workers[@]}"; do wait "$node"; done
  touch "$WORK/stop-packs"
  wait "$packer"
  echo "  nodes done in $(($(date +%s) - stress_start)) s"

  # 3. An editor holding the history while a node on the other mount waits.
  echo "--- editor on A holds the history, node $((NODES / 2 + 1)) on B waits ($vol)"
  editor_hold_phase "$vol" "$assert_exact"

  # 5 (its own folder). A node killed after its append while the other
  # mount trims and packs.
  echo "--- node 1 on A killed after its append; node 5 on B trims, B packs ($vol)"
  kill_phase "$vol" "$assert_exact"

  # 4. Pending calls in, a last trim, then the counts.
  for ((node = 1; node <= NODES; node++)); do
    run_program pellog "$(node_mount "$node")" "$OUT/final$node" PEL_WAIT_MS=$WAIT_MS -- "PELCFG/$node"
  done
  run_program pelmerge "$MNT_A" "$OUT/lastmerge" PEL_WAIT_MS=$WAIT_MS -- "PELCFG/1"
  touch "$WORK/stop-watch"
  wait "$watcher"

  local calls_list="" n
  for ((n = 1; n <= NODES; n++)); do
    calls_list+="${calls_list:+,}$((n == NODES / 2 + 1 ? CALLS + 1 : CALLS))"
  done
  "$TOOLS/history_check" verify "$brick/bbs" "$NODES" "$calls_list" "$KEEP" "$KEEP" >"$OUT/verify"
  local exact=$?

  # The record.
  local s="$OUT/node*.summary" packs="$OUT/pack.*.summary"
  echo "--- counts ($vol)"
  echo "  pellog runs of the stress ($((NODES * CALLS))) by exit status and ending of pellog, pelmerge:"
  cat $s | cut -d' ' -f1-3 | sort | uniq -c | sed 's/^/    /'
  echo "  trims among them: $(count_of "$s" "trimmed=1")"
  echo "  pelmend STATS runs by exit status, ending and mount:"
  cat $packs 2>/dev/null | awk '{ print $1, $4, $7 }' | sort | uniq -c | sed 's/^/    /'
  echo "  final run of each node (brings in pending calls):"
  cat "$OUT"/final*.summary | cut -d' ' -f1-3 | sort | uniq -c | sed 's/^/    /'
  echo "  last pelmerge: $(cut -d' ' -f1,3 "$OUT/lastmerge.summary")"
  echo "  history as the server held it, sampled every ms:"
  sed 's/^/    /' "$OUT/watch"
  echo "  history_check:"
  sed 's/^/    /' "$OUT/verify"

  local empty missing torn min_records
  # Never emptied, on either volume: asserted everywhere.
  empty=$(value_of "$OUT/watch" empty)
  missing=$(value_of "$OUT/watch" missing)
  torn=$(value_of "$OUT/watch" torn)
  min_records=$(value_of "$OUT/watch" min_records)
  [ "${empty:-1}" = 0 ] || fail "[$vol] peltemp.all was seen empty $empty time(s)"
  [ "$(value_of "$OUT/verify" all_records)" != 0 ] || fail "[$vol] peltemp.all is empty at the end"
  local a=$assert_exact bad
  [ "$exact" = 0 ] || check "$a" "[$vol] the histories are not every call exactly once (see history_check above)"
  [ "${missing:-1}" = 0 ] || check "$a" "[$vol] peltemp.all was missing $missing time(s)"
  [ "${torn:-1}" = 0 ] || check "$a" "[$vol] peltemp.all held a torn record $torn time(s)"
  [ "${min_records:-0}" -ge "$KEEP" ] || check "$a" "[$vol] peltemp.all fell to $min_records records, below the $KEEP a trim keeps"
  # A run may give up after 50 refusals (its call then waits in the pending
  # file) or, for pelmend, be refused (70); any other ending is a fault.
  bad=$(cat $s "$OUT"/final*.summary | grep -Evc '^status=0 pellog=(ok|duplicate) pelmerge=ok |^status=2 pellog=gave-up pelmerge=none |^status=2 pellog=(ok|duplicate) pelmerge=gave-up ')
  [ "$bad" = 0 ] || check "$a" "[$vol] $bad logger or bulletin run(s) ended with an error number or unknown screen (see the counts above)"
  bad=$(cat $packs 2>/dev/null | grep -Evc '^status=0 .*pelmend=ok |^status=2 .*pelmend=error-70 ')
  [ "$bad" = 0 ] || check "$a" "[$vol] $bad pelmend STATS run(s) ended with an error other than 70"
  [ "$(count_of "$s" "trimmed=1")" -gt 0 ] || check "$a" "[$vol] no trim ran during the stress"
  [ "$(cat $packs 2>/dev/null | grep -c 'status=0 .*pelmend=ok.*mount=A')" -gt 0 ] || check "$a" "[$vol] no pack succeeded on mount A"
  [ "$(cat $packs 2>/dev/null | grep -c 'status=0 .*pelmend=ok.*mount=B')" -gt 0 ] || check "$a" "[$vol] no pack succeeded on mount B"
  case $(cat "$OUT/lastmerge.summary") in
    "status=0 "*"pelmerge=ok"*) ;;
    *) check "$a" "[$vol] the last pelmerge did not end normally" ;;
  esac
}

run_volume() {
  local vol=$1 assert_exact=$2
  shift 2
  local mount_options=("$@")
  OUT=$WORK/out-$vol
  mkdir -p "$OUT"
  MNT_A=$WORK/mnt-$vol-a
  MNT_B=$WORK/mnt-$vol-b
  local brick=$WORK/brick-$vol phase_start
  phase_start=$(date +%s)
  echo
  echo "=== volume $vol"
  gv_show_options "$vol"
  gv_mount "$vol" "$MNT_A" 1 "${mount_options[@]}" || { fail "[$vol] mount A"; return; }
  gv_mount "$vol" "$MNT_B" 2 "${mount_options[@]}" || { fail "[$vol] mount B"; return; }

  wanted probes && probe_phase "$vol" "$assert_exact" "${mount_options[@]}"
  wanted stress && stress_phase "$vol" "$assert_exact" "$brick"
  # 6. The watcher, on the volume whose counts are exact.
  wanted watch && [ "$assert_exact" = 1 ] && watch_phase "$vol" "$assert_exact" "$brick"
  # 7. A machine cut off from the server, on the same volume.
  if wanted partition && [ "$assert_exact" = 1 ] && [ "$GV_NETNS_OK" = 1 ]; then
    local seconds
    for seconds in ${PEL_CLUSTER_PARTITIONS:-5}; do partition_phase "$vol" "$seconds" "$assert_exact"; done
  fi

  if [ -n "$RESULTS" ]; then
    mkdir -p "$RESULTS/$vol/histories"
    cp -r "$OUT"/. "$RESULTS/$vol/"
    cp "$brick"/bbs/peltemp.* "$brick"/bbs/pelpend.* "$brick"/bbs/*.err "$RESULTS/$vol/histories/" 2>/dev/null
  fi
  gv_unmount "$MNT_A"
  gv_unmount "$MNT_B"
  echo "  volume $vol: $(($(date +%s) - phase_start)) s"
}

# ---------------------------------------------------------------------------

echo "cluster stress in $WORK"
gv_make_network "$$" 2 || exit 1
if [ "$GV_NETNS_OK" = 0 ] && [ -z "${PEL_CLUSTER_NO_NETNS:-}" ]; then
  skip "network namespaces cannot be made here (PEL_CLUSTER_NO_NETNS=1 runs the mounts on the loopback address instead)"
fi
gv_start_glusterd || exit 1
IFS=, read -r -a WANTED <<<"$VOLUMES"
for vol in "${WANTED[@]}"; do
  case $vol in
    safe) gv_create_volume safe "${SAFE_VOLUME_OPTIONS[@]}" || exit 1 ;;
    defaults) gv_create_volume defaults || exit 1 ;;
    *) die "unknown volume $vol" ;;
  esac
done
for vol in "${WANTED[@]}"; do
  case $vol in
    safe) run_volume safe 1 "${SAFE_MOUNT_OPTIONS[@]}" ;;
    defaults) run_volume defaults 0 ;;
  esac
done

echo
echo "whole run: $(($(date +%s) - STARTED)) s"
if [ "$FAILURES" -gt 0 ]; then
  echo "cluster_gluster_stress: $FAILURES assertion(s) failed"
  exit 1
fi
echo "cluster_gluster_stress: every assertion held"
exit 0
