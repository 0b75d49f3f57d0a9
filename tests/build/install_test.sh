#!/usr/bin/env bash
# Installs from a tree that was configured with the default preset and never
# built, as a CMake user may: the install target must build the program
# first, then install it.
#
#   tests/build/install_test.sh SOURCE GENERATOR CXX
set -euo pipefail
source=$1 generator=$2 cxx=$3

work=$(mktemp -d)
trap 'rm -rf "${work:?}"' EXIT
{ cmake -S "$source" -B "$work/build" --preset default -G "$generator" \
    -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_INSTALL_PREFIX=/usr &&
    DESTDIR=$work/staged cmake --build "$work/build" --config Release --target install; } \
  > "$work/log" 2>&1 || { cat "$work/log"; exit 1; }
# In a session of its own: no title for the terminal the tests run in.
setsid -w "$work/staged/usr/bin/indirection" | diff - <(printf '%s\n' "Value of var :3000" \
  "Value available at *ptr :3000" "Value available at **pptr :3000")
echo "built and installed"
