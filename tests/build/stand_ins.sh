# shellcheck shell=bash
# Sourced, after tests/common/test.sh, by the tests that run the test
# command and the drawing on machines they are not run on, for the
# stand-ins both scripts meet there.
# - `stand_ins MACHINE [PACKAGE...]`: a copy of the checkout's scripts and
#   toolchain files in $work/tree, to be run there with $work/bin first on
#   PATH; in it the install step writes down what it is asked for, and
#   knows the machine to have every package but those named until it has
#   installed them; uname -m answers MACHINE.
# - `machine MACHINE`: that uname alone, as $work/bin/uname.
# - `asked_for WANTED NEVER`: adds to the row's problems each package of
#   WANTED the install step was not asked for and each of NEVER it was
#   (space-separated; a pattern, *:i386, stands for every package it matches).
# - $windows_tools: what the Windows exe's tests and drawing need, which a
#   machine that cannot run x86 code must never be given.
# $source_dir is the checkout.
# shellcheck disable=SC2154 # $work and $source_dir are the sourcing test's
# shellcheck disable=SC2034 # for the sourcing test
windows_tools="g++-mingw-w64-i686 wine wine32:i386 gdb-mingw-w64 gdb-mingw-w64-target"

stub() { printf '#!/bin/sh\n%s\n' "$2" > "$1" && chmod +x "$1"; }

machine() { # uname -m's answer
  mkdir -p "$work/bin" &&
    stub "$work/bin/uname" "[ \"\$1\" = -m ] && echo $1 || exec /bin/uname \"\$@\""
}

stand_ins() { # machine missing-package...
  local machine=$1 package
  shift
  rm -rf "${work:?}/tree" "${work:?}/bin" "${work:?}/missing"
  mkdir -p "$work/tree/cmake" "$work/tree/tests/terminals" "$work/bin" "$work/missing"
  cp -R "$source_dir/scripts" "$work/tree/scripts"
  cp "$source_dir"/cmake/*.cmake "$work/tree/cmake/"
  : > "$work/asked"
  for package; do : > "$work/missing/$package"; done
  stub "$work/tree/scripts/need" "if [ \"\$1\" = --missing ]; then
  shift; out=; for p; do [ ! -e \"$work/missing/\$p\" ] || out=\"\$out\${out:+ }\$p\"; done
  [ -z \"\$out\" ] || echo \"\$out\"; exit 0
fi
echo \"\$*\" >> '$work/asked'
for p; do rm -f \"$work/missing/\$p\"; done"
  machine "$machine"
}

asked_for() { # wanted never
  local asked wants nevers package word
  read -ra asked <<< "$(tr '\n' ' ' < "$work/asked")"
  read -ra wants <<< "$1"
  read -ra nevers <<< "$2"
  for package in "${wants[@]}"; do
    [[ " ${asked[*]} " == *" $package "* ]] || problems+=("it does not install $package")
  done
  for package in "${nevers[@]}"; do
    # shellcheck disable=SC2053 # a pattern: *:i386 stands for every i386 package
    for word in "${asked[@]}"; do [[ $word != $package ]] || problems+=("it installs $word"); done
  done
}
