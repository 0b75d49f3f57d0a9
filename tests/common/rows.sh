# shellcheck shell=bash
# Sourced by the shell tests (through test.sh, or alone by a test with a
# folder of its own): each row of a table reports what went wrong with
# `row_done`, and `rows_done` ends the test with the counts. A test of a
# single check is a table of one row.
passed=0 failed=0
row_done() { # name log-label log-file [problem...]
  local name=$1 label=$2 log=$3
  shift 3
  if [ $# -eq 0 ]; then
    echo "ok: $name"
    passed=$((passed + 1))
  else
    echo "FAILED: $name"
    printf '  %s\n' "$@"
    [ ! -f "$log" ] || sed "s/^/  $label: /" "$log"
    failed=$((failed + 1))
  fi
}

rows_done() {
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}
