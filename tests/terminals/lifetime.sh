# shellcheck shell=bash
# Sourced by the tests that start servers, terminals and shells, so that
# nothing they start outlives them, however they end: passed, failed, out
# of time, or interrupted (Ctrl-C, SIGTERM, a hang-up). Each process they
# start runs in a session of its own, so that Ctrl-C typed at the test
# reaches the test alone, which then ends the rest in order; each carries
# this run's mark in its environment, so that one that left its session (a
# server that detached, a shell whose terminal has gone) is found all the
# same; and the test ends itself before ctest would kill it, so that this
# cleanup always runs. Needs $work, the test's own folder, removed last.
# shellcheck disable=SC2154 # $work is the sourcing test's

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

export INDIRECTION_TEST_RUN=$work
pids=()
# Starts a command in the background, in a session of its own.
alone() { # command...
  setsid "$@" &
  pids+=($!)
}

# The processes that carry this run's mark, but for the grep that looks
# (gone once it has looked).
marked() {
  local environ pid
  # shellcheck disable=SC2013 # paths in /proc, one a word; grep has ended once they are read
  for environ in $(grep -lzx "INDIRECTION_TEST_RUN=$work" /proc/[0-9]*/environ 2> /dev/null); do
    pid=${environ%/environ}
    [ ! -e "$pid" ] || echo "${pid#/proc/}"
  done
}
nothing_marked() { [ -z "$(marked)" ]; }

# What the test runs first to end what it started in an orderly way (a
# multiplexer's own quit command), before the signals; set by the test.
quit_first=()

# Bounded, and not to be cut short: a second Ctrl-C waits for it.
end_everything() {
  trap '' INT TERM HUP ALRM
  [ -z "${watchdog:-}" ] || kill -- -"$watchdog" 2> /dev/null
  local command
  for command in "${quit_first[@]}"; do eval "$command" > /dev/null 2>&1; done
  local pid
  for pid in "${pids[@]}"; do kill -- -"$pid" 2> /dev/null || kill "$pid" 2> /dev/null; done
  if ! within 5 nothing_marked; then
    # shellcheck disable=SC2046 # one process id a word
    kill $(marked) 2> /dev/null
    if ! within 5 nothing_marked; then
      # shellcheck disable=SC2046
      kill -KILL $(marked) 2> /dev/null
      within 2 nothing_marked
    fi
  fi
  wait 2> /dev/null
  rm -rf "${work:?}"
}
trap end_everything EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# Ends the test, cleanly, once the seconds given have passed: ctest's
# timeout would kill it with nothing cleaned up.
ends_within() { # seconds
  # shellcheck disable=SC2064 # the seconds, as they are now
  trap "echo 'FAILED: the test did not end within $1 s'; exit 1" ALRM
  # shellcheck disable=SC2016 # the inner shell's own arguments
  setsid sh -c 'sleep "$1" && kill -ALRM "$2"' sh "$1" $$ &
  watchdog=$!
}
