#!/usr/bin/env bash
# Packs the program with stand-ins for strip: one that fails, one that
# succeeds without stripping anything, and one that cuts the program short.
# Where GNU strip is there it must step in and the package hold a stripped
# program; where it is not (or fails too), packing must fail, saying so, and
# leave no package. So must it where readelf cannot read the program: a
# program cut short, or a readelf that is killed, is no stripped one.
#
#   tests/build/strip_test.sh SOURCE GENERATOR CXX GNU_STRIP READELF
set -uo pipefail
source=$1 generator=$2 cxx=$3 gnu_strip=$4 readelf=$5

# shellcheck source=tests/common/test.sh
. "$(dirname "$0")/../common/test.sh"
printf '#!/bin/sh\necho "strip: cannot handle this file" >&2\nexit 1\n' > "$work/failing-strip"
printf '#!/bin/sh\nexit 0\n' > "$work/idle-strip"
# shellcheck disable=SC2016 # the stand-ins' own variables
{ printf '#!/bin/sh\ntruncate -s 64 "$1"\n' > "$work/cutting-strip" # ELF's header alone
  printf '#!/bin/sh\nkill -KILL $$\n' > "$work/killed-readelf"; }
chmod +x "$work/failing-strip" "$work/idle-strip" "$work/cutting-strip" "$work/killed-readelf"

tree=$work/build
quiet "$work/build.log" cmake -S "$source" -B "$tree" -G "$generator" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_COMPILER="$cxx" -DBUILD_TESTING=OFF
quiet "$work/build.log" cmake --build "$tree" --config Release

check() { # name strip gnu-strip readelf outcome(stripped|refused) message
  cmake -DCMAKE_STRIP="$2" -DINDIRECTION_GNU_STRIP="$3" -DCMAKE_READELF="$4" "$tree" \
    > "$work/configure.log" 2>&1
  rm -rf "$work/packages"
  cpack --config "$tree/CPackConfig.cmake" -C Release -B "$work/packages" > "$work/pack.log" 2>&1
  status=$?
  package=$(find "$work/packages" -maxdepth 1 -name '*.tar.gz' 2> /dev/null)
  problems=()
  if [ "$5" = stripped ]; then
    [ "$status" = 0 ] || problems+=("cpack exited $status")
    if [ -n "$package" ]; then
      rm -rf "$work/unpacked" && mkdir "$work/unpacked" && tar -C "$work/unpacked" -xzf "$package"
      program=$(find "$work/unpacked" -path '*/bin/indirection')
      if sections=$("$readelf" --section-headers --wide "$program" 2>&1); then
        symtab=' SYMTAB +[0-9a-f]+ ' # the section that is the symbol table
        [[ ! $sections =~ $symtab ]] || problems+=("the packaged program still has its symbol table")
      else
        problems+=("$readelf cannot read the packaged program: $sections")
      fi
    else
      problems+=("no package")
    fi
  else
    [ "$status" != 0 ] || problems+=("cpack succeeded")
    [ -z "$package" ] || problems+=("left a package: $package")
  fi
  grep -q -- "$6" "$work/pack.log" || problems+=("cpack did not say: $6")
  row_done "$1" cpack "$work/pack.log" "${problems[@]}"
}

failing=$work/failing-strip idle=$work/idle-strip cutting=$work/cutting-strip
killed=$work/killed-readelf
#     what happens                               strip      GNU strip    readelf    outcome  cpack says
check "strip fails, GNU strip steps in"          "$failing" "$gnu_strip" "$readelf" stripped "stripping it with $gnu_strip"
check "strip strips nothing, GNU strip steps in" "$idle"    "$gnu_strip" "$readelf" stripped "stripping it with $gnu_strip"
check "strip fails, no GNU strip: refused"       "$failing" ""           "$readelf" refused  "still has its symbol table"
check "strip fails, GNU strip too: refused"      "$failing" "$failing"   "$readelf" refused  "still has its symbol table"
# readelf exits 0 on a program cut short, saying only what it cannot read.
check "strip cuts the program short: refused"    "$cutting" "$gnu_strip" "$readelf" refused  "$readelf cannot read"
check "readelf is killed: refused"               "$failing" ""           "$killed"  refused  "$killed cannot read"

rows_done
