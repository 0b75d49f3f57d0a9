#!/usr/bin/env bash
# The contributors' preset on a machine that has no more than the compiler,
# CMake, make and GoogleTest: configure leaves out each group of tests and
# each test whose tool is missing, saying so, where the strict preset stops,
# naming what it requires. Configured again once the tools are there, the
# same tree takes up the groups whose tools this machine has. The tools are
# hidden by leaving the folders that hold programs out of CMake's search.
#
#   tests/build/dev_preset_test.sh SOURCE GENERATOR MAKE CXX
set -uo pipefail
source=$1 generator=$2 make=$3 cxx=$4

# shellcheck source=tests/common/test.sh
. "$(dirname "$0")/../common/test.sh"

bare="-DCMAKE_IGNORE_PATH=/usr/local/sbin;/usr/local/bin;/usr/sbin;/usr/bin;/sbin;/bin"
configure() { # preset cmake-option...
  local preset=$1
  shift
  cmake -S "$source" -B "$work/$preset" --preset "$preset" -G "$generator" \
    -DCMAKE_MAKE_PROGRAM="$make" -DCMAKE_CXX_COMPILER="$cxx" "$@" > "$work/log" 2>&1
}
said() { # line...
  local line
  for line; do grep -qxF -- "-- $line" "$work/log" || echo "configure did not say: $line"; done
}

problems=()
configure dev "$bare" || problems+=("the configure failed")
mapfile -t missed < <(said \
  "The Windows exe's tests are left out: they need MinGW-w64 (i686-w64-mingw32-g++) and Wine" \
  "The debugger tests (the README's walk and drawing, the Debug build's sources) are left out: they need gdb" \
  "Packing with a strip that fails is not tested: it needs GNU strip" \
  "What dates a package is not tested: it needs git" \
  "The format fix is not tested: it needs clang-format" \
  "Not a Debian machine: the install step's test is left out")
row_done "dev, none of the tests' tools: each left out, saying so" configure "$work/log" \
  "${problems[@]}" "${missed[@]}"

# The groups that need a tool of their own, off, so that it is the tools of
# single tests that stop it.
problems=()
configure strict "$bare" -DINDIRECTION_TEST_WINDOWS=OFF -DINDIRECTION_TEST_LINUX_CROSS=OFF -DINDIRECTION_TEST_DEBUGGER=OFF \
  -DINDIRECTION_TEST_TERMINALS=OFF && problems+=("the configure passed")
tr '\n' ' ' < "$work/log" | grep -q 'it needs [^;]*; *INDIRECTION_REQUIRE_TEST_TOOLS *requires it' ||
  problems+=("it did not say which tool it requires")
row_done "strict, none of the tests' tools: stops, naming one" configure "$work/log" "${problems[@]}"

# The same dev tree, the tools there again: each group whose tools this
# machine has comes in.
problems=()
configure dev -UCMAKE_IGNORE_PATH || problems+=("the configure failed")
ctest --test-dir "$work/dev" -N > "$work/tests" 2>&1
groups=0
for group in "debugger gdb" "windows i686-w64-mingw32-g++ wine"; do
  read -r prefix tools <<< "$group"
  here=yes
  for tool in $tools; do command -v "$tool" > /dev/null || here=no; done
  [ "$here" = yes ] || continue
  groups=$((groups + 1))
  grep -q " $prefix\." "$work/tests" || problems+=("no $prefix tests, though this machine has $tools")
done
# (Where neither group's tools are here, configure says this row is left out.)
[ "$groups" = 0 ] ||
  row_done "dev again, the tools there: their groups come in" configure "$work/log" "${problems[@]}"

# A cross tree whose compiler and emulator are here but not GoogleTest's
# sources, which its tests are built from, is left out, saying so, rather
# than taken up to fail.
if command -v aarch64-linux-gnu-g++ > /dev/null && command -v qemu-aarch64 > /dev/null; then
  problems=()
  configure dev -DINDIRECTION_GTEST_SOURCES="$work/none" -Ulinux_arm64_GTEST_SOURCES ||
    problems+=("the configure failed")
  mapfile -t missed < <(said "The linux-arm64 tree's tests are left out: they need aarch64-linux-gnu-g++, qemu-aarch64 and GoogleTest's sources (on Debian, googletest)")
  row_done "dev, a cross tree's tools but not GoogleTest's sources: left out, saying so" \
    configure "$work/log" "${problems[@]}" "${missed[@]}"
fi
rows_done
