#!/usr/bin/env bash
# A Debug build, as a developer debugs it: gdb (or an IDE that starts it in
# the build tree) finds each source of the program, whatever folder it is
# started in. The build tree's place is recorded nowhere: two Debug builds of
# the same sources in two folders are the same bytes.
#
#   tests/build/debug_source_test.sh SOURCE GENERATOR CXX
set -uo pipefail
source=$1 generator=$2 cxx=$3

work=$(mktemp -d) || exit 1
trap 'rm -rf "${work:?}"' EXIT
# shellcheck source=tests/build/rows.sh
source "$(dirname "$0")/rows.sh"

build() { # tree
  { cmake -S "$source" -B "$1" --preset debug -G "$generator" -DCMAKE_CXX_COMPILER="$cxx" &&
      cmake --build "$1" --config Debug; } > "$work/build.log" 2>&1 ||
    { cat "$work/build.log"; exit 1; }
}
first=$work/debug second=$work/a/folder/much/deeper/debug
build "$first"
build "$second"
program=$(cat "$first/Debug/program-path")
if cmp -s "$program" "$(cat "$second/Debug/program-path")"; then
  echo "same bytes from two build folders"
else
  echo "FAILED: the Debug builds in $first and $second differ"
  exit 1
fi

check() { # name folder function file
  # Without the user's gdb settings, in the language the check reads.
  (cd "$2" && LC_ALL=C gdb -nx -batch -ex "list $3" -ex 'info source' "$program") < /dev/null \
    > "$work/gdb.log" 2>&1
  local problems=()
  grep -qxF "Located in $source/$4" "$work/gdb.log" || problems+=("gdb did not find $4")
  row_done "$1" gdb "$work/gdb.log" "${problems[@]}"
}

#     where gdb is started                   folder    in      source
check "in the build tree, as an IDE starts it" "$first" main  src/main.cpp
check "at the root, the title layer's source"  /        SetConsoleTitleA src/console_title.cpp
check "in an unrelated folder"                 "$work"  main  src/main.cpp
rows_done
