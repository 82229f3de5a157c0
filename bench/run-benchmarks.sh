#!/usr/bin/env bash
# Runs every bench/*_bench.sh with the directory of the built programs.
set -euo pipefail
bin=$(cd "${1:?usage: run-benchmarks.sh BIN_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
status=0
for script in "$here"/*_bench.sh; do
  [ -e "$script" ] || continue
  echo "== $(basename "$script")"
  bash "$script" "$bin" || status=1
done
exit $status
