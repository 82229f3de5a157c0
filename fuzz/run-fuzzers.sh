#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, address and undefined-behaviour
# sanitizers) in their own build folder and runs each for SECONDS seconds on
# a scratch copy of its corpus, a few at a time. Prints one line per target
# (runs, coverage, inputs added, result) and fails when any target reports
# a crash, a leak, a timeout, running out of memory or a sanitizer error;
# the failing input is kept under the build folder's fuzz-artifacts/.
#
# usage: fuzz/run-fuzzers.sh [SECONDS]     (default: $FUZZ_SECONDS, else 60)
# environment: FUZZ_BUILD (default build-fuzz), FUZZ_JOBS (targets run at
# once; default the number of processors), FUZZ_TARGETS (a subset, blank
# separated), CC/CXX (default clang/clang++).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-${FUZZ_SECONDS:-60}}
build=${FUZZ_BUILD:-build-fuzz}
jobs=${FUZZ_JOBS:-$(nproc 2>/dev/null || echo 2)}

# Target, and the longest input worth trying: a configuration with a line
# past the 32767-byte limit, a caller log of a few dozen calls, histories
# of a few dozen records, a screenful of script.
targets=(
  "config 40000"
  "scanner 8192"
  "caller_line 512"
  "number_text 256"
  "keys_painter 2048"
  "typed_line 1024"
  "editor 8192"
  "logger 8192"
  "journal 4096"
)
if [ -n "${FUZZ_TARGETS:-}" ]; then
  chosen=()
  for entry in "${targets[@]}"; do
    for name in $FUZZ_TARGETS; do
      [ "${entry%% *}" = "$name" ] && chosen+=("$entry")
    done
  done
  targets=("${chosen[@]}")
fi

CC=${CC:-clang} CXX=${CXX:-clang++} cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPEL_FUZZ=ON -DBUILD_TESTING=OFF -DPEL_WERROR=ON >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" \
  --target $(for entry in "${targets[@]}"; do printf '%s_fuzz ' "${entry%% *}"; done)

scratch=$(mktemp -d "${TMPDIR:-/tmp}/pel-fuzz-run-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# One target's run; its summary line goes to $scratch/<target>.summary.
run_target() {
  set +e +o pipefail  # a log without a figure is no reason to stop
  local name=$1 max_len=$2
  local corpus="$scratch/$name-corpus" log="$artifacts/$name.log"
  mkdir -p "$corpus" "$artifacts/$name"
  cp fuzz/corpus/"$name"/* "$corpus"/
  local dict=()
  [ -f "fuzz/dict/$name.dict" ] && dict=("-dict=fuzz/dict/$name.dict")
  local status=0
  "$build/fuzz/${name}_fuzz" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 \
    -rss_limit_mb=2048 -close_fd_mask=3 -print_final_stats=1 \
    -artifact_prefix="$artifacts/$name/" "${dict[@]}" "$corpus" >"$log" 2>&1 || status=$?

  local runs cov added result
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  added=$(sed -n 's/^stat::new_units_added: *//p' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
  if [ "$status" -eq 0 ]; then
    result=ok
  elif grep -q 'ERROR: LeakSanitizer' "$log"; then
    result=leak
  elif grep -q 'ERROR: libFuzzer: timeout' "$log"; then
    result=timeout
  elif grep -q 'ERROR: libFuzzer: out-of-memory' "$log"; then
    result=out-of-memory
  elif grep -q 'fuzz check failed' "$log"; then
    result="check failed: $(grep -m1 'fuzz check failed' "$log" | sed 's/^fuzz check failed at //' | cut -c1-160)"
  elif grep -q 'runtime error:' "$log"; then
    result="undefined behaviour: $(grep -m1 'runtime error:' "$log" | cut -c1-160)"
  elif grep -q 'ERROR: AddressSanitizer' "$log"; then
    result="memory error: $(grep -m1 'ERROR: AddressSanitizer' "$log" | cut -c1-160)"
  else
    result="crash (status $status)"
  fi
  local input kept
  input=$(sed -n 's/.*Test unit written to //p' "$log" | tail -1)
  if [ -n "$input" ]; then
    # An input of the corpus (a finding not yet fixed) has the name's hash.
    kept=$(cd fuzz/corpus/"$name" && sha1sum -- * | awk -v h="${input##*-}" '$1 == h { print $2 }')
    if [ -n "$kept" ]; then
      result="$result; kept input fuzz/corpus/$name/$kept"
    else
      result="$result; input $input"
    fi
    result="$result; log $log"
  fi
  printf '%-13s runs %-9s cov %-6s new %-6s %s\n' "$name" "${runs:-?}" "${cov:-?}" "${added:-?}" \
    "$result" >"$scratch/$name.summary"
}

echo "fuzzing ${#targets[@]} targets for $seconds s each, $jobs at a time"
running=0
for entry in "${targets[@]}"; do
  run_target ${entry} &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait || true

failed=0
for entry in "${targets[@]}"; do
  name=${entry%% *}
  if [ -f "$scratch/$name.summary" ]; then
    cat "$scratch/$name.summary"
    grep -q ' ok$' "$scratch/$name.summary" || failed=1
  else
    echo "$name: no result"
    failed=1
  fi
done
exit "$failed"
