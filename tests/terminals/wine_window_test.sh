#!/usr/bin/env bash
# The exe's console window, as Wine draws it on a virtual X server: a
# console of its own, as a double-click gives it, whose window must show the
# title while the exe runs. The parent holds the exe at its first line and
# lets it go once the window has been looked at; the exe must then end with
# status 0. Each wait is bounded, the test ends itself within 110 seconds,
# and nothing it starts outlives it (lifetime.sh), nor what Wine leaves of
# its server in /tmp (scripts/stop-wine). Wine runs in a prefix of its own here:
# a Wine server that the tests without a display share would draw no window.
#
#   tests/terminals/wine_window_test.sh XVFB XDOTOOL WINE WINEBOOT WINESERVER PARENT EXE
set -uo pipefail
xvfb=$1 xdotool=$2 wine=$3 wineboot=$4 wineserver=$5 parent=$6 exe=$7

# shellcheck disable=SC2034,SC2016 # for lifetime.sh, which knows $work
remove_after=("WINEPREFIX=\$work/prefix bash '$(dirname "$0")/../../scripts/stop-wine' --ended")
seconds=${INDIRECTION_TEST_SECONDS:-110}
# shellcheck source=tests/terminals/lifetime.sh
source "$(dirname "$0")/lifetime.sh"
# shellcheck source=tests/common/rows.sh
source "$(dirname "$0")/../common/rows.sh"
# shellcheck source=tests/terminals/x_server.sh
source "$(dirname "$0")/x_server.sh"

# No TMPDIR (lifetime.sh gives none), with which Debian 13's Wine crashes:
# what Wine leaves in the temporary folder is removed with the server
# (scripts/stop-wine).
export HOME=$work LC_ALL=C WINEPREFIX=$work/prefix WINEDEBUG=-all XDG_RUNTIME_DIR=$work
# The server's folder in /tmp is named after the prefix, which is made
# first so that the name is known, and listed in the file
# INDIRECTION_WINE_SERVERS names, if set, for leftovers_test.sh to look at.
mkdir "$WINEPREFIX"
[ -z "${INDIRECTION_WINE_SERVERS:-}" ] ||
  bash "$(dirname "$0")/../../scripts/stop-wine" --name >> "$INDIRECTION_WINE_SERVERS"
# shellcheck disable=SC2016 # the inner shell's own arguments
if ! timeout 60 sh -c '"$0" --init && "$1" --wait' "$wineboot" "$wineserver" \
  > "$work/wineboot.log" 2>&1; then
  echo "could not make a Wine prefix"
  cat "$work/wineboot.log"
  exit 1
fi

x_server "$xvfb"

# Wine shows the host's root directory as drive Z:.
windows_exe=Z:${exe//\//\\}
mkfifo "$work/release"
"$wine" "$parent" window "$windows_exe" < "$work/release" > "$work/parent.out" 2> "$work/parent.err" &
parent_pid=$!
exec 3> "$work/release"

problems=()
if ! within 15 grep -q '^held' "$work/parent.out"; then
  problems+=("the parent did not start the exe")
elif ! within 5 "$xdotool" search --name '^www\.example\.io$' > /dev/null 2>&1; then
  shown=$("$xdotool" search --name . getwindowname %@ 2> /dev/null |
    tr '\n' '|')
  problems+=("no window showed www.example.io; the windows: [$shown]")
fi
echo >&3
exec 3>&-
gone() { ! kill -0 "$parent_pid" 2> /dev/null; }
if within 15 gone; then
  wait "$parent_pid"
  status=$?
  [ "$status" = 0 ] || problems+=("the exe ended with status $status")
else
  problems+=("the exe did not end once let go")
fi
cat "$work/parent.out" "$work/parent.err" > "$work/parent.log"
row_done "the console window showed www.example.io while the exe ran" parent "$work/parent.log" "${problems[@]}"
rows_done
