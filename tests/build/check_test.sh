#!/usr/bin/env bash
# The README's test command on a contributor's machine and in CI, run on a
# copy of scripts/ with stand-ins for the install step, cmake, ctest, the
# format check and ShellCheck, which write down what they were asked; the
# stand-in configure leaves a terminal's test out, saying so, unless the
# terminals are required. On a desktop the command must never ask the
# install step for a terminal, configure each tree with the terminals AUTO,
# and end by naming the terminal tests it left out, then the command that
# adds them; with --all, or CI=true, it installs the terminals too and
# configures each tree with them ON. Anything else it refuses, installing
# nothing.
#
#   tests/build/check_test.sh SCRIPTS
set -uo pipefail
# What it starts runs in a locale every machine has: bash warns of a missing one.
export LC_ALL=C
scripts=$(realpath "$1")

# shellcheck source=tests/common/test.sh
. "$(dirname "$0")/../common/test.sh"

stub() { printf '#!/bin/sh\n%s\n' "$2" > "$1" && chmod +x "$1"; }
presets=(strict clang sanitize)
terminals= # what a desktop run asked to be told is missing: the terminals

check() { # name ci(unset|VALUE) status terminals-installed(yes|no) switch(AUTO|ON|-) missing args...
  local name=$1 ci=$2 status=$3 installed=$4 switch=$5 missing=$6 problems=()
  shift 6
  rm -rf "${work:?}/tree" "${work:?}/bin" && mkdir -p "$work/tree" "$work/bin" && : > "$work/calls"
  cp -R "$scripts" "$work/tree/scripts"
  mkdir -p "$work/tree/tests/terminals" &&
    cp "$scripts/../tests/terminals/terminals.txt" "$work/tree/tests/terminals/"
  stub "$work/tree/scripts/need" "echo \"need \$*\" >> '$work/calls'
[ \"\$1\" != --missing ] || [ -z '$missing' ] || echo '$missing'"
  stub "$work/tree/scripts/format" "exit 0"
  stub "$work/bin/shellcheck" "exit 0"
  stub "$work/bin/ctest" "echo \"ctest \$*\" >> '$work/calls'; echo '100% tests passed'"
  stub "$work/bin/cmake" "echo \"cmake \$*\" >> '$work/calls'
case \"\$*\" in *-DINDIRECTION_TEST_TERMINALS=ON*) ;;
  --preset*) echo '-- The title is not tested in xterm: it needs xterm' ;; esac"
  local how=(env -u CI)
  [ "$ci" = unset ] || how=(env CI="$ci")
  (cd "$work/tree" && PATH="$work/bin:$PATH" "${how[@]}" bash scripts/check "$@") \
    > "$work/out" 2> "$work/err" < /dev/null
  local got=$?
  [ "$got" = "$status" ] || problems+=("exit status $got, not $status")

  local install asked
  install=$(sed -n 's/^need \([^-]\)/\1/p' "$work/calls")
  asked=$(sed -n 's/^need --missing //p' "$work/calls")
  if [ "$status" != 0 ]; then
    [ ! -s "$work/calls" ] || problems+=("it ran: $(tr '\n' ';' < "$work/calls")")
    grep -qx 'usage: bash scripts/check \[--all\]' "$work/err" || problems+=("no usage line on stderr")
    row_done "$name" stderr "$work/err" "${problems[@]}"
    return
  fi
  [ -n "$install" ] || problems+=("the install step was not asked for anything")
  local package
  if [ "$installed" = no ]; then
    # Every terminal it asked about, and none of them installed.
    terminals=$asked
    [[ " $terminals " == *" xterm "* && " $terminals " == *" sway "* ]] ||
      problems+=("asked which terminals are missing of [$terminals]")
    for package in $terminals; do
      [[ " $install " != *" $package "* ]] || problems+=("a desktop run installs $package")
    done
  else
    [ -z "$asked" ] || problems+=("asked which terminals are missing of [$asked]")
    for package in $terminals; do
      [[ " $install " == *" $package "* ]] || problems+=("it does not install $package")
    done
  fi
  local preset
  for preset in "${presets[@]}"; do
    grep -qx "cmake --preset $preset -DINDIRECTION_TEST_TERMINALS=$switch" "$work/calls" ||
      problems+=("$preset was not configured with the terminals $switch")
    grep -qx "cmake --build --preset $preset" "$work/calls" || problems+=("$preset was not built")
    grep -qx "ctest --preset $preset" "$work/calls" || problems+=("$preset was not tested")
  done

  # The closing lines: the list, the line on --all where terminals are
  # missing, the time.
  local closing expected
  closing=$(sed -n '/^Left out or skipped, and why:$/,$p; /^Nothing left out or skipped$/,$p' "$work/out")
  if [ "$switch" = AUTO ]; then
    # Said once for the three trees that give it.
    expected="Left out or skipped, and why:"$'\n'"  strict, clang, sanitize: The title is not tested in xterm: it needs xterm"
  else
    expected="Nothing left out or skipped"
  fi
  local all_line
  all_line=$(grep '^bash scripts/check --all ' <<< "$closing")
  if [ -n "$missing" ] && [ "$installed" = no ]; then
    [[ $all_line == *"(x-terminal-emulator)"*"login session"* ]] ||
      problems+=("no line on what bash scripts/check --all adds and changes")
    expected+=$'\n'"$all_line"
  else
    [ -z "$all_line" ] || problems+=("it names --all: $all_line")
  fi
  [ "$(sed '$d' <<< "$closing")" = "$expected" ] ||
    problems+=("it ended [$closing]" "expected [$expected] and the time")
  [[ $(tail -n 1 <<< "$closing") == "The test command took "* ]] || problems+=("no time at the end")
  row_done "$name" out "$work/out" "${problems[@]}"
}

# The first row is a desktop's: what it asks about are the terminals that
# the rows after it look for.
#     how it is run                            CI     status terminals switch missing
check "a desktop: the tools alone, terminals AUTO" unset 0    no   AUTO "xterm sway"
check "a desktop with every terminal: no --all line" unset 0  no   AUTO ""
check "a desktop whose CI is not true"       false    0      no   AUTO "xterm sway"
check "--all: the terminals too, required"   unset    0      yes  ON   "xterm sway" --all
check "CI=true: as --all"                    true     0      yes  ON   "xterm sway"
check "an unknown argument: refused"         unset    2      -    -    "" --al
check "--all and more: refused"              true     2      -    -    "" --all more
rows_done
