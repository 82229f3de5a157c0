#!/usr/bin/env bash
# The house in layers, checked from its includes: every production folder (a
# layer of the shared code or a program) includes only its own headers and
# those of the folders it links to, directly or through them; no module (a
# header and its .cc) reaches itself through other modules' includes; and no
# folder holds more than a third of the production lines. The folders and
# what each links to come from the build (pel_layer and pel_program in the
# top CMakeLists.txt), so the rule the check enforces is the one the linker
# does.
#
#   layers.sh SOURCE_DIR FOLDER=LINKED,LINKED... ...
#   layers.sh --figures SOURCE_DIR FOLDER...
#
# Prints the figures (files and lines of each folder, the include arrows
# between modules of the shared layers and their floors, the largest
# folder's share) and then each broken rule; the status is 1 when a rule is
# broken, 0 otherwise. --figures prints the figures alone, for any folders
# (the tree before it had layers, say).
set -euo pipefail

figures_only=0
if [ "${1:-}" = --figures ]; then
  figures_only=1
  shift
fi
root=${1:?usage: layers.sh [--figures] SOURCE_DIR FOLDER[=LINKED,...]...}
shift
[ $# -gt 0 ] || { echo "layers.sh: no folders named" >&2; exit 2; }
cd "$root"

# One line a folder: "FOLDER LINKED,LINKED", then one line a source file:
# "file PATH LINES", and one an include: "include PATH TARGET".
{
  for entry in "$@"; do
    folder=${entry%%=*}
    linked=
    [ "$entry" = "$folder" ] || linked=${entry#*=}
    echo "folder $folder ${linked:--}"
    [ -d "$folder" ] || { echo "missing $folder"; continue; }
    for file in "$folder"/*.h "$folder"/*.cc; do
      [ -f "$file" ] || continue
      echo "file $file $(wc -l <"$file")"
      sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/include '"${file//\//\\/}"' \1/p' "$file"
    done
  done
} | awk -v figures_only="$figures_only" '
  $1 == "folder" {
    folders[++nf] = $2
    is_folder[$2] = 1
    if ($3 != "-") links[$2] = $3
    next
  }
  $1 == "missing" { problems[++np] = "the folder " $2 " does not exist"; next }
  $1 == "file" {
    folder = $2; sub(/\/[^\/]*$/, "", folder)
    files[folder]++; lines[folder] += $3; total += $3
    module = $2; sub(/\.(h|cc)$/, "", module)
    modules[module] = folder
    next
  }
  $1 == "include" {
    from = $2; sub(/\.(h|cc)$/, "", from)
    to = $3; sub(/\.h$/, "", to)
    ninc++; inc_from[ninc] = $2; inc_to[ninc] = $3
    if (from != to) arrow[from SUBSEP to] = 1
    next
  }

  # Whether folder `a` links to `b`, directly or through the folders it links.
  function reaches(a, b,    list, n, i) {
    if (a == b) return 1
    if ((a, b) in reach_memo) return reach_memo[a, b]
    reach_memo[a, b] = 0
    n = split(links[a], list, ",")
    for (i = 1; i <= n; i++) if (reaches(list[i], b)) { reach_memo[a, b] = 1; break }
    return reach_memo[a, b]
  }
  # The longest chain of includes below module `m` (its floor, from 1);
  # a module met again on the way is a loop.
  function floor_of(m,    k, pair, f, best) {
    if (m in floor_memo) return floor_memo[m]
    if (m in on_path) {
      if (!((m) in looped)) { looped[m] = 1; problems[++np] = "an include loop runs through " m }
      return 0
    }
    on_path[m] = 1
    best = 1
    for (pair in arrow) {
      split(pair, k, SUBSEP)
      if (k[1] != m || !(k[2] in modules)) continue
      f = floor_of(k[2]) + 1
      if (f > best) best = f
    }
    delete on_path[m]
    floor_memo[m] = best
    return best
  }

  END {
    printf "%-10s %6s %7s %7s\n", "folder", "files", "lines", "share"
    largest = ""
    for (i = 1; i <= nf; i++) {
      f = folders[i]
      printf "%-10s %6d %7d %6.1f%%\n", f, files[f], lines[f], total ? 100 * lines[f] / total : 0
      all_files += files[f]
      if (largest == "" || lines[f] > lines[largest]) largest = f
    }
    printf "%-10s %6d %7d\n", "total", all_files, total

    # Arrows between modules of the shared code (folders that are not
    # programs: those a program folder does not hold a main.cc in).
    arrows = 0; within = 0
    for (pair in arrow) {
      split(pair, k, SUBSEP)
      if (!(k[1] in modules) || !(k[2] in modules)) continue
      if ((modules[k[1]] "/main") in modules || (modules[k[2]] "/main") in modules) continue
      arrows++
      if (modules[k[1]] == modules[k[2]]) within++
    }
    floors = 0
    for (m in modules) {
      if ((modules[m] "/main") in modules) continue
      f = floor_of(m)
      if (f > floors) floors = f
    }
    printf "include arrows between modules of the shared code: %d (%d within a folder, %d between folders), on %d floors\n",
           arrows, within, arrows - within, floors
    printf "largest folder: %s, %.1f%% of %d production lines\n", largest,
           total ? 100 * lines[largest] / total : 0, total

    if (figures_only) exit 0
    for (i = 1; i <= ninc; i++) {
      file = inc_from[i]; target = inc_to[i]
      from = file; sub(/\/[^\/]*$/, "", from)
      to = target; if (to !~ /\//) continue  # a header beside it, or a system one
      sub(/\/[^\/]*$/, "", to)
      if (!(to in is_folder)) {
        problems[++np] = file " includes " target ", which is in no production folder"
      } else if (!reaches(from, to)) {
        problems[++np] = file " includes " target ": " from " does not link to " to
      }
    }
    for (i = 1; i <= nf; i++) {
      f = folders[i]
      n = split(links[f], list, ",")
      for (j = 1; j <= n; j++) {
        if (!(list[j] in is_folder)) problems[++np] = f " links to " list[j] ", which is no production folder"
        else if (reaches(list[j], f)) problems[++np] = f " and " list[j] " link to each other"
      }
    }
    for (m in modules) floor_of(m)
    for (i = 1; i <= nf; i++) {
      f = folders[i]
      if (3 * lines[f] > total) {
        problems[++np] = f " holds " lines[f] " of the " total " production lines, more than a third"
      }
    }
    for (i = 1; i <= np; i++) print "FAIL: " problems[i]
    if (np == 0) print "every include runs down the layers; no loop; no folder over a third"
    exit np > 0
  }'
