#!/usr/bin/env bash
# Installs from a tree that was configured with the default preset and never
# built, as a CMake user may: the install target must build the program
# first, then install it; `cmake --install` must install the same again.
# Either way every file CONTRIBUTING promises is in its place, as the
# project has it, with the modes a package would give it, and nothing else
# is; the program runs from there.
#
#   tests/build/install_test.sh SOURCE GENERATOR CXX
set -uo pipefail
source=$1 generator=$2 cxx=$3

# shellcheck source=tests/common/test.sh
. "$(dirname "$0")/../common/test.sh"
quiet "$work/log" cmake -S "$source" -B "$work/build" --preset default -G "$generator" \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_INSTALL_PREFIX=/usr

# Under the prefix: the program, and this project's README, with the texts
# it links to, among the docs.
promised="bin/indirection 0755, share/doc/indirection/LICENSE 0644, \
share/doc/indirection/README.md 0644, share/doc/indirection/docs/output.md 0644, \
share/doc/indirection/docs/title.md 0644"
check() { # name command...
  local name=$1 staged=$work/$1 problems=()
  shift
  DESTDIR=$staged "$@" > "$work/log" 2>&1 || problems+=("the install failed")
  local installed
  installed=$(cd "$staged/usr" 2> /dev/null && find . ! -type d -printf '%P 0%m\n' | LC_ALL=C sort |
    sed ':a; N; s/\n/, /; ba')
  [ "$installed" = "$promised" ] ||
    problems+=("installed under /usr: ${installed:-nothing}" "promised:           $promised")
  for text in LICENSE README.md docs/output.md docs/title.md; do
    [ ! -f "$staged/usr/share/doc/indirection/$text" ] ||
      cmp -s "$source/$text" "$staged/usr/share/doc/indirection/$text" || problems+=("$text is not the project's")
  done
  # In a session of its own: no title for the terminal the tests run in.
  setsid -w "$staged/usr/bin/indirection" < /dev/null 2>&1 | diff - "$source/tests/lines.txt" > "$work/diff" ||
    problems+=("the installed program printed other lines: $(cat "$work/diff")")
  row_done "$name" install "$work/log" "${problems[@]}"
}

#     how it is installed
check "install-target"  cmake --build "$work/build" --config Release --target install
check "cmake-install"   cmake --install "$work/build" --config Release
rows_done
