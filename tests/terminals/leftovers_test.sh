#!/usr/bin/env bash
# Nothing a terminal test starts outlives it. Every process such a test
# starts inherits INDIRECTION_TERMINAL_TESTS from it, and every folder and
# socket it makes is made inside the folder TMPDIR names; what is left once
# the tests have ended is a process still carrying that mark, anything at
# all in that folder, the socket of an X server of theirs that has gone
# (each writes its display to the file INDIRECTION_X_DISPLAYS names), or the
# folder Wine made in /tmp for a server of theirs (each writes the server's
# name to the file INDIRECTION_WINE_SERVERS names; Wine must make them
# there: see scripts/stop-wine).
#
#   tests/terminals/leftovers_test.sh after MARK FOLDER DISPLAYS SERVERS
#       Looks for what the tests ctest ran left, once they have all ended,
#       then removes FOLDER and the two files.
#   tests/terminals/leftovers_test.sh HOW HALF-WAY COMMAND...
#       Runs the terminal test COMMAND with marks of its own and stops it
#       half-way, once its first row is done (HALF-WAY: a-row) or its X
#       server is up (its-x-server), as HOW says: ctrl-c (SIGINT to its
#       process group, as Ctrl-C typed at ctest sends it), sigterm or
#       hang-up; or lets it end by itself, out-of-time (given 3 s) or
#       failing; then looks. For these two, COMMAND is given a program that
#       never runs, with which each row fails at its first bounded wait.
set -uo pipefail

# The processes that carry the mark, but for the grep that looks (gone once
# it has looked).
marked() { # mark
  local environ pid
  # shellcheck disable=SC2013 # paths in /proc, one a word; grep has ended once they are read
  for environ in $(grep -lzx "INDIRECTION_TERMINAL_TESTS=$1" /proc/[0-9]*/environ 2> /dev/null); do
    pid=${environ%/environ}
    [ ! -e "$pid" ] || echo "${pid#/proc/}"
  done
}

# The sockets of the displays in the file given whose X server has gone:
# nothing listens on them. (Started with -displayfd, Xvfb makes no lock.)
stale_x() { # displays
  local socket
  sed 's|^|/tmp/.X11-unix/X|' "$1" 2> /dev/null | sort -u | while read -r socket; do
    [ -e "$socket" ] && ! grep -q " $socket\$" /proc/net/unix && echo "$socket"
  done
}

# The folders Wine made in /tmp for the servers in the file given, but for
# those a server works in: another run's, whose prefix has the number ours
# had.
wine_folders() { # servers
  local server folder
  sort -u "$1" 2> /dev/null | while read -r server; do
    for folder in /tmp/wine-*/"$server"; do
      [ -d "$folder" ] && [ -z "$(find /proc/[0-9]*/cwd -maxdepth 0 -lname "$folder" 2> /dev/null)" ] &&
        echo "${folder%/*}"
    done
  done
}

# What the command given prints now and still prints a moment later: one
# that another's server was making or leaving (a display of theirs another
# run has had since, say) gets that moment to be in use, or gone.
lasting() { # command...
  local first
  first=$("$@")
  [ -z "$first" ] || { sleep 1 && grep -Fx -f <("$@") <<< "$first"; }
}

# Says what is left, and fails if anything is.
look() { # mark folder displays servers
  local mark=$1 folder=$2 left=() pid tries=150
  # One that was ending as its test ended gets a moment to be gone.
  while [ -n "$(marked "$mark")" ] && [ $((tries -= 1)) -gt 0 ]; do sleep 0.02; done
  for pid in $(marked "$mark"); do
    left+=("process $pid: $(ps -o stat=,args= -p "$pid")")
  done
  while IFS= read -r path; do left+=("$path"); done < <(find "$folder" -mindepth 1 -maxdepth 2)
  while IFS= read -r path; do
    left+=("$path, whose X server has gone")
  done < <(lasting stale_x "$3")
  while IFS= read -r path; do
    left+=("$path, of a Wine server")
  done < <(lasting wine_folders "$4")
  if [ ${#left[@]} -gt 0 ]; then
    printf 'left behind: %s\n' "${left[@]}"
    return 1
  fi
}

case ${1:-} in
  after)
    look "$2" "$3" "$4" "$5" && echo "the terminal tests left nothing behind"
    status=$?
    rm -rf "${3:?}" "${4:?}" "${5:?}"
    exit "$status"
    ;;
  ctrl-c | sigterm | hang-up | out-of-time | failing) how=$1 half_way=${2:-} ;;
  *) ;;
esac
if [ -z "${how:-}" ] || [ $# -lt 3 ] || [[ $half_way != @(a-row|its-x-server) ]]; then
  echo "usage: $0 after MARK FOLDER DISPLAYS SERVERS"
  echo "       $0 ctrl-c|sigterm|hang-up|out-of-time|failing a-row|its-x-server COMMAND..."
  exit 2
fi
shift 2

# In /tmp, whatever TMPDIR says: the test's folder must be made inside the
# one given here, which must stay short (lifetime.sh).
work=$(mktemp -d -p /tmp) || exit 1
trap 'rm -rf "${work:?}"' EXIT
mkdir "$work/tmp"
export INDIRECTION_TERMINAL_TESTS=$work TMPDIR=$work/tmp INDIRECTION_X_DISPLAYS=$work/displays \
  INDIRECTION_WINE_SERVERS=$work/servers
# shellcheck source=tests/common/rows.sh
source "$(dirname "$0")/../common/rows.sh"

[ "$how" != out-of-time ] || export INDIRECTION_TEST_SECONDS=3
# Started as ctest starts it, with SIGINT at its default, which a background
# job would ignore, and in a process group of its own, for Ctrl-C's sake.
log=$work/log
setsid env --default-signal=INT "$@" > "$log" 2>&1 &
test=$!
running() { kill -0 "$test" 2> /dev/null; }
halfway() {
  if [ "$half_way" = a-row ]; then grep -qs -E '^(ok|FAILED):' "$log"; else [ -s "$work/displays" ]; fi
}

problems=()
# Its cleanup takes some 15 seconds at most; a failing test first goes
# through its rows, each failing at its first bounded wait, some 20 seconds.
seconds=45
case $how in
  ctrl-c | sigterm | hang-up)
    seconds=20
    while running && ! halfway; do sleep 0.02; done
    if ! running; then
      problems+=("it ended before it was half-way")
    else
      case $how in
        ctrl-c) kill -INT -- -"$test" ;;
        sigterm) kill -TERM "$test" ;;
        hang-up) kill -HUP "$test" ;;
      esac
    fi
    ;;
esac
tries=$((seconds * 50))
while running && [ $((tries -= 1)) -gt 0 ]; do sleep 0.02; done
if running; then
  problems+=("it was still running $seconds s after it was stopped")
  kill -KILL -- -"$test"
fi
wait "$test"
status=$?
case $how in
  out-of-time)
    grep -q '^FAILED: the test did not end within 3 s' "$log" ||
      problems+=("it did not say that its time ran out")
    ;;
  failing) [ "$status" != 0 ] || problems+=("it passed") ;;
  *) ;;
esac
look "$work" "$work/tmp" "$work/displays" "$work/servers" > "$work/left" ||
  problems+=("once it had ended, some of what it started was left: $(cat "$work/left")")
# What it left is gone now, for the next run's sake.
# shellcheck disable=SC2046 # one process id a word
kill -KILL $(marked "$work") 2> /dev/null
echo "status $status" >> "$log"
row_done "$how: nothing left behind" test "$log" "${problems[@]}"
rows_done
