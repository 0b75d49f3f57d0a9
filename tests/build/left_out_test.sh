#!/usr/bin/env bash
# The closing list of the test command, on a small project configured and
# tested as the workflows are: every test that configure left out, every
# test that skipped itself and every part a passing test skipped is named,
# each with its reason; a run that left nothing out lists nothing.
#
#   tests/build/left_out_test.sh SCRIPTS GENERATOR
set -uo pipefail
# What it starts runs in a locale every machine has: bash warns of a missing one.
export LC_ALL=C
scripts=$1 generator=$2

work=$(mktemp -d) || exit 1
trap 'rm -rf "${work:?}"' EXIT
# shellcheck source=tests/build/rows.sh
source "$(dirname "$0")/rows.sh"

check() { # name expected-list cmake-lines...
  local name=$1 expected=$2 problems=()
  shift 2
  rm -rf "${work:?}/project" && mkdir "$work/project"
  printf '%s\n' "cmake_minimum_required(VERSION 3.25)" "project(fixture NONE)" "enable_testing()" \
    'add_test(NAME passes COMMAND sh -c "echo all done")' "$@" > "$work/project/CMakeLists.txt"
  { cmake -S "$work/project" -B "$work/project/build" -G "$generator" &&
    ctest --test-dir "$work/project/build" -C Release --output-junit "$work/results.xml"; } \
    > "$work/log" 2>&1 || problems+=("the fixture's run failed")
  bash "$scripts/left-out" fixture "$work/log" "$work/results.xml" > "$work/listed" 2>&1 ||
    problems+=("left-out failed")
  [ "$(cat "$work/listed")" = "$expected" ] ||
    problems+=("listed [$(cat "$work/listed")]" "expected [$expected]")
  row_done "$name" run "$work/log" "${problems[@]}"
}

check "left out, skipped, a part skipped: each with its reason" "$(printf '%s\n' \
  "fixture: The frob tests are left out: they need frob" \
  "fixture: What frob says is not tested: it needs frob too" \
  "fixture: skips: cannot build as another user here: no user namespaces" \
  "fixture: a-part-skips: skipped: another user's checkout (<root> & only root)")" \
  'message(STATUS "The frob tests are left out: they need frob")' \
  'message(STATUS "What frob says is not tested: it needs frob too")' \
  'add_test(NAME skips COMMAND sh -c "echo building; echo \"cannot build as another user here: no user namespaces\"; exit 77")' \
  'set_tests_properties(skips PROPERTIES SKIP_RETURN_CODE 77)' \
  'add_test(NAME a-part-skips COMMAND sh -c "echo \"ok: one part\"; echo \"skipped: another user'"'"'s checkout (<root> & only root)\"; echo \"1 passed\"")'
check "nothing left out: nothing listed" "" \
  'message(STATUS "Every frob test is in")'
rows_done
