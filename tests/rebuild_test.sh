#!/usr/bin/env bash
# Builds the packages a second time from the same sources, copied to another
# folder, under another umask, time zone and locale, and compares the bytes of
# the native program, its tarball, the Windows exe and its zip with those of
# the first build. Names each file that differs.
#
#   tests/rebuild_test.sh SOURCE GENERATOR CONFIG CXX NATIVE_TREE NATIVE_PACKAGES WINDOWS_TREE
set -euo pipefail
source=$1 generator=$2 config=$3 cxx=$4 native=$5 native_packages=$6 windows=$7

work=$(mktemp -d)
trap 'rm -rf "${work:?}"' EXIT

# The same time stands for the same sources, though the copy is no checkout.
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$source" log -1 --format=%ct)}
export SOURCE_DATE_EPOCH
git -C "$source" ls-files -z | tar -C "$source" --null -T - -cf - | tar -C "$work" -xf -

# Another umask, time zone (a rule that needs no zone files) and locale.
umask 002
export TZ=NZST-12NZDT,M9.5.0,M4.1.0/3 LC_ALL=C.UTF-8
quiet() { "$@" > "$work/log" 2>&1 || { cat "$work/log"; exit 1; }; }
quiet cmake -S "$work" -B "$work/native" -G "$generator" -DCMAKE_BUILD_TYPE="$config" \
  -DCMAKE_CXX_COMPILER="$cxx" -DBUILD_TESTING=OFF
quiet cmake --build "$work/native" --config "$config"
quiet cpack --config "$work/native/CPackConfig.cmake" -C "$config" -B "$work/native/package"
quiet cmake -S "$work" -B "$work/windows" -G "$generator" --preset windows-x86
quiet cmake --build "$work/windows" --config Release
quiet cpack --config "$work/windows/CPackConfig.cmake" -C Release -B "$work/windows"

differ=0
same() { # what first second
  if cmp -s "$2" "$3"; then
    echo "same bytes: $1"
  else
    echo "DIFFERS: $1 ($2 and $3)"
    differ=1
  fi
}
same "the native program" "$(cat "$native/$config/program-path")" \
  "$(cat "$work/native/$config/program-path")"
same "the Windows exe" "$(cat "$windows/Release/program-path")" \
  "$(cat "$work/windows/Release/program-path")"
for package in "$native_packages"/*.tar.gz "$windows"/*.zip; do
  name=$(basename "$package")
  again=$(find "$work/native/package" "$work/windows" -maxdepth 1 -name "$name")
  same "$name" "$package" "${again:-$work/no $name}"
done
exit "$differ"
