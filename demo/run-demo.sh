#!/usr/bin/env bash
# The road of one call on the bundled demo BBS: copies demo/ into WORK_DIR
# (emptied first; make demo uses a folder of the build tree), checks the
# node's setup, runs the logger on node 1 there (it hands over to the
# bulletin builder), then shows the bulletin that was written and the
# history files.
set -euo pipefail
bin=$(cd "${1:?usage: run-demo.sh BIN_DIR WORK_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=${2:?usage: run-demo.sh BIN_DIR WORK_DIR}
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
cp -r "$here"/. "$work"/
rm -f "$work/run-demo.sh"
cd "$work"

echo "Demo BBS folder: $work"
echo "Checking: pelcheck PELCFG.1/1"
set +e
"$bin/pelcheck" PELCFG.1/1
check=$?
set -e
echo "pelcheck ended with status $check (0: nothing to report)"
echo
echo "Running: pellog PELCFG.1/1"
echo
set +e
"$bin/pellog" PELCFG.1/1
status=$?
set -e
echo
echo "pellog (and pelmerge after it) ended with status $status"
echo
echo "---- LASTCALL.BBS (the bulletin the BBS shows its callers) ----"
if [ -f LASTCALL.BBS ]; then
  # Shown as it is, with its @X colour codes; CR LF line ends made plain.
  tr -d '\r' < LASTCALL.BBS
else
  echo "(no bulletin was written)"
fi
echo "---- end of bulletin ----"
echo
for f in peltemp.1 peltemp.all; do
  if [ -f "$f" ]; then
    echo "$f: $(( $(stat -c %s "$f") / 130 )) record(s) of 130 bytes"
  fi
done
exit $status
