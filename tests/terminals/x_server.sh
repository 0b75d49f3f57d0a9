# shellcheck shell=bash
# Sourced by the tests that look at windows, after lifetime.sh: a virtual X
# server of the test's own, ended with the test (its display is in
# $work/display, for lifetime.sh to remove its socket, and added to the
# file INDIRECTION_X_DISPLAYS names, if set, for leftovers_test.sh to look
# at).
# shellcheck disable=SC2154 # $work is the sourcing test's

# Starts Xvfb on the first free display and points DISPLAY at it.
x_server() { # Xvfb
  "$1" -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3> "$work/display" > "$work/xvfb.log" 2>&1 &
  within 5 test -s "$work/display" || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
  DISPLAY=:$(cat "$work/display")
  [ -z "${INDIRECTION_X_DISPLAYS:-}" ] || cat "$work/display" >> "$INDIRECTION_X_DISPLAYS"
  export DISPLAY
}
