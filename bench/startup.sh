#!/usr/bin/env bash
# Start-up cost of the program against a minimal static C program that makes
# the same three writes. Counts user-space instructions with callgrind, which
# gives the same figure on every run, however busy the machine is. Both run
# with no terminal and an empty environment (env -i).
#
#   bench/startup.sh [PROGRAM]    (default: builds the default preset)
set -euo pipefail
cd "$(dirname "$0")/.."

program=${1:-}
if [ -z "$program" ]; then
  cmake --workflow --preset default > /dev/null
  program=$(cat build/default/Release/program-path)
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cc -O2 -static -o "$work/reference" bench/reference.c

# Both run the same way: no terminal, output discarded, nothing on stdin, and
# an empty environment, since what the program finds there (TERM, say)
# changes the count.
valgrind=$(command -v valgrind)
instructions() {
  setsid -w env -i "$valgrind" --tool=callgrind --callgrind-out-file="$work/out" "$1" \
    < /dev/null > /dev/null 2> "$work/log"
  sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$work/log"
}

ours=$(instructions "$program")
reference=$(instructions "$work/reference")
cp "$program" "$work/stripped" && strip "$work/stripped"

echo "indirection:    $ours instructions"
echo "C reference:    $reference instructions"
awk -v a="$ours" -v b="$reference" 'BEGIN { printf "ratio:          %.2f (target: at most 2.50)\n", a / b }'
echo "binary size:    $(stat -c %s "$program") bytes, $(stat -c %s "$work/stripped") stripped"
