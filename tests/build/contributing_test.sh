#!/usr/bin/env bash
# CONTRIBUTING's "one test" line, tried as a contributor would after
# changing a label: the test it picks must be one black-box test, pass on
# the program as built, and fail on the program built from sources whose
# first label has lost a blank.
#
#   tests/build/contributing_test.sh SOURCE TREE PROGRAM_TEST PROGRAM CXX
set -uo pipefail
source=$1 tree=$2 suite=$3 program=$4 cxx=$5
contributing=$source/CONTRIBUTING.md

# shellcheck source=tests/common/test.sh
. "$(dirname "$0")/../common/test.sh"
line=$(grep -m 1 '# one test$' "$contributing") || { echo "no one-test line in $contributing"; exit 1; }
regex=$(sed -n "s/.*ctest --preset dev -R '\\([^']*\\)'.*/\\1/p" <<< "$line")
mapfile -t picked < <(ctest --test-dir "$tree" -N -R "$regex" | sed -n 's/^ *Test *#[0-9]*: //p')
[ ${#picked[@]} = 1 ] || { echo "-R '$regex' picks ${#picked[@]} tests: ${picked[*]}"; exit 1; }
name=${picked[0]%%  #*}
[[ $name == native.* ]] || { echo "-R '$regex' picks $name, which is no black-box test"; exit 1; }
filter=${name#native.}

# The first line's label, as tests/lines.txt holds it, with its last blank gone.
first=$(head -n 1 "$source/tests/lines.txt")
label=${first%%[0-9]*}
changed=${label% :}:
sed "s/\"$label\"/\"$changed\"/" "$source/src/main.cpp" > "$work/main.cpp"
cmp -s "$source/src/main.cpp" "$work/main.cpp" && { echo "no label to change in main.cpp"; exit 1; }
"$cxx" -std=c++17 -I "$source/src" -o "$work/changed-label" "$work/main.cpp" \
  "$source/src/console_title.cpp" "$source/src/title_rule.cpp" || exit 1
"$suite" --program="$program" --gtest_filter="$filter" > "$work/log" 2>&1 ||
  { echo "$name fails on the program as built:"; cat "$work/log"; exit 1; }
if "$suite" --program="$work/changed-label" --gtest_filter="$filter" > "$work/log" 2>&1; then
  echo "$name passes on a program with a changed label"
  exit 1
fi
echo "$name, CONTRIBUTING's one test, fails on a changed label"
