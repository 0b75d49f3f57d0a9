#!/usr/bin/env bash
# The install step of the README's commands, on the machines a user may have:
# root, working sudo, refusing sudo, no sudo at all. Runs the real dpkg-query
# against this machine's packages; everything that would change the machine
# (apt-get, sudo, dpkg --add-architecture) is a stand-in that writes down
# what it was asked.
#
#   tests/build/need_test.sh scripts/need
set -uo pipefail
need=$(realpath "$1")
work=$(mktemp -d) || { echo "need_test: cannot make a temporary folder" >&2; exit 1; }
[ -d "$work" ] || { echo "need_test: mktemp gave no folder" >&2; exit 1; }
trap 'rm -rf "${work:?}"' EXIT

present=dpkg # on every Debian machine
absent=no-such-package-here

stub() { printf '#!/bin/sh\n%s\n' "$2" > "$work/bin/$1" && chmod +x "$work/bin/$1"; }

# A PATH holding only what the step may call, so that the machine's own
# sudo or apt-get can never be reached.
machine() { # uid sudo
  rm -rf "${work:?}/bin" && mkdir "$work/bin" && : > "$work/calls"
  for tool in dpkg-query grep env; do ln -s "$(command -v "$tool")" "$work/bin/$tool"; done
  stub id "echo $1"
  stub apt-get "echo apt-get \"\$*\" >> '$work/calls'"
  stub dpkg "case \$1 in --add-architecture) echo dpkg \"\$*\" >> '$work/calls' ;;
             *) exec $(command -v dpkg) \"\$@\" ;; esac"
  case $2 in
    works) stub sudo "[ \"\$1\" = -v ] || { echo sudo >> '$work/calls'; exec \"\$@\"; }" ;;
    refuses) stub sudo "echo 'Sorry, user may not run sudo.' >&2; exit 1" ;;
    none) ;;
  esac
}

# shellcheck source=tests/build/rows.sh
source "$(dirname "$0")/rows.sh"
check() { # name uid sudo packages status stderr-pattern calls-pattern
  machine "$2" "$3"
  read -ra packages <<< "$4"
  PATH=$work/bin /bin/bash "$need" "${packages[@]}" > "$work/out" 2> "$work/err"
  status=$?
  problems=()
  [ "$status" = "$5" ] || problems+=("exit status $status, expected $5")
  if [ -z "$6" ]; then
    [ ! -s "$work/err" ] || problems+=("stderr not empty")
  else
    [ "$(wc -l < "$work/err")" = 1 ] || problems+=("stderr is not one line")
    grep -Eq -- "$6" "$work/err" || problems+=("stderr does not match: $6")
  fi
  calls=$(tr '\n' ';' < "$work/calls")
  [ "$calls" = "$7" ] || problems+=("calls were '$calls', expected '$7'")
  row_done "$1" stderr "$work/err" "${problems[@]}"
}

update="apt-get update -qq"
install="apt-get install -y -qq --no-install-recommends"
told="Missing Debian packages: $absent\. As root, run: apt-get update && apt-get install $absent$"
add="As root, run: dpkg --add-architecture riscv64 && apt-get update"

#     the machine and what is missing          uid  sudo    packages        status stderr  calls
check "all there, unprivileged: nothing done"  1000 none    "$present"           0 ""      ""
check "all there, as root: no update either"   0    none    "$present"           0 ""      ""
check "missing, as root: updates, installs"    0    none    "$present $absent"   0 ""      "$update;$install $absent;"
check "missing, sudo works: installs through it" 1000 works "$absent"            0 ""      "sudo;$update;sudo;$install $absent;"
check "missing, no sudo: one line, fails"      1000 none    "$present $absent"   1 "$told" ""
check "missing, sudo refuses: one line, fails" 1000 refuses "$absent"            1 "$told" ""
check "foreign arch, as root: added first"     0    none    "$absent:riscv64"    0 ""      "dpkg --add-architecture riscv64;$update;$install $absent:riscv64;"
check "foreign arch, no sudo: told to add it once" 1000 none "$absent:riscv64 $absent-too:riscv64" 1 "$add" ""

rows_done
