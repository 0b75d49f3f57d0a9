#!/usr/bin/env bash
# CONTRIBUTING's plain build, as a CMake user types it in a copy of the
# sources, on machines that have no more than a compiler, CMake and a build
# tool: configure says in one line that the tests are left out and why, and
# the build makes the program, a Release build where no build type is named
# (a multi-config generator's own default, Debug, otherwise).
#
#   tests/build/plain_build_test.sh SOURCE GENERATOR CXX
set -uo pipefail
source=$1 generator=$2 cxx=$3

# shellcheck source=tests/common/test.sh
. "$(dirname "$0")/../common/test.sh"

line=$(sed -n '/^## Building elsewhere/,/^## /p' "$source/CONTRIBUTING.md" | grep -m 1 '^cmake -B build ') ||
  { echo "no plain build line in CONTRIBUTING.md"; exit 1; }
echo "CONTRIBUTING's line: $line"
mkdir "$work/copy"
bash "$source/scripts/sources" '*' | tar -C "$source" --null -T - -cf - | tar -C "$work/copy" -xf - ||
  exit 1
case $generator in
  *Multi-Config | "Visual Studio"* | Xcode) config=Debug ;;
  *) config=Release ;;
esac

check() { # name what-configure-says cmake-option...
  local name=$1 said=$2 problems=()
  shift 2
  # The machine's own generator and compiler, and what the row takes away.
  local extra
  extra=$(printf ' %q' -G "$generator" -DCMAKE_CXX_COMPILER="$cxx" "$@")
  rm -rf "${work:?}/copy/build"
  (cd "$work/copy" && bash -c "${line/cmake -B build /cmake -B build$extra }") > "$work/log" 2>&1 ||
    problems+=("the line failed")
  local left_out
  left_out=$(grep -E 'left out|not tested' "$work/log")
  [ "$left_out" = "-- $said" ] || problems+=("configure said [$left_out], not [-- $said]")
  if [ -f "$work/copy/build/$config/program-path" ]; then
    setsid -w "$(cat "$work/copy/build/$config/program-path")" > "$work/out" 2>&1 < /dev/null
    cmp -s "$source/tests/lines.txt" "$work/out" || problems+=("the program did not print the three lines")
  else
    problems+=("no $config build of the program")
  fi
  row_done "$name" build "$work/log" "${problems[@]}"
}

#     the machine            what configure says                                                       what it lacks
check "no GoogleTest"        "The tests are left out: they need GoogleTest (on Debian, libgtest-dev)" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
check "a system but Linux"   "The tests are left out: they need Linux"                                 -DCMAKE_SYSTEM_NAME=FreeBSD
rows_done
