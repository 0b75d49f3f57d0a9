#!/usr/bin/env bash
# Nothing the terminal tests start outlives them. Every process such a test
# starts inherits INDIRECTION_TERMINAL_TESTS from it, and every folder and
# socket it makes is made inside the folder TMPDIR names; what is left once
# the tests have ended is a process still carrying that mark, anything at
# all in that folder, the socket of an X server of theirs (each writes its
# display to the file INDIRECTION_X_DISPLAYS names) that has gone, or a
# folder that Wine made for a server in /tmp (where it must make them: see
# scripts/stop-wine).
#
#   tests/terminals/leftovers_test.sh after MARK FOLDER SINCE DISPLAYS [WINEPREFIX]
#       Looks for what the tests ctest ran left, once they have all ended,
#       then removes FOLDER; SINCE is a file made before they started,
#       DISPLAYS the file of their X servers' displays; the folders of the
#       Wine prefix given are not theirs.
#   tests/terminals/leftovers_test.sh interrupted NAME COMMAND... [-- NAME COMMAND...]...
#       Runs each test itself and stops it half-way, as Ctrl-C typed at
#       ctest stops it (SIGINT to its process group); those of the terminals
#       whose row in terminals.txt says every-stop also by SIGTERM and a
#       hang-up, out of their time, and failing (given a program that never
#       runs); then looks the same way, beside what another run's X
#       server would leave.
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

# The folders Wine has made in /tmp since the file given, one for each
# server it started, but for the prefix given and those a server still
# works in (another's: one of the tests' carries the mark).
wine_folders() { # since [prefix]
  local not='' folder
  [ -z "${2:-}" ] || not=$(WINEPREFIX=$2 bash "$(dirname "$0")/../../scripts/stop-wine" --name)
  for folder in /tmp/wine-*/server-*; do
    [ -d "$folder" ] && [ "${folder%/*}" -nt "$1" ] && [ "${folder##*/}" != "$not" ] &&
      [ -z "$(find /proc/[0-9]*/cwd -maxdepth 0 -lname "$folder" 2> /dev/null)" ] &&
      echo "${folder%/*}"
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
look() { # mark folder since displays [wine-prefix]
  local mark=$1 folder=$2 since=$3 displays=$4 left=() pid tries=150
  # One that was ending as its test ended gets a moment to be gone.
  while [ -n "$(marked "$mark")" ] && [ $((tries -= 1)) -gt 0 ]; do sleep 0.02; done
  for pid in $(marked "$mark"); do
    left+=("process $pid: $(ps -o stat=,args= -p "$pid")")
  done
  while IFS= read -r path; do left+=("$path"); done < <(find "$folder" -mindepth 1 -maxdepth 2)
  while IFS= read -r path; do
    left+=("$path, whose X server has gone")
  done < <(lasting stale_x "$displays")
  while IFS= read -r path; do
    left+=("$path, of a Wine server")
  done < <(lasting wine_folders "$since" "${5:-}")
  if [ ${#left[@]} -gt 0 ]; then
    printf 'left behind: %s\n' "${left[@]}"
    return 1
  fi
}

case ${1:-} in
  after)
    look "$2" "$3" "$4" "$5" "${6:-}" && echo "the terminal tests left nothing behind"
    status=$?
    rm -rf "${3:?}" "${5:?}"
    exit "$status"
    ;;
  interrupted) shift ;;
  *)
    echo "usage: $0 after MARK FOLDER SINCE DISPLAYS [WINEPREFIX] | interrupted NAME COMMAND... [-- NAME COMMAND...]..."
    exit 2
    ;;
esac

work=$(mktemp -d) || exit 1
others=''
trap 'rm -rf "${work:?}" ${others:+"$others"}' EXIT
mkdir "$work/tmp"
: > "$work/since"
export INDIRECTION_TERMINAL_TESTS=$work TMPDIR=$work/tmp INDIRECTION_X_DISPLAYS=$work/displays
# shellcheck source=tests/common/rows.sh
source "$(dirname "$0")/../common/rows.sh"

