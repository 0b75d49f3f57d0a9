#!/usr/bin/env bash
# Switches the sanitizers on in a tree configured and built without them,
# then off again, as a developer chasing a fault would: each configure must
# go through, and the program follow, linked dynamically with the
# sanitizers' runtimes, then static again.
#
#   tests/build/sanitize_switch_test.sh SOURCE GENERATOR CXX READELF
set -uo pipefail
source=$1 generator=$2 cxx=$3 readelf=$4

# shellcheck source=tests/common/test.sh
. "$(dirname "$0")/../common/test.sh"

tree=$work/build
interp=$'\n *INTERP ' # the program header that names the dynamic loader
check() { # name sanitize loader
  local problems=()
  { cmake -S "$source" -B "$tree" -G "$generator" -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_CXX_COMPILER="$cxx" -DBUILD_TESTING=OFF -DINDIRECTION_SANITIZE="$2" &&
      cmake --build "$tree" --config Release; } > "$work/log" 2>&1 || problems+=("configure or build failed")
  if [ ${#problems[@]} = 0 ]; then
    program=$(cat "$tree/Release/program-path")
    if headers=$("$readelf" --program-headers --wide "$program" 2>&1); then
      loader=NO
      [[ ! $headers =~ $interp ]] || loader=YES
      [ "$loader" = "$3" ] || problems+=("needs the dynamic loader: $loader, not $3")
    else
      problems+=("$readelf cannot read it: $headers")
    fi
    nm "$program" > "$work/symbols" 2>&1
    [ "$2" = OFF ] || grep -q __asan_init "$work/symbols" || problems+=("no AddressSanitizer in it")
  fi
  row_done "$1" build "$work/log" "${problems[@]}"
}

#     what the developer does         sanitize  dynamic loader
check "builds without the sanitizers" OFF       NO
check "switches them on"              ON        YES
check "switches them off again"       OFF       NO
rows_done
