#!/usr/bin/env bash
# The test command's closing list, on small projects configured and tested
# as its trees are: every test that configure left out and every test that
# ctest did not run is named, with its reason; a reason that several trees
# give is said once, naming them; a run that left nothing out lists nothing.
#
#   tests/build/left_out_test.sh SCRIPTS GENERATOR
set -uo pipefail
# What it starts runs in a locale every machine has: bash warns of a missing one.
export LC_ALL=C
scripts=$1 generator=$2
# shellcheck source=tests/common/test.sh
. "$(dirname "$0")/../common/test.sh"

tree() { # name cmake-lines...
  local name=$1
  shift
  mkdir "$work/$name"
  printf '%s\n' "cmake_minimum_required(VERSION 3.25)" "project(fixture NONE)" "enable_testing()" \
    'add_test(NAME passes COMMAND sh -c "echo all done")' "$@" > "$work/$name/CMakeLists.txt"
  { cmake -S "$work/$name" -B "$work/$name/build" -G "$generator" &&
    ctest --test-dir "$work/$name/build" -C Release; } > "$work/$name.log" 2>&1
}

check() { # name expected-list tree...
  local name=$1 expected=$2 problems=() trees=() tree
  shift 2
  for tree; do trees+=("$tree=$work/$tree.log"); done
  bash "$scripts/left-out" "${trees[@]}" > "$work/listed" 2>&1 || problems+=("left-out failed")
  [ "$(cat "$work/listed")" = "$expected" ] ||
    problems+=("listed [$(cat "$work/listed")]" "expected [$expected]")
  row_done "$name" listed "$work/listed" "${problems[@]}"
}

skips='add_test(NAME skips-without-frob COMMAND sh -c "echo building; echo \"skipped: no frob\"; exit 77")
set_tests_properties(skips-without-frob PROPERTIES SKIP_RETURN_CODE 77)'
tree one 'message(STATUS "The frob tests are left out: they need frob")' \
  'message(STATUS "What frob says is not tested: it needs frob too")' "$skips" \
  'add_test(NAME off COMMAND true)' 'set_tests_properties(off PROPERTIES DISABLED ON)'
tree two 'message(STATUS "The frob tests are left out: they need frob")' "$skips" \
  'message(STATUS "The frob tests are left out: they need frob")'
tree three 'message(STATUS "Every frob test is in")'

check "left out, skipped, disabled: each with its reason" "$(printf '%s\n' \
  "  one: The frob tests are left out: they need frob" \
  "  one: What frob says is not tested: it needs frob too" \
  "  one: skips-without-frob (Skipped)" \
  "  one: off (Disabled)")" one
check "a reason given by two trees, and twice by one: said once" "$(printf '%s\n' \
  "  one, two: The frob tests are left out: they need frob" \
  "  one: What frob says is not tested: it needs frob too" \
  "  one, two: skips-without-frob (Skipped)" \
  "  one: off (Disabled)")" one two three
check "nothing left out: nothing listed" "" three
rows_done
