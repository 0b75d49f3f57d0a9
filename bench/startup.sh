#!/usr/bin/env bash
# Start-up cost of the program against two floors built by the same compiler
# with the same options: three write calls (the C floor) and the same three
# lines through std::cout (the iostream floor). Counts user-space
# instructions with callgrind, which gives the same figure on every run,
# however busy the machine is, and each one's peak memory (maximum resident
# set). Each runs with an empty environment (env -i) and no terminal, then
# again on a pseudo-terminal that says it is xterm (TERM=xterm-256color and
# xterm's XTERM_VERSION), where the program sends its title; the program's count is compared with the iostream floor's
# against a target for each. It first names what it measured with: the
# machine, the system, the compiler and the C library.
#
#   bench/startup.sh
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/need valgrind time
cmake --workflow --preset default > /dev/null
cmake --build build/default --config Release --target floor_write floor_iostream > /dev/null
program=$(cat build/default/Release/program-path)
{ read -r c_floor && read -r iostream_floor; } < build/default/Release/floor-paths
work=$(mktemp -d)
trap 'rm -rf "${work:?}"' EXIT
valgrind=$(command -v valgrind)

# The compiler the default preset found, by its own word.
cxx=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' build/default/CMakeCache.txt)
system=$(sed -n 's/^PRETTY_NAME="\{0,1\}\([^"]*\)"\{0,1\}$/\1/p' /etc/os-release)
echo "Machine: $(lscpu | sed -n 's/^Model name: *//p' | head -n 1), $(nproc) cores, $(uname -m); $system"
echo "Compiler: $("$cxx" --version | head -n 1) ($(realpath "$(command -v "$cxx")"))"
echo "C library: $(getconf GNU_LIBC_VERSION 2> /dev/null || echo "not glibc")"

instructions() { # program [terminal]
  local run=("env" "-i" "$valgrind" --tool=callgrind --callgrind-out-file="$work/out" "$1")
  if [ -n "${2:-}" ]; then
    # script runs the command through SHELL, which may be a login shell
    # that runs nothing (nologin).
    SHELL=/bin/sh script -qec "env -i TERM=xterm-256color XTERM_VERSION='XTerm(379)' ${run[*]:2} 2> '$work/log'" \
      /dev/null < /dev/null > "$work/screen"
    # A count of a run that sent no title would measure the wrong thing.
    if [ "$1" = "$program" ] && ! grep -q $'\e]0;www.example.io\a' "$work/screen"; then
      echo "startup: the program sent no title on the pseudo-terminal" >&2
      exit 1
    fi
  else
    setsid -w "${run[@]}" < /dev/null > /dev/null 2> "$work/log"
  fi
  sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$work/log"
}
peak() { # program: kilobytes
  setsid -w env -i /usr/bin/time -f %M -o "$work/peak" "$1" < /dev/null > /dev/null
  cat "$work/peak"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
target() { # what, program, iostream floor, at most
  awk -v a="$2" -v b="$3" -v most="$4" 'BEGIN { exit !(a <= most * b) }' && met=met || met=MISSED
  echo "Target, $1: at most $4 x the iostream floor: $met"
}
for terminal in "" pty; do
  c=$(instructions "$c_floor" $terminal)
  io=$(instructions "$iostream_floor" $terminal)
  ours=$(instructions "$program" $terminal)
  if [ -z "$terminal" ]; then
    echo "No terminal, env -i:"
  else
    echo "On a pseudo-terminal that says it is xterm (the title is sent):"
  fi
  printf '  %-14s %8s instructions\n' "C floor" "$c" "iostream floor" "$io" "indirection" "$ours"
  echo "  indirection / iostream floor: $(ratio "$ours" "$io") (the project's own code)"
  echo "  indirection / C floor:        $(ratio "$ours" "$c") (the C++ runtime and the project's code)"
  if [ -z "$terminal" ]; then alone=("$ours" "$io"); else titled=("$ours" "$io"); fi
done
target "no terminal" "${alone[@]}" 1.02
target "on a terminal" "${titled[@]}" 1.07
echo "Peak memory (maximum resident set):"
printf '  %-14s %8s kB\n' "C floor" "$(peak "$c_floor")" \
  "iostream floor" "$(peak "$iostream_floor")" "indirection" "$(peak "$program")"
cp "$program" "$work/stripped" && strip "$work/stripped"
echo "Program size: $(stat -c %s "$program") bytes, $(stat -c %s "$work/stripped") stripped"
