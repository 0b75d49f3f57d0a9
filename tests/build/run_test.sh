#!/usr/bin/env bash
# The README's run command, as a learner finds it on its first screen (its
# first 60 lines), hands on what the program did: its output, and its exit
# status, 0 or not, and fails when the build fails. Runs a copy of scripts/
# with a stand-in for cmake that "builds" a stand-in program, so that each
# row takes a moment; the install step finds everything there.
#
#   tests/build/run_test.sh SOURCE
set -uo pipefail
source=$(realpath "$1")
command=$(head -n 60 "$source/README.md" | grep -m 1 -x 'bash scripts/run') ||
  { echo "no run command 'bash scripts/run' in the README's lines 1-60"; exit 1; }

# shellcheck source=tests/common/test.sh
. "$(dirname "$0")/../common/test.sh"

check() { # name build-status program-status output expected-status
  local name=$1 problems=()
  rm -rf "${work:?}/tree" "${work:?}/bin" && mkdir -p "$work/tree" "$work/bin"
  cp -R "$source/scripts" "$work/tree/scripts"
  # The stand-in build writes where the real one names the program.
  cat > "$work/bin/cmake" << STANDIN
#!/bin/sh
[ "\$*" = "--workflow --preset default" ] || { echo "unexpected: cmake \$*" >&2; exit 99; }
mkdir -p build/default/Release
printf '#!/bin/sh\necho "%s"\nexit %s\n' "$4" "$3" > build/default/program
chmod +x build/default/program
echo "\$PWD/build/default/program" > build/default/Release/program-path
exit $2
STANDIN
  chmod +x "$work/bin/cmake"
  (cd "$work/tree" && PATH="$work/bin:$PATH" bash -c "$command") > "$work/out" 2>&1
  local status=$?
  [ "$status" = "$5" ] || problems+=("exit status $status, not $5")
  [ "$2" != 0 ] || grep -qx -- "$4" "$work/out" || problems+=("the program's output is missing")
  row_done "$name" run "$work/out" "${problems[@]}"
}

# The install step asks dpkg for g++, cmake and make, which the tests have.
#     what happens                      build  program  it prints      status
check "the program succeeds"            0      0        "three lines"  0
check "the program fails"               0      1        "no lines"     1
check "the program fails otherwise"     0      3        "odd"          3
check "the build fails"                 1      0        "unreached"    1
rows_done
