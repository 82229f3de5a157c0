#!/usr/bin/env bash
# layers.sh on small made-up trees: it passes a tree whose includes run
# down, and fails one whose include runs back up, one whose modules include
# each other in a loop, one whose folders link to each other, and one with
# a folder of more than a third of the lines.
set -euo pipefail
check=$(cd "$(dirname "$0")" && pwd)/layers.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# tree NAME: a fresh tree with folders low, mid, top and side of about 10
# lines each; mid and side include low, top includes mid.
tree() {
  local dir=$work/$1 folder
  mkdir -p "$dir"
  for folder in low mid top side; do
    mkdir -p "$dir/$folder"
    printf '// line\n%.0s' {1..10} >"$dir/$folder/$folder.h"
  done
  echo '#include "low/low.h"' >>"$dir/mid/mid.h"
  echo '#include "mid/mid.h"' >>"$dir/top/top.h"
  echo '#include "low/low.h"' >>"$dir/side/side.h"
  echo "$dir"
}
expect() {  # expect STATUS WHAT TREE FOLDER...
  local want=$1 what=$2 status=0
  shift 2
  bash "$check" "$@" >"$work/out" 2>&1 || status=$?
  if [ "$status" != "$want" ]; then
    echo "FAIL: $what: status $status, not $want"
    cat "$work/out"
    exit 1
  fi
}
layers=(low= mid=low top=mid side=low)

expect 0 "a tree whose includes run down" "$(tree clean)" "${layers[@]}"

dir=$(tree up)
echo '#include "top/top.h"' >>"$dir/low/low.h"
expect 1 "an include that runs back up" "$dir" "${layers[@]}"
grep -q 'low/low.h includes top/top.h: low does not link to top' "$work/out"

dir=$(tree loop)
printf '// line\n#include "mid/mid.h"\n' >"$dir/mid/other.h"
echo '#include "mid/other.h"' >>"$dir/mid/mid.cc"
expect 1 "two modules that include each other" "$dir" "${layers[@]}"
grep -q 'an include loop runs through mid/' "$work/out"

expect 1 "folders that link to each other" "$(tree cycle)" low=top mid=low top=mid side=low
grep -q 'link to each other' "$work/out"

dir=$(tree big)
printf '// line\n%.0s' {1..40} >>"$dir/top/top.h"
expect 1 "a folder of more than a third of the lines" "$dir" "${layers[@]}"
grep -q 'top holds 51 of the 83 production lines, more than a third' "$work/out"
echo "layers.sh passes a layered tree and fails each broken rule"
