#!/usr/bin/env bash
# The time that dates a package, read from small checkouts made here: one's
# own, one that git cannot read, a folder that is no checkout, and
# SOURCE_DATE_EPOCH set; with --another-user, another user's checkout alone,
# which only root can hand over (elsewhere it skips).
#
#   tests/build/source_date_test.sh [--another-user] SOURCE
set -uo pipefail
another_user=
if [ "$1" = --another-user ]; then
  another_user=yes
  shift
fi
source=$1
if [ -n "$another_user" ] && [ "$(id -u)" != 0 ]; then
  echo "skipped: another user's checkout (only root can make one here)"
  exit 77
fi

# shellcheck source=tests/common/test.sh
. "$(dirname "$0")/../common/test.sh"
cat > "$work/epoch.cmake" <<SCRIPT
include($source/cmake/source_date_epoch.cmake)
source_date_epoch(\${DIR} epoch)
message("epoch \${epoch}")
SCRIPT

committed=1700000000 touched=1600000000 set_by_builder=1500000000
checkout() { # folder
  mkdir -p "$1" && git -C "$1" init -q && touch -d "@$touched" "$1/CMakeLists.txt" &&
    git -C "$1" add CMakeLists.txt &&
    GIT_COMMITTER_DATE="@$committed +0000" GIT_AUTHOR_DATE="@$committed +0000" \
      git -C "$1" -c user.name=test -c user.email=test@example.invalid commit -q -m dated
}

check() { # name folder status output-pattern [env...]
  local name=$1 folder=$2 status=$3 pattern=$4
  shift 4
  env "$@" cmake -DDIR="$folder" -P "$work/epoch.cmake" > "$work/out" 2>&1
  local got=$? problems=()
  [ "$got" = "$status" ] || problems+=("exit status $got, expected $status")
  # CMake folds long messages: read the output as one line.
  tr '\n' ' ' < "$work/out" | grep -Eq -- "$pattern" || problems+=("output does not match: $pattern")
  row_done "$name" cmake "$work/out" "${problems[@]}"
}

checkout "$work/own"
if [ -n "$another_user" ]; then
  cp -a "$work/own" "$work/theirs" && chown -R nobody "$work/theirs"
  check "another user's checkout: the commit's time" "$work/theirs" 0 "epoch $committed " -u SOURCE_DATE_EPOCH
  rows_done
  exit
fi
checkout "$work/broken" && rm -rf "$work/broken/.git/objects/"*
mkdir "$work/plain" && touch -d "@$touched" "$work/plain/CMakeLists.txt"

#     whose sources                           folder          status  what it says
check "one's own checkout: the commit's time" "$work/own"     0 "epoch $committed " -u SOURCE_DATE_EPOCH
check "SOURCE_DATE_EPOCH set: that time"      "$work/own"     0 "epoch $set_by_builder " SOURCE_DATE_EPOCH=$set_by_builder
check "no checkout: the time of CMakeLists"   "$work/plain"   0 "No commit to date.*epoch $touched " -u SOURCE_DATE_EPOCH
check "a checkout git cannot read: git's reason" "$work/broken" 1 "Cannot read the last commit's time.*fatal:" -u SOURCE_DATE_EPOCH
rows_done
