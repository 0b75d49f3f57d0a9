# shellcheck shell=bash
# Sourced first by the tests that start servers, terminals and shells, so
# that nothing they start outlives them, however they end: passed, failed,
# out of time, or interrupted (Ctrl-C, SIGTERM, a hang-up). The test runs
# again, from an empty environment but for PATH and the marks of the run
# (leftovers_test.sh), under `timeout` as the first process of a PID
# namespace of its own: once $seconds have passed, timeout stops the test,
# and when timeout ends, the kernel ends everything in the namespace. An
# interrupt ends unshare, and with it the namespace (--kill-child). What the
# kernel leaves is removed here once the namespace has gone: the test's
# folder $work, which holds its sockets, the socket of its X server
# (x_server.sh), and what the commands the test lists in $remove_after
# remove. $seconds is set before sourcing this; $folders, if set, is where
# the test's folder is made.
# shellcheck disable=SC2154 # $seconds, $folders and $remove_after are the sourcing test's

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

if [ -z "${INDIRECTION_TEST_FOLDER:-}" ]; then
  # A socket's path holds at most 107 bytes, and the longest a test makes
  # in its folder (sway's run/sway-ipc.UID.PID.sock) some 35 more: in TMPDIR
  # where the folder's path stays short enough, else in /tmp.
  work=$(mktemp -d -p "${folders:-${TMPDIR:-/tmp}}") || exit 1
  if [ ${#work} -gt 64 ]; then
    rmdir "$work"
    work=$(mktemp -d -p /tmp) || exit 1
  fi
  # A user who is not root makes the namespace in a user namespace of
  # their own, as themselves.
  map=()
  [ "$(id -u)" = 0 ] || map=(--map-current-user)
  kept=("INDIRECTION_TEST_FOLDER=$work" "PATH=$PATH")
  for mark in INDIRECTION_TERMINAL_TESTS INDIRECTION_X_DISPLAYS INDIRECTION_WINE_SERVERS; do
    [ -z "${!mark:-}" ] || kept+=("$mark=${!mark}")
  done
  # In the caller's process group, as the test would be on its own: a
  # Ctrl-C reaches it there too.
  env -i "${kept[@]}" unshare --pid --fork --kill-child --mount-proc "${map[@]}" \
    timeout --foreground "${seconds:?}" bash "$0" "$@" &
  namespace=$!
  # unshare passes on no signal: it is killed, and the kernel ends its
  # namespace's first process, then the rest.
  # shellcheck disable=SC2317 # called by the traps below
  stop() { # status
    stopped=$1
    init=$(cat "/proc/$namespace/task/$namespace/children" 2> /dev/null)
    kill -KILL "$namespace" 2> /dev/null
  }
  # The namespace is empty once its first process has ended: a zombie, or gone.
  # shellcheck disable=SC2317 # called through within
  emptied() { [ "$(cut -d ' ' -f 3 "/proc/$init/stat" 2> /dev/null || echo Z)" = Z ]; }
  stopped='' init=''
  trap 'stop 130' INT
  trap 'stop 143' TERM
  trap 'stop 129' HUP
  # unshare ends once everything in the namespace has, unless stopped.
  while wait "$namespace" 2> /dev/null; status=$? && kill -0 "$namespace" 2> /dev/null; do :; done
  # Not to be cut short: a second Ctrl-C waits for it.
  trap '' INT TERM HUP
  [ -z "$init" ] || within 5 emptied
  [ -n "$stopped" ] || [ "$status" != 124 ] || echo "FAILED: the test did not end within $seconds s"
  [ ! -s "$work/display" ] || rm -f "/tmp/.X11-unix/X$(cat "$work/display")"
  for command in "${remove_after[@]}"; do eval "$command" > /dev/null 2>&1; done
  rm -rf "${work:?}"
  exit "${stopped:-$status}"
fi
work=$INDIRECTION_TEST_FOLDER
unset INDIRECTION_TEST_FOLDER
