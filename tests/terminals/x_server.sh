# shellcheck shell=bash
# Sourced by the tests that look at windows: a bounded wait, and a virtual X
# server of the test's own. Needs $work (a folder of the test's) and $pids
# (the processes to end when the test does).
# shellcheck disable=SC2154 # both are the sourcing test's

# Polls a command until it succeeds, for at most the seconds given.
within() { # seconds command...
  local tries=$(($1 * 50))
  shift
  until "$@"; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || return 1
    sleep 0.02
  done
}

# Starts Xvfb on the first free display and points DISPLAY at it.
x_server() { # Xvfb
  "$1" -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3> "$work/display" 2> "$work/xvfb.log" &
  pids+=($!)
  within 5 test -s "$work/display" || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
  DISPLAY=:$(cat "$work/display")
  export DISPLAY
}
