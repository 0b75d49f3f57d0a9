#!/usr/bin/env bash
# Makes the source package, unpacks it elsewhere (on another filesystem where
# one is at hand) and builds everything again from it, as another user (or,
# for a user who cannot switch, as root of a user namespace: another uid all
# the same), under another umask, time zone and locale: the native program,
# its tarball, the Windows exe, its zip and the source package itself must
# come out the same to the byte as the first build's. A RelWithDebInfo
# build, whose debug information names its folders, must pack the same
# tarball from two copies of the sources in folders of different depth,
# each built inside itself. Names each file that differs.
#
#   tests/build/rebuild_test.sh GENERATOR CONFIG CXX NATIVE_TREE NATIVE_PACKAGES WINDOWS_TREE
set -euo pipefail
generator=$1 config=$2 cxx=$3 native=$4 native_packages=$5 windows=$6

# The copy goes where the filesystem differs from the first build's, since
# the order in which folders list their files depends on it.
work_in=
if [ -d /dev/shm ] && [ -w /dev/shm ] &&
  [ "$(stat -f -c %T /dev/shm)" != "$(stat -f -c %T "$native")" ]; then
  work_in=/dev/shm
fi
# shellcheck source=tests/common/test.sh
. "$(dirname "$0")/../common/test.sh"
echo "rebuilding in $work ($(stat -f -c %T "$work"); the first build's is $(stat -f -c %T "$native"))"

quiet "$work/log" cpack --config "$native/CPackSourceConfig.cmake" -B "$work/first-source"
source_package=$(find "$work/first-source" -maxdepth 1 -name '*.tar.gz')
tar -C "$work" -xzf "$source_package"
copy=$work/$(basename "$source_package" .tar.gz)
deeper=$work/a/folder/much/deeper
deeper_copy=$deeper/$(basename "$source_package" .tar.gz)

# Another user: root hands the copy to nobody; anyone else becomes root of a
# user namespace of their own.
if [ "$(id -u)" = 0 ]; then
  chown -R 65534:65534 "$work"
  other=(setpriv --reuid=65534 --regid=65534 --clear-groups env HOME="$work")
elif unshare --map-root-user true 2> /dev/null; then
  other=(unshare --map-root-user env HOME="$work")
else
  echo "skipped: cannot build as another user here: not root, and no user namespaces"
  exit 77
fi
echo "building and packing again as $("${other[@]}" id -un 2> /dev/null || "${other[@]}" id -u)" \
  "(this test runs as $(id -un))"

# Both trees inside the copy, as users make them, one where its preset puts
# it and one under a name of our own: the source package made from the copy
# must leave both out.
native_again=$copy/out windows_again=$copy/build/windows-x86
# shellcheck disable=SC2317 # run by the other user, through declare -f
build() { # tree config [sources]
  quiet "$work/log" cmake -S "${3:-$copy}" -B "$1" -G "$generator" -DCMAKE_BUILD_TYPE="$2" \
    -DCMAKE_CXX_COMPILER="$cxx" -DBUILD_TESTING=OFF
  quiet "$work/log" cmake --build "$1" --config "$2"
  quiet "$work/log" cpack --config "$1/CPackConfig.cmake" -C "$2" -B "$1/package"
}
# shellcheck disable=SC2317
again() {
  # Another umask, time zone (a rule that needs no zone files) and locale.
  umask 002
  export TZ=NZST-12NZDT,M9.5.0,M4.1.0/3 LC_ALL=C.UTF-8
  build "$native_again" "$config"
  quiet "$work/log" cmake -S "$copy" -G "$generator" --preset windows-x86
  quiet "$work/log" cmake --build "$windows_again" --config Release
  quiet "$work/log" cpack --config "$windows_again/CPackConfig.cmake" -C Release -B "$windows_again"
  quiet "$work/log" cpack --config "$native_again/CPackSourceConfig.cmake" -B "$work/source"
  build "$copy/debug-info" RelWithDebInfo
  mkdir -p "$deeper" && tar -C "$deeper" -xzf "$source_package"
  build "$deeper_copy/debug-info" RelWithDebInfo "$deeper_copy"
}
export generator config cxx copy work native_again windows_again source_package deeper deeper_copy
"${other[@]}" bash -euo pipefail -c "$(declare -f quiet build again); again"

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
  "$(cat "$native_again/$config/program-path")"
same "the Windows exe" "$(cat "$windows/Release/program-path")" \
  "$(cat "$windows_again/Release/program-path")"
for package in "$native_packages"/*.tar.gz "$windows"/*.zip "$source_package"; do
  name=$(basename "$package")
  again=$(find "$native_again/package" "$windows_again" "$work/source" -maxdepth 1 -name "$name")
  same "$name" "$package" "${again:-$work/no $name}"
done
for package in "$copy"/debug-info/package/*.tar.gz; do
  same "$(basename "$package"), RelWithDebInfo" "$package" \
    "$deeper_copy/debug-info/package/$(basename "$package")"
done

# Every package lists its entries in byte order of their names, each 0644 or
# 0755 and owned by user and group 0 with no names, whoever packed it.
for package in "$native_packages"/*.tar.gz "$windows"/*.zip "$source_package"; do
  if cmake -E tar tf "$package" | LC_ALL=C sort -c 2> "$work/log"; then
    echo "in byte order: $(basename "$package")"
  else
    echo "OUT OF ORDER: $(basename "$package"): $(cat "$work/log")"
    differ=1
  fi
  odd=$(cmake -E tar tvf "$package" | grep -Ev '^-(rw-r--r--|rwxr-xr-x) +[0-9]+ 0 +0 ' || true)
  if [ -z "$odd" ]; then
    echo "modes 0644 or 0755, owner 0, no names: $(basename "$package")"
  else
    echo "OTHER MODES OR OWNERS in $(basename "$package"):"
    echo "$odd"
    differ=1
  fi
done
exit "$differ"
