# shellcheck shell=bash
# Sourced by the shell tests, for what they share:
# - $work, a folder of the test's own, made here and removed when the test
#   ends, however it ends; a test that starts more than files names what
#   else must go in `leave`, run first. With work_in set before sourcing,
#   the folder is made there.
# - `quiet LOG COMMAND...`: a step whose output matters only when it fails;
#   then its log is shown and the test fails.
# - the rows' ending (rows.sh).
work=$(mktemp -d ${work_in:+"$work_in/test.XXXXXX"}) || exit 1
leave() { :; }
# shellcheck disable=SC2317 # run by the trap
ended() {
  leave
  rm -rf "${work:?}"
}
trap ended EXIT

quiet() { # log command...
  local log=$1
  shift
  "$@" > "$log" 2>&1 && return
  cat "$log"
  echo "failed: $*"
  exit 1
}

# shellcheck source=tests/common/rows.sh
. "${BASH_SOURCE[0]%/*}/rows.sh"
