#!/usr/bin/env bash
# The install step of the README's commands, on the machines a user may have:
# root, working sudo, refusing sudo, no sudo at all, and apt failing. Runs
# the real dpkg-query against this machine's packages; everything that would
# change the machine (apt-get, sudo, dpkg --add-architecture) is a stand-in
# that writes down what it was asked. Before it changes anything the step
# must say what it will add; then one line for each step, and apt's output
# only when a step fails, in full.
#
#   tests/build/need_test.sh scripts/need
set -uo pipefail
# What it starts runs in a locale every machine has: bash warns of a missing one.
export LC_ALL=C
need=$(realpath "$1")
# shellcheck source=tests/common/test.sh
. "$(dirname "$0")/../common/test.sh"

present=dpkg # on every Debian machine
absent=no-such-package-here

stub() { printf '#!/bin/sh\n%s\n' "$2" > "$work/bin/$1" && chmod +x "$work/bin/$1"; }

# A PATH holding only what the step may call, so that the machine's own
# sudo or apt-get can never be reached. The stand-in apt-get talks as apt
# does, so that what it says can be seen to be kept back; with --simulate
# it lists each package and one that it needs; it fails at the step named.
# The stand-in apt-cache knows the package that is there, one named
# *-known, one named *-once-updated after the update, and no other; for one
# named *-many-versions it goes on, as apt does, to list each version, long
# past its Candidate line and what a pipe holds.
machine() { # uid sudo failing-step
  rm -rf "${work:?}/bin" "$work/updated" && mkdir "$work/bin" && : > "$work/calls"
  for tool in dpkg-query grep env; do ln -s "$(command -v "$tool")" "$work/bin/$tool"; done
  stub id "echo $1"
  stub apt-cache "case \$2 in
  $present|*-known) echo '  Candidate: 1.0' ;;
  *-many-versions) echo '  Candidate: 1.0'; echo '  Version table:'
    i=0; while [ \$i -lt 20000 ]; do
      echo \"     0.\$i 500 http://deb.example/debian stable/main amd64 Packages\" || exit 1; i=\$((i + 1))
    done ;;
  *-once-updated) if [ -e '$work/updated' ]; then echo '  Candidate: 1.0'; else echo '  Candidate: (none)'; fi ;;
  *) echo '  Candidate: (none)' ;;
esac"
  stub apt-get "echo apt-get \"\$*\" >> '$work/calls'
[ \"\$1\" != update ] || : > '$work/updated'
echo 'Reading package lists...'
step=\$1; [ \"\$2\" != --simulate ] || step=simulate
[ \"\$step\" != '$3' ] || { echo 'E: the $3 step went wrong'; echo 'E: and said so twice'; exit 100; }
[ \$step = simulate ] || exit 0
shift 3 # install --simulate --no-install-recommends
for pkg; do echo \"Inst \$pkg (1.0 Debian:12/stable [amd64])\"; done
echo 'Inst what-it-needs (1.0 Debian:12/stable [amd64])'"
  stub dpkg "case \$1 in --add-architecture) echo dpkg \"\$*\" >> '$work/calls' ;;
             *) exec $(command -v dpkg) \"\$@\" ;; esac"
  case $2 in
    works) stub sudo "[ \"\$1\" = -v ] || { echo sudo >> '$work/calls'; exec \"\$@\"; }" ;;
    refuses) stub sudo "echo 'Sorry, user may not run sudo.' >&2; exit 1" ;;
    none) ;;
  esac
}

# What it prints is read as one line, each of its lines ending in ";".
check() { # name uid sudo failing-step packages status stdout-pattern stderr-pattern calls
  machine "$2" "$3" "$4"
  read -ra packages <<< "$5"
  PATH=$work/bin /bin/bash "$need" "${packages[@]}" > "$work/out" 2> "$work/err"
  status=$?
  problems=()
  [ "$status" = "$6" ] || problems+=("exit status $status, expected $6")
  out=$(tr '\n' ';' < "$work/out") err=$(tr '\n' ';' < "$work/err")
  [[ $out =~ ^$7$ ]] || problems+=("stdout was '$out', expected '$7'")
  [[ $err =~ ^$8$ ]] || problems+=("stderr was '$err', expected '$8'")
  calls=$(tr '\n' ';' < "$work/calls")
  [ "$calls" = "$9" ] || problems+=("calls were '$calls', expected '$9'")
  row_done "$1" stderr "$work/err" "${problems[@]}"
}

