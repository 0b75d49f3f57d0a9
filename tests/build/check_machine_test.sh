#!/usr/bin/env bash
# The build and the drawing on machines of other architectures, told apart by
# what `uname -m` says, for which a stand-in answers (what the test command
# installs on each, check_test.sh tells). First the contributors' real
# configure there, which must pass and say which of the cross trees it
# leaves out for the machine, and why. Then the drawing there, up to its
# build, with the install step's stand-in: on arm64 with the machine's own
# gdb, and the Windows exe's refused, saying why, with nothing installed.
#
#   tests/build/check_machine_test.sh SOURCE_DIR GENERATOR
set -uo pipefail
export LC_ALL=C
source_dir=$(realpath "$1") generator=$2

# shellcheck source=tests/common/test.sh
. "$(dirname "$0")/../common/test.sh"

# shellcheck source=tests/build/stand_ins.sh
. "$(dirname "$0")/stand_ins.sh"

configures() { # name machine said never: what the contributors' configure must and must not say, |-separated
  local name=$1 machine=$2 said=$3 never=$4 problems=() line
  machine "$machine"
  rm -rf "${work:?}/build"
  # The host's processor is what CMake's uname says. The dev preset, so that
  # the tools this machine lacks leave their tests out rather than stop it.
  cmake -S "$source_dir" -B "$work/build" -G "$generator" --preset dev \
    -DCMAKE_UNAME="$work/bin/uname" > "$work/out" 2>&1 || problems+=("the configure failed")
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
  local name=$1 machine=$2 args=$3 status=$4 wanted=$5 unwanted=$6 problems=()
  stand_ins "$machine"
  # The build stands in for all that follows it.
  stub "$work/bin/cmake" "echo 'cmake stand-in' >&2; exit 3"
  # shellcheck disable=SC2086 # the row's words
  (cd "$work/tree" && PATH="$work/bin:$PATH" bash scripts/draw $args) \
    > "$work/out" 2>&1 < /dev/null
  local got=$?
  [ "$got" = "$status" ] || problems+=("exit status $got, not $status")
  asked_for "$wanted" "$unwanted"
  [ "$status" != 1 ] || grep -q "cannot run" "$work/out" || problems+=("it does not say why")
  row_done "$name" out "$work/out" "${problems[@]}"
}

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
