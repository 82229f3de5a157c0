#!/usr/bin/env bash
# The end of a test run: every test that did not run, each with its reason,
# read from ctest's JUnit file (ctest --output-junit FILE). A test skips with
# GoogleTest's GTEST_SKIP() << "reason", or, run by a script, by printing
# "SKIP: reason" and ending with status 77 (its SKIP_RETURN_CODE).
#
#   skip-report.sh JUNIT_FILE
#
# Prints "Skipped tests: none" or the list; the status is 0 either way (the
# caller decides what a skip means), 2 when the file cannot be read.
set -euo pipefail
file=${1:?usage: skip-report.sh JUNIT_FILE}
[ -r "$file" ] || { echo "skip-report.sh: cannot read $file" >&2; exit 2; }

awk '
  function unescape(s) {
    gsub(/&lt;/, "<", s); gsub(/&gt;/, ">", s); gsub(/&quot;/, "\"", s)
    gsub(/&apos;/, "\047", s); gsub(/&#x[dD];/, "", s); gsub(/&amp;/, "\\&", s)
    return s
  }
  function attribute(line, name,   rest) {
    if (!match(line, name "=\"[^\"]*\"")) return ""
    rest = substr(line, RSTART + length(name) + 2, RLENGTH - length(name) - 3)
    return unescape(rest)
  }
  function add(text) {
    sub(/^[ \t]+/, "", text); sub(/[ \t\r]+$/, "", text)
    if (text != "") reason = reason (reason == "" ? "" : " ") text
  }
  # The reason of the test just read: what GoogleTest printed after
  # "file:line: Skipped", else the "SKIP: " lines, else what ctest said.
  function finish(   i, in_gtest) {
    if (!skipped) return
    reason = ""
    for (i = 1; i <= lines; i++) {
      if (out[i] ~ /: Skipped$/) { in_gtest = 1; continue }
      if (in_gtest && out[i] ~ /^\[  SKIPPED \]/) in_gtest = 0
      if (in_gtest) add(out[i])
    }
    if (reason == "")
      for (i = 1; i <= lines; i++) if (out[i] ~ /^SKIP: /) add(substr(out[i], 7))
    if (reason == "" && message !~ /^SKIP_/) add(lines > 0 && out[1] != "" ? out[1] : message)
    if (reason == "") reason = "no reason given"
    names[++count] = name
    reasons[count] = reason
  }
  /<testcase / {
    finish()
    name = attribute($0, "name"); skipped = 0; message = ""; lines = 0; in_out = 0
    next
  }
  /<skipped / { skipped = 1; message = attribute($0, "message"); next }
  /<system-out>/ { in_out = 1; sub(/.*<system-out>/, "") }
  in_out {
    done = sub(/<\/system-out>.*/, "")
    out[++lines] = unescape($0)
    if (done) in_out = 0
  }
  END {
    finish()
    if (count == 0) { print "Skipped tests: none"; exit }
    print "Skipped tests: " count ", each with its reason:"
    for (i = 1; i <= count; i++) print "  " names[i] ": " reasons[i]
  }' "$file"
