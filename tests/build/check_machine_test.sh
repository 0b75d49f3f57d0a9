#!/usr/bin/env bash
# The test command as it is on machines of other architectures, told apart by
# what `uname -m` says, for which a stand-in answers. First what it asks the
# install step for, run on a copy of scripts/ and the toolchain files with
# stand-ins for the install step, cmake, ctest, the format check and
# ShellCheck: on a machine that runs x86 code the Windows exe's tools and
# each Linux cross tree's compiler with qemu-user (never qemu-user-binfmt);
# on arm64 no i386 architecture and nothing of the Windows exe's or the arm64
# cross tree's, while every native tree is still built and tested. Then the
# contributors' real configure there, which must pass and say which of the
# cross trees it leaves out for the machine, and why. Last, the drawing there, up to its
# build: on arm64 with the machine's own gdb, and the Windows exe's refused,
# saying why, with nothing installed.
#
#   tests/build/check_machine_test.sh SOURCE_DIR GENERATOR
set -uo pipefail
export LC_ALL=C
source_dir=$(realpath "$1") generator=$2

# shellcheck source=tests/common/test.sh
. "$(dirname "$0")/../common/test.sh"

stub() { printf '#!/bin/sh\n%s\n' "$2" > "$1" && chmod +x "$1"; }
machine() { # uname -m's answer: a folder whose uname says it, for PATH
  mkdir -p "$work/$1" && stub "$work/$1/uname" "[ \"\$1\" = -m ] && echo $1 || exec /bin/uname \"\$@\""
}

installs() { # name machine wanted unwanted: packages, space-separated
  local name=$1 machine=$2 wanted=$3 unwanted=$4 problems=() package
  rm -rf "${work:?}/tree" "${work:?}/bin" && mkdir -p "$work/tree/cmake" "$work/bin" && : > "$work/calls"
  cp -R "$source_dir/scripts" "$work/tree/scripts"
  cp "$source_dir"/cmake/*.cmake "$work/tree/cmake/"
  mkdir -p "$work/tree/tests/terminals" &&
    cp "$source_dir/tests/terminals/terminals.txt" "$work/tree/tests/terminals/"
  stub "$work/tree/scripts/need" "[ \"\$1\" = --missing ] || echo \"\$*\" >> '$work/calls'"
  stub "$work/tree/scripts/format" "exit 0"
  stub "$work/bin/shellcheck" "exit 0"
  stub "$work/bin/ctest" "echo \"ctest \$*\" >> '$work/tested'"
  stub "$work/bin/cmake" "exit 0"
  machine "$machine"
  : > "$work/tested"
  (cd "$work/tree" && PATH="$work/$machine:$work/bin:$PATH" env -u CI bash scripts/check) \
    > "$work/out" 2>&1 < /dev/null || problems+=("it failed")
  local asked
  asked=" $(tr '\n' ' ' < "$work/calls")"
  for package in $wanted; do
    [[ $asked == *" $package "* ]] || problems+=("it does not install $package")
  done
  for package in $unwanted; do
    # shellcheck disable=SC2053 # a pattern: *:i386 stands for every i386 package
    for word in $asked; do [[ $word != $package ]] || problems+=("it installs $word"); done
  done
  for preset in strict clang sanitize; do
    grep -qx "ctest --preset $preset" "$work/tested" || problems+=("$preset was not tested")
  done
  row_done "$name" out "$work/out" "${problems[@]}"
}

configures() { # name machine said never: what the contributors' configure must and must not say, |-separated
  local name=$1 machine=$2 said=$3 never=$4 problems=() line
  machine "$machine"
  rm -rf "${work:?}/build"
  # The host's processor is what CMake's uname says. The dev preset, so that
  # the tools this machine lacks leave their tests out rather than stop it.
  cmake -S "$source_dir" -B "$work/build" -G "$generator" --preset dev \
    -DCMAKE_UNAME="$work/$machine/uname" > "$work/out" 2>&1 || problems+=("the configure failed")
  local lines
  IFS="|" read -ra lines <<< "$said"
  for line in "${lines[@]}"; do
    grep -qxF -- "-- $line" "$work/out" || problems+=("it does not say: $line")
  done
  IFS="|" read -ra lines <<< "$never"
  for line in "${lines[@]}"; do
    ! grep -qxF -- "-- $line" "$work/out" || problems+=("it says: $line")
  done
  row_done "$name" out "$work/out" "${problems[@]}"
}

draws() { # name machine args status wanted unwanted: the drawing, up to its build
  local name=$1 machine=$2 args=$3 status=$4 wanted=$5 unwanted=$6 problems=() package
  rm -rf "${work:?}/tree" "${work:?}/bin" && mkdir -p "$work/tree" "$work/bin" && : > "$work/calls"
  cp -R "$source_dir/scripts" "$work/tree/scripts"
  stub "$work/tree/scripts/need" "echo \"\$*\" >> '$work/calls'"
  # The build stands in for all that follows it.
  stub "$work/bin/cmake" "echo 'cmake stand-in' >&2; exit 3"
  machine "$machine"
  # shellcheck disable=SC2086 # the row's words
  (cd "$work/tree" && PATH="$work/$machine:$work/bin:$PATH" bash scripts/draw $args) \
    > "$work/out" 2>&1 < /dev/null
  local got=$?
  [ "$got" = "$status" ] || problems+=("exit status $got, not $status")
  local asked
  asked=" $(tr '\n' ' ' < "$work/calls")"
  for package in $wanted; do
    [[ $asked == *" $package "* ]] || problems+=("it does not install $package")
  done
  for package in $unwanted; do
    [[ $asked != *" $package "* ]] || problems+=("it installs $package")
  done
  [ "$status" != 1 ] || grep -q "cannot run" "$work/out" || problems+=("it does not say why")
  row_done "$name" out "$work/out" "${problems[@]}"
}

windows_tools="g++-mingw-w64-i686 wine wine32:i386 gdb-mingw-w64 gdb-mingw-w64-target"
arm64_tools="g++-aarch64-linux-gnu qemu-user googletest"
native_tools="g++ clang cmake make libgtest-dev gdb"
#         machine, as uname -m says  installs                                       never
installs "x86-64: every tree's tools"  x86_64  "$native_tools $windows_tools $arm64_tools" "qemu-user-binfmt"
installs "arm64: its own tools alone"  aarch64 "$native_tools" "*:i386 $windows_tools $arm64_tools qemu-user-binfmt"

windows_out="The Windows exe's tests are left out: Wine runs the exe as x86 code, which this machine (aarch64) cannot run"
native_arm64="The linux-arm64 tree is left out: this machine is aarch64 already, and the native trees test it"
#           machine  what its configure says     and never says
configures "x86-64: both cross trees where their tools are" x86_64 "" "$windows_out|$native_arm64"
configures "arm64: natively, neither cross tree" aarch64 "$windows_out|$native_arm64" ""
#      machine  args    status installs      never
draws "arm64: drawn with its own gdb"       aarch64 ""      3 "gdb g++ cmake make" "$windows_tools"
draws "arm64: no Windows drawing, and why"  aarch64 windows 1 ""                   "$windows_tools gdb g++"
draws "x86-64: the Windows drawing's tools" x86_64  windows 3 "$windows_tools"     ""
rows_done