# One run of a test, stopped as the row says; its report goes to its log.
stopped() { # log how command...
  local log=$1 how=$2
  shift 2
  # Failing, or out of time: given a program that never runs, each row
  # fails at its first bounded wait, and the test takes some 15 seconds.
  # Started as ctest starts it, with SIGINT at its default, which a
  # background job would ignore.
  local as=(setsid env --default-signal=INT)
  case $how in
    out-of-time) INDIRECTION_TEST_SECONDS=3 "${as[@]}" "${@:1:3}" /bin/true "${@:5}" > "$log" 2>&1 & ;;
    failing) "${as[@]}" "${@:1:3}" /bin/true "${@:5}" > "$log" 2>&1 & ;;
    *) "${as[@]}" "$@" > "$log" 2>&1 & ;;
  esac
  local test=$!
  # Half-way: once its first row is done, or for one without rows (Wine's
  # window), some seconds in, while Wine makes its prefix.
  if [ "${name}" = wine-window ]; then
    sleep 4
  else
    local tries=750
    until grep -qs -E '^(ok|FAILED):' "$log" || [ $((tries -= 1)) -eq 0 ]; do sleep 0.02; done
  fi
  case $how in
    ctrl-c) kill -INT -- -"$test" ;;
    sigterm) kill -TERM "$test" ;;
    hang-up) kill -HUP "$test" ;;
  esac
  # Its cleanup takes some 15 seconds at most; a failing test first goes
  # through its rows, each failing at its first bounded wait, some 20
  # seconds, which one out of its time is stopped long before.
  local seconds=20
  case $how in
    failing) seconds=45 ;;
    out-of-time) seconds=7 ;;
  esac
  local tries=$((seconds * 50))
  while kill -0 "$test" 2> /dev/null && [ $((tries -= 1)) -gt 0 ]; do sleep 0.02; done
  if kill -0 "$test" 2> /dev/null; then
    echo "still running $seconds s after it was stopped" >> "$log"
    kill -KILL -- -"$test"
  fi
  wait "$test"
  echo "status $?" >> "$log"
}

runs=()
while [ $# -gt 0 ]; do
  name=$1 command=()
  shift
  while [ $# -gt 0 ] && [ "$1" != -- ]; do command+=("$1") && shift; done
  [ $# -eq 0 ] || shift
  hows=(ctrl-c)
  awk -v name="$name" '!/^#/ && $1 == name && $3 ~ /(^|,)every-stop(,|$)/ { found = 1 }
                       END { exit !found }' "$(dirname "$0")/terminals.txt" &&
    hows+=(sigterm hang-up out-of-time failing)
  for how in "${hows[@]}"; do
    log=$work/$name.$how.log
    stopped "$log" "$how" bash "${command[@]}" &
    runs+=("$name, $how=$log=$!")
  done
done
for run in "${runs[@]}"; do wait "${run##*=}"; done

for run in "${runs[@]}"; do
  log=${run#*=}
  log=${log%=*}
  problems=()
  grep -q '^still running' "$log" && problems+=("it did not end in time once stopped")
  [[ $run != *out-of-time=* ]] || grep -q '^FAILED: the test did not end within 3 s' "$log" ||
    problems+=("it did not end itself when its time ran out")
  row_done "${run%%=*}" log "$log" "${problems[@]}"
done
# Beside them, what another run's X server leaves as it ends, before that
# run removes it: not theirs. (A display past any a server here is given.)
if [ -d /tmp/.X11-unix ] && [ ! -e /tmp/.X11-unix/X65432 ]; then
  others=/tmp/.X11-unix/X65432
  : > "$others" || others=''
fi
if ! look "$work" "$work/tmp" "$work/since" "$work/displays" > "$work/left"; then
  row_done "nothing left behind" left "$work/left" "once they had ended, some of what they started was left"
else
  row_done "nothing left behind" left "$work/left"
fi
[ -z "$others" ] || rm -f "$others"
# What the runs left is gone now, for the next run's sake.
# shellcheck disable=SC2046 # one process id a word
kill -KILL $(marked "$work") 2> /dev/null
rows_done
