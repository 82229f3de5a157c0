#!/usr/bin/env bash
# Installs the Debian packages of the named groups of setup/packages.txt that
# this machine lacks, and nothing when it has them all. As root it runs
# apt-get; an account that is not root asks sudo when there is one; with no
# sudo (or when sudo refuses) it prints the one line to run as root and ends
# with status 1, having changed nothing.
#
#   install-packages.sh [--for COMMAND] GROUP...   install what is missing
#   install-packages.sh --list GROUP...            print the packages, one a line
#
# COMMAND names the command the installation is for in what is printed
# ("./demo.sh"). Exit status: 0 when every package is there (or now is), 1
# when it is not, 2 for a wrong command line or an unknown group.
set -euo pipefail

list_file="$(cd "$(dirname "$0")" && pwd)/packages.txt"
usage="usage: install-packages.sh [--for COMMAND] GROUP... | --list GROUP..."

# The packages of the groups given, one a line, in the order of the file.
packages_of() {
  awk -v wanted=" $* " '
    { sub(/#.*/, "") }
    /^\[/ { group = $1; gsub(/[][]/, "", group); known[group] = 1; next }
    NF && index(wanted, " " group " ") { for (i = 1; i <= NF; i++) found[++n] = $i }
    END {
      split(wanted, names, " ")
      for (i in names) if (!(names[i] in known)) { print "unknown group: " names[i] > "/dev/stderr"; exit 2 }
      for (i = 1; i <= n; i++) print found[i]
    }' "$list_file"
}

installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"
}

who=install-packages.sh
if [ "${1:-}" = --list ]; then
  shift
  [ $# -gt 0 ] || { echo "$usage" >&2; exit 2; }
  packages_of "$@"
  exit
fi
if [ "${1:-}" = --for ]; then
  [ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }
  who=$2
  shift 2
fi
[ $# -gt 0 ] || { echo "$usage" >&2; exit 2; }

packages=$(packages_of "$@") || exit 2
need=()
for pkg in $packages; do
  installed "$pkg" || need+=("$pkg")
done
[ ${#need[@]} -gt 0 ] || exit 0

# apt-get update first: a fresh machine has no package lists yet.
line="apt-get update && apt-get install -y --no-install-recommends ${need[*]}"
echo "$who: needs the Debian packages ${need[*]}" >&2
if [ "$(id -u)" = 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${need[@]}"
elif command -v sudo >/dev/null && echo "$who: installing them with sudo" >&2 &&
  sudo apt-get update -q && sudo apt-get install -y -q --no-install-recommends "${need[@]}"; then
  :
else
  echo "$who: they are not installed; as root, run this line, then $who again:" >&2
  echo "$line" >&2
  exit 1
fi

for pkg in "${need[@]}"; do
  installed "$pkg" || { echo "$who: $pkg is still not installed" >&2; exit 1; }
done
