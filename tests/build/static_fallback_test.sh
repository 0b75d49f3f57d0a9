#!/usr/bin/env bash
# Configures and builds the program with a compiler whose system has no static
# C library (a stand-in that fails every -static link, as on a system that
# ships it as a package of its own): configure must say so in one line and
# link the program dynamically, and the program must run.
#
#   tests/build/static_fallback_test.sh SOURCE GENERATOR CXX READELF
set -uo pipefail
source=$1 generator=$2 cxx=$3 readelf=$4

# shellcheck source=tests/common/test.sh
. "$(dirname "$0")/../common/test.sh"
cat > "$work/c++" <<STANDIN
#!/bin/sh
for word in "\$@"; do
  [ "\$word" = -static ] && { echo "ld: cannot find -lc" >&2; exit 1; }
done
exec "$cxx" "\$@"
STANDIN
chmod +x "$work/c++"

quiet "$work/configure.log" cmake -S "$source" -B "$work/build" -G "$generator" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER="$work/c++" -DBUILD_TESTING=OFF
problems=()
said=$(grep -c "No static C library" "$work/configure.log")
[ "$said" = 1 ] || problems+=("configure said it $said times, not once")
quiet "$work/build.log" cmake --build "$work/build" --config Release
program=$(cat "$work/build/Release/program-path")
# The program header that names the dynamic loader.
headers=$("$readelf" --program-headers --wide "$program")
interp=$'\n *INTERP '
[[ $headers =~ $interp ]] || problems+=("the program names no dynamic loader: it is static")
# In a session of its own: no title for the terminal the tests run in.
setsid -w "$program" < /dev/null 2>&1 | diff - "$source/tests/lines.txt" > "$work/diff" ||
  problems+=("it does not print the three lines:" "$(cat "$work/diff")")
row_done "linked dynamically, said once, and runs" configure "$work/configure.log" "${problems[@]}"
rows_done
