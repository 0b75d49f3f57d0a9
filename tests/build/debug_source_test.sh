#!/usr/bin/env bash
# A Debug build, as a developer debugs it: gdb (or an IDE that starts it in
# the build tree) finds each source of the program, whatever folder it is
# started in. The build tree's place is recorded nowhere: a second Debug
# build of the same sources in a deeper folder gives the same bytes.
#
#   tests/build/debug_source_test.sh SOURCE GENERATOR CXX DEBUG_TREE
set -uo pipefail
source=$1 generator=$2 cxx=$3 first=$4
# shellcheck source=tests/common/test.sh
. "$(dirname "$0")/../common/test.sh"

second=$work/a/folder/much/deeper/debug
quiet "$work/build.log" cmake -S "$source" -B "$second" --preset debug -G "$generator" \
  -DCMAKE_CXX_COMPILER="$cxx"
quiet "$work/build.log" cmake --build "$second" --config Debug
program=$(cat "$first/Debug/program-path")
problems=()
cmp -s "$program" "$(cat "$second/Debug/program-path")" ||
  problems+=("the Debug builds in $first and $second differ")
row_done "same bytes from two build folders" cmp /dev/null "${problems[@]}"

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
