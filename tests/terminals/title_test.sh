#!/usr/bin/env bash
# The title as its user sees it: the program run in a real terminal, on a
# virtual X server (foot on a headless Wayland compositor, sway) where the
# terminal needs one, by an interactive shell with job control, and the
# title read from the window (or from tmux, or sway) before, while the
# program is held after setting it, and after it ends: normally, by Ctrl-C
# typed on the keyboard, by SIGTERM, and as a background job. A terminal
# that can put an old title back shows the program's while it runs and the
# old one after; any other keeps its old title throughout. Each wait is
# bounded, the test ends itself within 50 seconds, and nothing it starts
# outlives it (lifetime.sh).
#
#   tests/terminals/title_test.sh TERMINAL PROGRAM [TOOL=PATH]...
#
# TERMINAL: a row's name in terminals.txt, which says how it starts and
# whether it keeps a title stack; the programs its row names are found on
# PATH unless given.
set -uo pipefail
row=$(awk -v name="${1:-}" '!/^#/ && $1 == name' "$(dirname "$0")/terminals.txt")
[ -n "$row" ] || { echo "no such terminal in $(dirname "$0")/terminals.txt: ${1:-}"; exit 2; }
read -r -a fields <<< "$row"
stack=${fields[1]} also=${fields[2]} programs=${fields[4]} way=${fields[5]} start=("${fields[@]:6}")
# sway will not run as root: there foot's test runs as nobody (wayland,
# below), in a folder of the system's, which nobody can reach wherever the
# build is (a checkout in /root, say).
[ "$way" != sway ] || [ "$(id -u)" != 0 ] || folders=/tmp
seconds=${INDIRECTION_TEST_SECONDS:-50}
# shellcheck source=tests/terminals/lifetime.sh
source "$(dirname "$0")/lifetime.sh"
terminal=$1 program=$(realpath "$2")
shift 2
# Each program of the row: the path given, or the first of its names on PATH.
declare -A tool=()
for names in ${programs//,/ }; do
  tool[${names%%/*}]=${names%%/*}
  for found in ${names//\// }; do
    ! command -v "$found" > /dev/null || { tool[${names%%/*}]=$found && break; }
  done
done
for setting in "$@"; do tool[${setting%%=*}]=${setting#*=}; done
# shellcheck source=tests/common/rows.sh
source "$(dirname "$0")/../common/rows.sh"
# shellcheck source=tests/terminals/x_server.sh
source "$(dirname "$0")/x_server.sh"

# Whatever ran the tests, the terminal is the one made here: the test runs
# from an empty environment (lifetime.sh), and gives its programs what they
# need. Not the user's shell, which may be nologin: what runs a command
# through a shell is given the one it needs, and SHELL names one that runs
# nothing, so that whatever leaned on it would fail here too.
export HOME=$work LC_ALL=C NO_AT_BRIDGE=1 XDG_RUNTIME_DIR=$work/run TMPDIR=$work \
  SCREENDIR=$work/screens SHELL=/bin/false
mkdir -m 700 "$work/run" "$work/screens"

# The start-up file of the interactive shell inside the terminal. The test
# types each row at its prompt, as a user would, and the prompt, once back,
# says how the row ended. No history: the shell would write it into the
# folder as the test removes it.
cat > "$work/shell.sh" << 'SHELL'
unset HISTFILE
cd "$WORK" || exit 1
printf '\033]0;before\a'
# Each row starts from the old title, and from a pipe nobody reads, already
# full: the program's first line waits there, after its title.
full() {
  printf '\033]0;before\a'
  rm -f pid full && mkfifo full && exec 3<> full && head -c 65536 /dev/zero >&3
}
held() { full && sh -c 'echo $$ > pid; exec "$0"' "$PROGRAM" >&3; }
background() { full && sh -c 'echo $$ > pid; exec "$0"' "$PROGRAM" >&3 & wait $!; }
PROMPT_COMMAND='echo $? > status.new && mv status.new status && : > ready'
SHELL

export WORK=$work PROGRAM=$program
shell=(bash --noprofile --rcfile "$work/shell.sh" -i)
window=
x_terminal() { # command...
  x_server "${tool[Xvfb]}"
  "$@" > "$work/terminal.log" 2>&1 &
  within 15 test -e "$work/ready" &&
    window=$(within 5 "${tool[xdotool]}" search --onlyvisible --name '^before$' | head -n 1)
  [ -n "$window" ] || { echo "no window titled before"; cat "$work/terminal.log"; exit 1; }
}

# A Wayland terminal, on a compositor of its own with no screen and no
# input devices. sway will not run as root, so there it runs as nobody, from
# the test's folder, which nobody is given, with a copy of the program: the
# checkout may be where nobody can reach it.
wayland() { # command...
  # Written before nobody is given the folder, so that nobody can read it under any umask.
  printf 'xwayland disable\nexec %s\n' "$*" > "$work/sway.conf"
  as=()
  if [ "$(id -u)" = 0 ]; then
    as=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    cp "$program" "$work/indirection"
    export PROGRAM=$work/indirection
    chown -R nobody:nogroup "$work"
    cd "$work" || exit 1
  fi
  WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
    "${as[@]}" "${tool[sway]}" --config "$work/sway.conf" > "$work/terminal.log" 2>&1 &
  within 15 test -e "$work/ready" ||
    { echo "sway did not start $terminal"; cat "$work/terminal.log"; exit 1; }
  SWAYSOCK=$(compgen -G "$XDG_RUNTIME_DIR/sway-ipc.*")
  WAYLAND_DISPLAY=$(basename "$(compgen -G "$XDG_RUNTIME_DIR/wayland-[0-9]")")
  export SWAYSOCK WAYLAND_DISPLAY
}

# The row's command, {PROGRAM} given as that program, {shell} as the
# shell's words and {shell-line} as one word.
command=()
for word in "${start[@]}"; do
  case $word in
    '{shell}') command+=("${shell[@]}") ;;
    '{shell-line}') command+=("${shell[*]}") ;;
    '{'*'}')
      [ -n "${tool[${word:1:-1}]:-}" ] || { echo "$terminal: $word is none of its programs"; exit 2; }
      command+=("${tool[${word:1:-1}]}")
      ;;
    *) command+=("$word") ;;
  esac
done
socket=
case $way in
  x) x_terminal "${command[@]}" ;;
  sway) wayland "${command[@]}" ;;
  # GNU screen in an xterm, which shows the window's hardstatus as its
  # title, as Debian's screenrc has it.
  screen)
    [ -z "${start[0]:-}" ] || echo "term ${start[0]}" > "$work/.screenrc"
    x_terminal "${tool[xterm]}" -e "${tool[screen]}" -S indirection "${shell[@]}"
    ;;
  tmux)
    socket=$work/tmux
    # tmux runs each pane's command through SHELL: this bash.
    SHELL=$BASH "${tool[tmux]}" -S "$socket" -f /dev/null new-session -d -x 80 -y 24 \; \
      set-option -g default-terminal "${start[0]}" \; \
      respawn-pane -k "${shell[*]}"
    within 5 test -e "$work/ready" || { echo "tmux did not start the shell"; exit 1; }
    ;;
  *)
    echo "$terminal: no way to start it called $way"
    exit 2
    ;;
esac

title() {
  if [ -n "$socket" ]; then
    "${tool[tmux]}" -S "$socket" display-message -p '#{pane_title}'
  elif [ "$way" = sway ]; then
    "${tool[swaymsg]}" -t get_tree | sed -n 's/^ *"name": "\(.*\)",$/\1/p' | tail -n 1
  else
    "${tool[xprop]}" -id "$window" WM_NAME | sed -n 's/^WM_NAME([A-Z0-9_]*) = "\(.*\)"$/\1/p'
  fi
}
titled() { [ "$(title)" = "$1" ]; }

# Keys, typed on the terminal's keyboard.
keys() { # text|ctrl+c
  if [ -n "$socket" ]; then
    if [ "$1" = ctrl+c ]; then
      "${tool[tmux]}" -S "$socket" send-keys C-c
    else
      "${tool[tmux]}" -S "$socket" send-keys "$1" Enter
    fi
  elif [ "$way" = sway ]; then
    # A pause first: foot can lose the first key while it takes the keymap
    # of wtype's new virtual keyboard.
    if [ "$1" = ctrl+c ]; then
      timeout 5 "${tool[wtype]}" -s 100 -M ctrl c -m ctrl
    else
      timeout 5 "${tool[wtype]}" -s 100 "$1" -k Return
    fi
  elif [ "$1" = ctrl+c ]; then
    timeout 5 "${tool[xdotool]}" windowfocus --sync "$window" key ctrl+c
  else
    timeout 5 "${tool[xdotool]}" windowfocus --sync "$window" type "$1"
    timeout 5 "${tool[xdotool]}" key Return
  fi
}

# zutty draws in a thread of its own, which waits on the X server through
# zutty's connection once a frame; an event that comes in meanwhile is read
# into the connection's queue, and zutty's loop, asleep on the socket, sees
# it only when the next event comes. So a key typed as zutty draws the echo
# of the one before can wait there for good. While the test waits for what
# its keys do, each look at a nudged terminal first moves the pointer in its
# window, an event it wakes for and ignores; the keys themselves are typed
# once.
woken() { # condition...
  [[ ",$also," != *,nudged,* ]] ||
    "${tool[xdotool]}" mousemove --window "$window" 1 1 mousemove --window "$window" 2 2
  "$@"
}

# Held: blocked writing its first line to the full pipe.
held() { [ -s "$work/pid" ] && grep -q '^1 0x1 ' "/proc/$(cat "$work/pid")/syscall" 2> /dev/null; }
release() { timeout 5 dd if="$work/full" of=/dev/null bs=65536 count=1 iflag=fullblock status=none; }
ended() { [ -e "$work/status" ]; }

check() { # name row during end status
  local name=$1 row=$2 during=$3 end=$4 status=$5 problems=()
  rm -f "$work/status" "$work/pid"
  keys "$row"
  if ! within 3 woken held; then
    problems+=("the program was not held at its first line")
  elif ! within 1 titled "$during"; then
    problems+=("while it ran, the title was [$(title)], not [$during]")
  elif [ "$during" = before ]; then
    # Nothing to wait for: give the terminal time to show a title sent anyway.
    sleep 0.2
    titled before || problems+=("while it ran, the title became [$(title)]")
  fi
  case $end in
    exit) release ;;
    ctrl-c) keys ctrl+c ;;
    sigterm) kill -TERM "$(cat "$work/pid")" ;;
  esac
  if ! within 2 woken ended; then
    problems+=("the program did not end")
  else
    [ "$(cat "$work/status")" = "$status" ] || problems+=("exit status $(cat "$work/status"), not $status")
    within 1 titled before || problems+=("after it ended, the title was [$(title)], not [before]")
  fi
  row_done "$terminal: $name" "$terminal" "$work/terminal.log" "${problems[@]}"
}

# What a terminal that keeps no title stack shows throughout is its old title.
shown=www.example.io
[ "$stack" = yes ] || shown=before
: > "$work/terminal.log"
#     ending                             row         during   ended by  status
check "exits normally"                   held        "$shown" exit      0
check "Ctrl-C typed"                     held        "$shown" ctrl-c    130
check "SIGTERM"                          held        "$shown" sigterm   143
check "a background job, then its exit"  background  before   exit      0
rows_done
