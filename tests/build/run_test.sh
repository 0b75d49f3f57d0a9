#!/usr/bin/env bash
# The README's run command, as a learner finds it on its first screen (its
# first 60 lines), in a copy of the sources, one row after another as a
# learner's checkout goes: it builds what is not built yet, or changed since,
# then hands on what the program did, its output and its exit status; a
# build that fails fails the command, and the program built before is not
# run. The install step finds g++, cmake and make, which the tests have.
#
#   tests/build/run_test.sh SOURCE
set -uo pipefail
source=$(realpath "$1")
command=$(head -n 60 "$source/README.md" | grep -m 1 -x 'bash scripts/run') ||
  { echo "no run command 'bash scripts/run' in the README's lines 1-60"; exit 1; }

# shellcheck source=tests/common/test.sh
. "$(dirname "$0")/../common/test.sh"

mkdir "$work/copy"
bash "$source/scripts/sources" '*' | tar -C "$source" --null -T - -cf - | tar -C "$work/copy" -xf - ||
  exit 1
lines=$(cat "$source/tests/lines.txt")
failed_write="indirection: cannot write to standard output: No space left on device"

check() { # name change-first stdout status(N|fails) ends(lines|write-failed|no-lines) built(new|-)
  local name=$1 change=$2 stdout=$3 status=$4 ends=$5 built=$6 problems=()
  rm -f "$work/out" && : > "$work/before"
  case $change in
    -) ;;
    touch) touch "$work/copy/src/main.cpp" ;;
    break) echo '#error a slip in an edit' >> "$work/copy/src/main.cpp" ;;
  esac
  [ "$stdout" = file ] && stdout=$work/out
  (cd "$work/copy" && bash -c "$command") > "$stdout" 2> "$work/err" < /dev/null
  local got=$?
  if [ "$status" = fails ]; then
    [ "$got" != 0 ] || problems+=("exit status 0")
  else
    [ "$got" = "$status" ] || problems+=("exit status $got, not $status")
  fi
  local out=
  [ "$stdout" != "$work/out" ] || out=$(cat "$work/out")
  case $ends in
    lines) [[ $out == *$'\n'"$lines" ]] || problems+=("its output does not end with the program's lines") ;;
    write-failed) [ "$(tail -n 1 "$work/err")" = "$failed_write" ] || problems+=("stderr does not end with: $failed_write") ;;
    no-lines) [[ $out != *"$lines"* ]] || problems+=("the program built before ran") ;;
  esac
  local program
  program=$(cat "$work/copy/build/default/Release/program-path" 2> /dev/null)
  [ "$built" != new ] || [ "$program" -nt "$work/before" ] || problems+=("the program was not built")
  { cat "$work/out" "$work/err"; } > "$work/log" 2> /dev/null
  row_done "$name" run "$work/log" "${problems[@]}"
}

#     what the learner has done             change  stdout     status  it ends      the program
check "nothing yet: built, then run"        -       file       0       lines        new
check "run again, its stdout a full disk"   -       /dev/full  1       write-failed -
check "a source changed since: built again" touch   file       0       lines        new
check "an edit that does not compile"       break   file       fails   no-lines     -
rows_done
