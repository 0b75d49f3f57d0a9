#!/usr/bin/env bash
# The compile check, on compile_commands.json files shaped as the generators
# write them: a single-config tree lists each compile once, a multi-config
# one (Ninja Multi-Config) once for each configuration, the command defining
# CMAKE_INTDIR as that configuration. Only the configuration under test is
# read: each source once, every C++ one as ISO C++17.
#
#   tests/build/compile_check_test.sh CHECK_COMPILE_COMMANDS
set -uo pipefail
check_script=$1

# shellcheck source=tests/common/test.sh
. "$(dirname "$0")/../common/test.sh"

entry() { # source config(or "") std
  local define=
  # As CMake writes it: the quotes escaped for the shell, then for JSON.
  [ -z "$2" ] || define=' -DCMAKE_INTDIR=\\\"'"$2"'\\\"'
  printf '{"directory": "/b", "command": "/usr/bin/c++%s -O2 %s -o %s.o -c /s/%s", "file": "/s/%s"}' \
    "$define" "$3" "$1" "$1" "$1"
}
check() { # name outcome(passes|refused) message entry...
  local name=$1 outcome=$2 message=$3 problems=()
  shift 3
  { printf '[\n'; (IFS=,; printf '%s\n' "$*"); printf ']\n'; } > "$work/compile_commands.json"
  cmake -DCOMMANDS="$work/compile_commands.json" -DSOURCE=/s -DCONFIG=Release \
    -P "$check_script" > "$work/out" 2>&1
  local status=$?
  if [ "$outcome" = passes ]; then
    [ "$status" = 0 ] || problems+=("refused")
  else
    [ "$status" != 0 ] || problems+=("passed")
  fi
  tr '\n' ' ' < "$work/out" | grep -q -- "$message" || problems+=("did not say: $message")
  row_done "$name" check "$work/out" "${problems[@]}"
}

std=-std=c++17
#     what the tree lists                   outcome  what the check says
check "single-config: each source once"     passes  "2 compiles for Release" \
  "$(entry main.cpp "" $std)" "$(entry lib.cpp "" $std)"
check "multi-config: one configuration read" passes "2 compiles for Release" \
  "$(entry main.cpp Debug $std)" "$(entry main.cpp Release $std)" "$(entry main.cpp RelWithDebInfo $std)" \
  "$(entry lib.cpp Debug $std)" "$(entry lib.cpp Release $std)" "$(entry lib.cpp RelWithDebInfo $std)"
check "a source twice in one configuration"  refused "main.cpp is compiled more than once for Release" \
  "$(entry main.cpp Debug $std)" "$(entry main.cpp Release $std)" "$(entry main.cpp Release $std)"
check "not ISO C++17 in the one under test"  refused "main.cpp is not compiled with -std=c++17 for Release" \
  "$(entry main.cpp Debug $std)" "$(entry main.cpp Release -std=gnu++17)"
check "nothing for the one under test"       refused "lists no compile for Release" \
  "$(entry main.cpp Debug $std)" "$(entry main.cpp RelWithDebInfo $std)"
rows_done
