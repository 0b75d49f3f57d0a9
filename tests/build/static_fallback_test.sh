#!/usr/bin/env bash
# Configures and builds the program with a compiler whose system has no static
# C library (a stand-in that fails every -static link, as on a system that
# ships it as a package of its own): configure must say so in one line and
# link the program dynamically, and the program must run.
#
#   tests/build/static_fallback_test.sh SOURCE GENERATOR CXX READELF
set -euo pipefail
source=$1 generator=$2 cxx=$3 readelf=$4

work=$(mktemp -d)
trap 'rm -rf "${work:?}"' EXIT
cat > "$work/c++" <<STANDIN
#!/bin/sh
for word in "\$@"; do
  [ "\$word" = -static ] && { echo "ld: cannot find -lc" >&2; exit 1; }
done
exec "$cxx" "\$@"
STANDIN
chmod +x "$work/c++"

cmake -S "$source" -B "$work/build" -G "$generator" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_COMPILER="$work/c++" -DBUILD_TESTING=OFF > "$work/configure.log" 2>&1 ||
  { cat "$work/configure.log"; exit 1; }
said=$(grep -c "No static C library" "$work/configure.log" || true)
[ "$said" = 1 ] || { echo "configure said it $said times, not once"; cat "$work/configure.log"; exit 1; }
cmake --build "$work/build" --config Release > "$work/build.log" 2>&1 ||
  { cat "$work/build.log"; exit 1; }
program=$(cat "$work/build/Release/program-path")
# The program header that names the dynamic loader.
headers=$("$readelf" --program-headers --wide "$program")
interp=$'\n *INTERP '
[[ $headers =~ $interp ]] || { echo "the program names no dynamic loader: it is static"; exit 1; }
# In a session of its own: no title for the terminal the tests run in.
setsid -w "$program" | diff - "$source/tests/lines.txt"
echo "linked dynamically, and runs"
