#!/usr/bin/env bash
# What the README's test command does on the machines it meets: what it asks
# the install step for, and what it tells at its end. On a desktop it
# installs no terminal, and ends by naming the terminal tests it left out and
# the command that adds them; with --all, or CI=true, it installs the
# terminals too and leaves no terminal test out. Anything else it refuses,
# having done nothing. On a machine that runs x86 code it installs the
# Windows exe's tools and each Linux cross tree's compiler with qemu-user
# (never qemu-user-binfmt); on arm64 no i386 architecture and nothing of the
# Windows exe's or the arm64 cross tree's, while every native tree is still
# built and tested.
#
# Run on a copy of scripts/ and the toolchain files beside a table of
# terminals of its own, with stand-ins that write down what they were asked:
# the install step (which knows what the machine has), cmake and ctest (a
# tree is built once it is configured, tested once it is built), uname, the
# format check and ShellCheck. The stand-in configure finds the table's terminal only where
# the terminals are required, so that the ending shows whether they were.
#
#   tests/build/check_test.sh SOURCE
set -uo pipefail
# What it starts runs in a locale every machine has: bash warns of a missing one.
export LC_ALL=C
source_dir=$(realpath "$1")

# shellcheck source=tests/common/test.sh
. "$(dirname "$0")/../common/test.sh"

# shellcheck source=tests/build/stand_ins.sh
. "$(dirname "$0")/stand_ins.sh"

# Two terminals beside tmux: their packages, the tools' among them, and one
# that a release may lack. What only they need is what a desktop must not get.
terminal_rows='frobterm yes - xvfb,xdotool,frobterm Xvfb,xdotool,frobterm x {frobterm} -e {shell}
frobwl no - frobwl,frob-fonts,frob-extra? frobwl sway {frobwl} {shell}
tmux yes deep tmux tmux tmux screen'
terminals="frobterm frobwl frob-fonts frob-extra?"
left_out="The title is not tested in frobterm: it needs frobterm"

check() { # name machine CI has-terminals status installs never ending args...
  local name=$1 machine=$2 ci=$3 has=$4 status=$5 installs=$6 never=$7 ending=$8 problems=()
  shift 8
  # The machine has the terminals, or none of them, until they are
  # installed; it has every tool.
  local missing=()
  [ "$has" = yes ] || read -ra missing <<< "$terminals"
  stand_ins "$machine" "${missing[@]}"
  : > "$work/tested"
  printf '%s\n' "# name stack also packages programs start" "$terminal_rows" \
    > "$work/tree/tests/terminals/terminals.txt"
  stub "$work/bin/cmake" "preset=; required=no
for arg; do
  [ \"\$preset\" != next ] || preset=\$arg
  [ \"\$arg\" != --preset ] || preset=next
  [ \"\$arg\" != -DINDIRECTION_TEST_TERMINALS=ON ] || required=yes
done
case \$1 in
  --preset) mkdir -p \"build/\$preset\"; [ \$required = yes ] || echo '-- $left_out' ;;
  --build) [ -d \"build/\$preset\" ] && : > \"build/\$preset/built\" ;;
  *) echo \"cmake stand-in: \$*\" >&2; exit 99 ;;
esac"
  stub "$work/bin/ctest" "[ \"\$1\" = --preset ] && [ -e \"build/\$2/built\" ] || { echo 'No tests were found!!!'; exit 8; }
echo \$2 >> '$work/tested'; echo '100% tests passed, 0 tests failed out of 1'"
  stub "$work/tree/scripts/format" "exit 0"
  stub "$work/bin/shellcheck" "exit 0"
  local how=(env -u CI)
  [ "$ci" = unset ] || how=(env CI="$ci")
  (cd "$work/tree" && PATH="$work/bin:$PATH" "${how[@]}" bash scripts/check "$@") \
    > "$work/out" 2> "$work/err" < /dev/null
  local got=$?
  [ "$got" = "$status" ] || problems+=("exit status $got, not $status")

  asked_for "$installs" "$never"

  local expected=()
  case $ending in
    refused)
      [ ! -s "$work/asked" ] || problems+=("it asked to install: $(cat "$work/asked")")
      [ ! -e "$work/tree/build" ] || problems+=("it configured a tree")
      grep -qx 'usage: bash scripts/check \[--all\]' "$work/err" || problems+=("no usage line on stderr")
      row_done "$name" stderr "$work/err" "${problems[@]}"
      return ;;
    nothing) expected=("Nothing left out or skipped") ;;
    *) expected=("Left out or skipped, and why:" "  strict, clang, sanitize: $left_out") ;;
  esac
  [ "$(tr '\n' ' ' < "$work/tested")" = "strict clang sanitize " ] ||
    problems+=("the trees tested: $(tr '\n' ' ' < "$work/tested")")
  # Its closing lines: the list, a line on --all where terminals are missing,
  # the time.
  local closing
  closing=$(sed -n '/^Left out or skipped, and why:$/,$p; /^Nothing left out or skipped$/,$p' "$work/out")
  [ "$(head -n ${#expected[@]} <<< "$closing")" = "$(printf '%s\n' "${expected[@]}")" ] ||
    problems+=("it ended [$closing]" "expected [$(printf '%s\n' "${expected[@]}")] first")
  local said_all=no
  ! grep -q '^bash scripts/check --all ' <<< "$closing" || said_all=yes
  [ "$said_all" = "$([ "$ending" = "left-out+all" ] && echo yes || echo no)" ] ||
    problems+=("a line on what bash scripts/check --all adds: $said_all")
  [[ $(tail -n 1 <<< "$closing") == "The test command took "* ]] || problems+=("no time at the end")
  row_done "$name" out "$work/out" "${problems[@]}"
}

tools="g++ cmake gdb xvfb tmux"
arm64_tools="g++-aarch64-linux-gnu qemu-user googletest"
native_tools="g++ clang cmake make libgtest-dev gdb"
#     the machine it is run on         uname -m CI   terminals status installs  never      it ends with
check "a desktop: no terminal"          x86_64 unset  no  0 "$tools"            "$terminals" left-out+all
check "a desktop with the terminals"    x86_64 unset  yes 0 "$tools"            "$terminals" left-out
check "a desktop whose CI is not true"  x86_64 false  no  0 "$tools"            "$terminals" left-out+all
check "--all: the terminals too"        x86_64 unset  no  0 "$tools $terminals" ""           nothing --all
check "CI=true: as --all"               x86_64 true   no  0 "$tools $terminals" ""           nothing
check "an unknown argument: refused"    x86_64 unset  no  2 ""                  ""           refused --al
check "--all and more: refused"         x86_64 true   no  2 ""                  ""           refused --all more
check "x86-64: every tree's tools"      x86_64 unset  yes 0 "$native_tools $windows_tools $arm64_tools" \
  "qemu-user-binfmt" left-out
check "arm64: its own tools alone"      aarch64 unset yes 0 "$native_tools" \
  "*:i386 $windows_tools $arm64_tools qemu-user-binfmt" left-out
rows_done