said="Installing 1 package, with what it needs: $absent;"
steps="Updating the package lists;Installing 2 packages;Done in [0-9]+ s;"
update="apt-get update" simulate="apt-get install --simulate --no-install-recommends"
install="apt-get install -y --no-install-recommends"
told="Missing Debian packages: $absent\. As root, run: apt-get update && apt-get install $absent;"
arch="Adding the riscv64 architecture \(for $absent:riscv64 $absent-too:riscv64\) and installing 2 packages, with what they need: $absent:riscv64 $absent-too:riscv64;"
add="Missing Debian packages: .*\. As root, run: dpkg --add-architecture riscv64 && apt-get update && .*;"
apt_said="Reading package lists\.\.\.;E: the [a-z]+ step went wrong;E: and said so twice;"

#     the machine and what is missing              uid  sudo   fails   packages          status stdout  stderr calls
check "all there, unprivileged: nothing done"      1000 none   ""      "$present"           0 ""      ""     ""
check "all there, as root: no update either"       0    none   ""      "$present"           0 ""      ""     ""
check "missing, as root: says what, then each step" 0   none   ""      "$present $absent"   0 "$said$steps" "" \
  "$update;$simulate $absent;$install $absent;"
check "missing, sudo works: installs through it"   1000 works  ""      "$absent"            0 "$said$steps" "" \
  "sudo;$update;sudo;$simulate $absent;sudo;$install $absent;"
check "missing, no sudo: one line, fails"          1000 none   ""      "$present $absent"   1 ""      "$told" ""
check "missing, sudo refuses: says what, one line, fails" 1000 refuses "" "$absent"         1 "$said" "$told" ""
check "foreign arch, as root: said, added first"   0    none   ""      "$absent:riscv64 $absent-too:riscv64" 0 \
  "${arch}Adding the riscv64 architecture;Updating the package lists;Installing 3 packages;Done in [0-9]+ s;" "" \
  "dpkg --add-architecture riscv64;$update;$simulate $absent:riscv64 $absent-too:riscv64;$install $absent:riscv64 $absent-too:riscv64;"
check "foreign arch, no sudo: told to add it once" 1000 none   ""      "$absent:riscv64 $absent-too:riscv64" 1 "" "$add" ""
check "the update fails: apt's words in full"      0    none   update  "$absent"          100 \
  "${said}Updating the package lists;" "${apt_said}scripts/need: apt-get update failed with exit status 100;" "$update;"
check "what to install fails: apt's words in full" 0   none   simulate "$absent"         100 \
  "${said}Updating the package lists;" "${apt_said}scripts/need: $simulate $absent failed with exit status 100;" \
  "$update;$simulate $absent;"
check "the install fails: apt's words in full"     0    none   install "$absent"          100 \
  "${said}Updating the package lists;Installing 2 packages;" \
  "${apt_said}scripts/need: $install $absent failed with exit status 100;" "$update;$simulate $absent;$install $absent;"
# Packages some releases lack (NAME?), as the test command names mlterm.
lacks="Installing 1 package, with what it needs: $absent; and where this release has them:"
check "one this release lacks, unprivileged: nothing done" 1000 none "" "$present lacking?" 0 "" "" ""
check "one some releases lack, there: nothing done" 1000 works  ""      "$present?"            0 ""      ""     ""
check "one apt knows, no sudo: told to install it"  1000 none   ""      "$present $absent-known?" 1 "" \
  "Missing Debian packages: $absent-known\. As root, run: apt-get update && apt-get install $absent-known;" ""
check "one apt knows among many versions: told too" 1000 none  ""      "$absent-many-versions?" 1 "" \
  "Missing Debian packages: $absent-many-versions\. As root, run: apt-get update && apt-get install $absent-many-versions;" ""
check "one apt knows once updated: installed too"  0    none   ""      "$absent $absent-once-updated?" 0 \
  "$lacks $absent-once-updated;Updating the package lists;Installing 3 packages;Done in [0-9]+ s;" "" \
  "$update;$simulate $absent $absent-once-updated;$install $absent $absent-once-updated;"
check "one this release lacks: passed over, saying so" 0 none  ""      "$absent lacking?" 0 \
  "$lacks lacking;Updating the package lists;This release has no lacking: passed over;Installing 2 packages;Done in [0-9]+ s;" "" \
  "$update;$simulate $absent;$install $absent;"
# What the test command asks before it names what --all would add.
check "--missing, as root: names them, installs nothing" 0 none "" \
  "--missing $present $absent $absent-known? lacking?" 0 "$absent $absent-known;" "" ""
check "--missing, all there: says nothing"          0    none   ""      "--missing $present"  0 ""      ""     ""

rows_done
