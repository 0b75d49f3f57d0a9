#!/usr/bin/env bash
# CONTRIBUTING's lines for running part of the tests, tried as a contributor
# types them: each `ctest --preset dev -R` line must pick at least one test,
# each test binary's line must run at least one test and pass, each
# terminal test's line must name a script that is there and a terminal of its
# table, and each script it names must be there (the format fix has a test of
# its own). A filter that picks nothing passes without testing anything, so a
# test renamed under the text would leave it silently wrong. The text's
# build/dev paths are this tree's binaries.
#
#   tests/build/contributing_lines_test.sh SOURCE TREE PROGRAM_TEST CONSOLE_TITLE_TEST PROGRAM
set -uo pipefail
source=$1 tree=$2
declare -A binary=([program_test]=$3 [console_title_test]=$4 [indirection]=$5)

# shellcheck source=tests/common/test.sh
. "$(dirname "$0")/../common/test.sh"

# The fenced lines of the section that gives them.
mapfile -t lines < <(sed -n '/^## Change something/,/^## /p' "$source/CONTRIBUTING.md" |
  awk '/^```/ { fenced = !fenced; next } fenced && NF')
[ ${#lines[@]} -gt 0 ] || { echo "no command lines in CONTRIBUTING's Change something"; exit 1; }

# A word of the text that names a binary under build/dev, as this tree has it.
built() { # word
  local word=$1 prefix=${1%%build/dev/*} name
  [ "$prefix" != "$word" ] || { echo "$word"; return; }
  name=${word##*/}
  [ -n "${binary[$name]:-}" ] || { echo "$word"; return; }
  echo "$prefix${binary[$name]}"
}

for line in "${lines[@]}"; do
  command=${line%%#*} problems=()
  command=${command%"${command##*[! ]}"}
  : > "$work/log"
  if [[ $command =~ ctest\ --preset\ dev\ -R\ \'([^\']*)\' ]]; then
    regex=${BASH_REMATCH[1]}
    count=$(ctest --test-dir "$tree" -N -R "$regex" | sed -n 's/^Total Tests: //p')
    [ "${count:-0}" -gt 0 ] || problems+=("-R '$regex' picks no test")
  elif [[ $command == 'ctest --preset dev -N' ]]; then
    count=$(ctest --test-dir "$tree" -N | sed -n 's/^Total Tests: //p')
    [ "${count:-0}" -gt 0 ] || problems+=("it lists no test")
  elif [[ $command == build/dev/* ]]; then
    read -ra words <<< "$command"
    run=()
    for word in "${words[@]}"; do
      word=${word//\'/}
      run+=("$(built "$word")")
    done
    [ -x "${run[0]}" ] || problems+=("there is no ${run[0]}")
    if [ ${#problems[@]} = 0 ]; then
      (cd "$source" && env -i PATH="$PATH" HOME="$work" LC_ALL=C setsid -w "${run[@]}") \
        < /dev/null > "$work/log" 2>&1 || problems+=("it failed")
      grep -q '^\[  PASSED  \] [1-9][0-9]* test' "$work/log" || problems+=("it ran no test")
    fi
  elif [[ $command =~ ^bash\ (tests/terminals/[^ ]+)\ ([^ ]+)\ build/dev/indirection$ ]]; then
    script=${BASH_REMATCH[1]} terminal=${BASH_REMATCH[2]}
    [ -f "$source/$script" ] || problems+=("there is no $script")
    awk -v name="$terminal" '!/^#/ && $1 == name { found = 1 } END { exit !found }' \
      "$source/tests/terminals/terminals.txt" || problems+=("$terminal is no row of terminals.txt")
  elif [[ $command =~ ^bash\ (scripts/[^ ]+)$ ]]; then
    [ -f "$source/${BASH_REMATCH[1]}" ] || problems+=("there is no ${BASH_REMATCH[1]}")
  else
    problems+=("a line this test does not know how to try")
  fi
  row_done "$command" output "$work/log" "${problems[@]}"
done
rows_done
