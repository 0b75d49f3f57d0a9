#!/usr/bin/env bash
# The README's drawing command, found where a learner reads it (the native
# one on its first screen) and run as a learner would: on a debug build by
# this tree's compiler, and on copies of main.cpp built with a wrong pairing
# (ptr at a copy of var or at another int, pptr at another pointer) or
# another exit status. Every address, value and size in the picture must be
# what gdb answers when asked on its own about the same program, in the
# same environment; an arrow joins exactly where its pointer holds the next
# box's address, and a miss is said in words; every line fits an 80-column
# terminal; the program then runs to its end, and the command ends with its
# status. Named no program, the command builds the debug preset. The
# README's sample and picture must be the drawing but for its addresses and
# sizes. Where gdb is missing and cannot be installed, the command names it
# and stops. Each run in a session of its own: no title for the runner's
# terminal.
#
# With --windows, the same for the README's drawing of the Windows exe,
# built by MinGW-w64 (CXX) and drawn under Wine: there every box is 4 bytes,
# each line ends in CR LF, a pipe whose reader has gone fails the exe's
# write (status 1, and its reason said), a terminal keeps its title, and
# nothing of Wine's (a process of the prefix, its server's folder in /tmp)
# outlives a run.
#
# DEBUG_TREE is the debug preset's tree (windows-x86-debug's with --windows),
# built; CXX the compiler that built it.
#
#   tests/build/draw_test.sh [--windows GDBSERVER_EXE] SOURCE CXX DEBUG_TREE
set -uo pipefail
windows=
if [ "$1" = --windows ]; then
  windows=$2
  shift 2
fi
source=$1 cxx=$2 tree=$3
# shellcheck source=tests/common/test.sh
. "$(dirname "$0")/../common/test.sh"
# shellcheck source=tests/common/gdb.sh
. "$(dirname "$0")/../common/gdb.sh"
# Whatever a failing command left of Wine goes with the test, too.
# shellcheck disable=SC2317 # run as the test ends
leave() {
  [ ! -d "${prefix:-}" ] || env -u TMPDIR WINEPREFIX="$prefix" bash "$source/scripts/stop-wine" wineserver
}

# What differs between the two: the debugger, the preset, the packages the
# command needs, and how the exe is built by hand, its lines end and the
# debugger's stop is named.
if [ -n "$windows" ]; then
  gdb_name=i686-w64-mingw32-gdb preset=windows-x86-debug argument=' windows' eol=$'\r' shown_by='$'
  stopped='the exe, in Wine,' needed=(gdb-mingw-w64 wine)
  there=(gdb-mingw-w64-target wine32:i386 g++-mingw-w64-i686 cmake make)
  by_hand=(-static) others=() exe=.exe
else
  # Two runs of one program meet the same addresses only where gdb can turn
  # address randomisation off.
  if ! setarch "$(uname -m)" -R true 2> /dev/null; then
    echo "skipped: this machine refuses to run a program without address randomisation"
    exit 77
  fi
  # (Its first screen: the README's first 60 lines.)
  gdb_name=gdb preset=debug argument='' eol='' shown_by=60
  stopped='the program' needed=(gdb) there=(g++ cmake make)
  by_hand=() others=("$source/src/console_title.cpp" "$source/src/title_rule.cpp") exe=
fi
gdb=$(command -v "$gdb_name") || { echo "no $gdb_name"; exit 1; }
where="the README"
[ "$shown_by" = '$' ] || where="the README's first $shown_by lines"
command=$(sed -n "1,${shown_by}p" "$source/README.md" | grep -m 1 -x "bash scripts/draw$argument") ||
  { echo "no drawing command 'bash scripts/draw$argument' in $where"; exit 1; }

# Under Wine, each drawing runs in the prefix that the command keeps beside
# the program; every program here is in one folder of the test's, to share one.
programs=$work/programs
mkdir "$programs"
built=$(cat "$tree/Debug/program-path")
as_written=$programs/${built##*/}
cp "$built" "$as_written"

# The same main.cpp with a wrong pairing, edited above the first output line
# (another int holds 3001, so that every route but one reaches 3000), or
# with another exit status.
compiling=()
wrong() { # name sed-script
  mkdir -p "$work/$1"
  sed "$2" "$source/src/main.cpp" > "$work/$1/main.cpp"
  ! cmp -s "$source/src/main.cpp" "$work/$1/main.cpp" || { echo "$1: nothing to change in main.cpp"; exit 1; }
  "$cxx" -std=c++17 -g -O0 "${by_hand[@]}" -I "$source/src" -o "$programs/$1$exe" \
    "$work/$1/main.cpp" "${others[@]}" &
  compiling+=($!)
}
wrong ptr-at-a-copy 's/^\( *\)int \*ptr = &var;/\1int copy = var;\n\1int *ptr = \&copy;/'
wrong ptr-at-another 's/^\( *\)int \*ptr = &var;/\1int other = 3001;\n\1int *ptr = \&other;/'
wrong pptr-at-another 's/^\( *\)int \*\*pptr = &ptr;/\1int other = 3001;\n\1int *to_other = \&other;\n\1int **pptr = \&to_other;/'
wrong ends-with-3 's/return 0;/return 3;/'
compiled=yes
for pid in "${compiling[@]}"; do wait "$pid" || compiled=no; done
[ "$compiled" = yes ] || exit 1

# Runs the README's command on PROGRAM with a gdb of the test's in front,
# which, before the command's gdb runs the program, asks its own questions
# of the same program, in the same folder and environment, so at the same
# addresses. Under Wine it starts a gdbserver.exe of its own for that, in
# the Wine the command has set up.
questions=('&pptr' pptr 'sizeof pptr' '&ptr' ptr 'sizeof ptr' '&var' var 'sizeof var'
           '*pptr' '**pptr' '*ptr')
draw() { # program source
  local ask=() question
  line=$(grep -n -m 1 '^ *std::cout <<' "$2" | cut -d: -f1)
  for question in "${questions[@]}"; do ask+=(-ex "'print $question'"); done
  rm -rf "${work:?}/bin" "$work/tmp" && mkdir -p "$work/bin" "$work/tmp"
  if [ -n "$windows" ]; then
    cat > "$work/bin/$gdb_name" << STANDIN
#!/bin/sh
for program; do :; done
case " \$* " in
  *" target remote "*)
    : > '$work/asked-server'
    wine '$windows' --once 127.0.0.1:0 "\$program" < /dev/null > /dev/null 2> '$work/asked-server' &
    port=\$(bash '$source/scripts/draw' --port '$work/asked-server')
    '$gdb' -batch -nx -ex "target remote 127.0.0.1:\$port" -ex 'break main.cpp:$line' -ex continue \
      ${ask[*]} -ex kill "\$program" > '$work/asked' 2>&1
    wait ;;
esac
exec '$gdb' "\$@"
STANDIN
  else
    cat > "$work/bin/$gdb_name" << STANDIN
#!/bin/sh
for program; do :; done
case " \$* " in
  *" run "*) '$gdb' -batch -nx -ex 'break main.cpp:$line' -ex run ${ask[*]} -ex kill "\$program" \
               > '$work/asked' 2>&1 ;;
esac
exec '$gdb' "\$@"
STANDIN
  fi
  chmod +x "$work/bin/$gdb_name"
  (cd "$source" && env -i PATH="$work/bin:/usr/bin:/bin" HOME="$work" LC_ALL=C TERM=dumb \
     TMPDIR="$work/tmp" setsid -w bash -c "$command '$1'") < /dev/null > "$work/out" 2> "$work/err"
  status=$?
}

# The lines of FILE wider than an 80-column terminal, with their widths.
wide() { awk 'length > 80 { print length " columns: " $0 }' "$1"; }

# gdb's answer to its Nth question: "$N = (int *) 0x7fffffffe484" or "$N = 3000".
asked() { gdb_answer "$1" "$work/asked"; }

same() { # what shown gdb's-answer
  [ -n "$3" ] && [ "$2" = "$3" ] || problems+=("$1 shows '$2' where gdb says '$3'")
}

# An arrow is drawn, and said, as the row says, and the row as gdb says.
arrow_is() { # from to drawn joins-or-misses holds address
  local gdb_says=misses
  [ "$5" != "$6" ] || gdb_says=joins
  [ "$4" = "$gdb_says" ] || problems+=("gdb says the arrow from $1 $gdb_says, where the row says $4")
  case $4:$3 in
    "joins: ---> ") ;;
    "misses: -/-> ")
      grep -qx "$1 does not point at $2 (-/->):" "$work/out" &&
        grep -qx "  $1 holds $5, but $2 is at $6." "$work/out" ||
        problems+=("the arrow from $1 misses, but no words say so")
      ;;
    *) problems+=("the arrow from $1 $4, but is drawn '$3'") ;;
  esac
}

# The labels of the program's three lines (var's, *ptr's, **pptr's), and
# the value they print.
mapfile -t labels < <(sed 's/[0-9]*$//' "$source/tests/lines.txt")
value=$(head -n 1 "$source/tests/lines.txt")
value=${value#"${labels[0]}"}

# Under Wine: the prefix the command keeps beside the programs, made by the
# first run, which says so; and after every run no process of that prefix,
# nor its server's folder in the temporary folder.
prefix=$programs/wine-prefix
wine_kept() { # command...
  local made=no named folders
  [ -f "$prefix/system.reg" ] || made=yes
  "$@"
  [ -n "$windows" ] || return 0
  if [ "$made" = yes ]; then
    grep -qx "Making a Wine prefix for it in $prefix" "$work/out" ||
      problems+=("it did not say it makes the Wine prefix, in $prefix")
  fi
  [ -f "$prefix/system.reg" ] || problems+=("no Wine prefix in $prefix")
  named=$(WINEPREFIX=$prefix bash "$source/scripts/stop-wine" --name)
  folders=$(ls -d /tmp/wine-*/"$named" 2> /dev/null)
  [ -z "$folders" ] || problems+=("Wine's server left $folders")
  ! grep -qslz "^WINEPREFIX=$prefix\$" /proc/[0-9]*/environ ||
    problems+=("a process of the Wine prefix is left: $(grep -slz "^WINEPREFIX=$prefix\$" /proc/[0-9]*/environ)")
}

check() { # name program source left-arrow right-arrow status
  local problems=() i gdb_says=() below=() at=() sizes=() box0 box1 box2 arrow0 arrow1
  wine_kept draw "$2" "$3"
  for i in "${!questions[@]}"; do gdb_says[i]=$(asked $((i + 1))); done
  [ "$status" = "$6" ] || problems+=("exit status $status, not the program's $6")
  if [ -n "$windows" ] && [ "$6" != 0 ]; then
    # The exe's standard error goes with gdbserver.exe's words, shown then.
    head -n 1 "$work/err" | grep -qw "status $6" ||
      problems+=("standard error does not begin with the exe's status: $(cat "$work/err")")
  else
    [ ! -s "$work/err" ] || problems+=("standard error: $(cat "$work/err")")
  fi
  grep -qx "gdb stopped $stopped at main.cpp:$line, its first output line, and shows:" \
    "$work/out" || problems+=("it does not say it stopped $stopped at line $line")
  local wider
  wider=$(sed -n '/^gdb stopped /,$p' "$work/out" | wide /dev/stdin)
  [ -z "$wider" ] || problems+=("the drawing is wider than 80 columns:" "$wider")
  # The row of boxes, and the two lines under the boxes.
  IFS='|' read -r _ box0 arrow0 box1 arrow1 box2 _ < <(grep -m 1 '^ |' "$work/out")
  mapfile -t below < <(awk '/^ \+/ { n++; next } n == 2' "$work/out")
  read -ra at <<< "${below[0]:-}"
  read -ra sizes <<< "${below[1]:-}"
  same "pptr's box" "${box0// /}" "${gdb_says[1]}"
  same "ptr's box" "${box1// /}" "${gdb_says[4]}"
  same "var's box" "${box2// /}" "${gdb_says[7]}"
  same "under pptr's box" "${at[0]:-}" "${gdb_says[0]}"
  same "under ptr's box" "${at[1]:-}" "${gdb_says[3]}"
  same "under var's box" "${at[2]:-}" "${gdb_says[6]}"
  same "under pptr's box" "${sizes[0]:-} ${sizes[1]:-}" "${gdb_says[2]} bytes"
  same "under ptr's box" "${sizes[2]:-} ${sizes[3]:-}" "${gdb_says[5]} bytes"
  same "under var's box" "${sizes[4]:-} ${sizes[5]:-}" "${gdb_says[8]} bytes"
  [ -z "$windows" ] || [ "${sizes[*]}" = "4 bytes 4 bytes 4 bytes" ] ||
    problems+=("the exe's boxes are not 4 bytes each, but ${sizes[*]}")
  same "the routes" "$(grep -m 1 '^  var: ' "$work/out")" \
    "  var: ${gdb_says[7]}   *ptr: ${gdb_says[11]}   *pptr: ${gdb_says[9]}   **pptr: ${gdb_says[10]}"
  arrow_is pptr ptr "${arrow0:-}" "$4" "${gdb_says[1]}" "${gdb_says[3]}"
  arrow_is ptr var "${arrow1:-}" "$5" "${gdb_says[4]}" "${gdb_says[6]}"
  local said misses
  said=$(grep -c 'does not point at' "$work/out") misses=$(grep -o misses <<< "$4 $5" | wc -l)
  [ "$said" = "$misses" ] || problems+=("it says $said arrows miss, where $misses do")
  printf "%s$eol\n" "${labels[0]}${gdb_says[7]}" "${labels[1]}${gdb_says[11]}" \
    "${labels[2]}${gdb_says[10]}" > "$work/lines"
  diff "$work/lines" <(tail -n 3 "$work/out") > /dev/null ||
    problems+=("the program's three lines do not end the output")
  row_done "$1" drawn "$work/out" "${problems[@]}"
}

# (Under Wine the first run makes the prefix: not the one the README's sample is taken from.)
#     what is drawn             the program                     its source                        pptr's ptr's  status
check "ptr at a copy of var"    "$programs/ptr-at-a-copy$exe"   "$work/ptr-at-a-copy/main.cpp"    joins  misses 0
check "the program as written"  "$as_written"                   "$source/src/main.cpp"            joins  joins  0
cp "$work/out" "$work/as-written"
check "ptr at another int"      "$programs/ptr-at-another$exe"  "$work/ptr-at-another/main.cpp"   joins  misses 0
check "pptr at another pointer" "$programs/pptr-at-another$exe" "$work/pptr-at-another/main.cpp"  misses joins  0
check "a program ending with 3" "$programs/ends-with-3$exe"     "$work/ends-with-3/main.cpp"      joins  joins  3

# A reader that has gone before the first line: the program ends by SIGPIPE,
# as it would in any pipeline, and the command's status says so as a shell
# would (128 + 13). On Windows the write fails instead: status 1, and the
# exe's reason on standard error.
gone() {
  exec 3> >(exec true)
  wait $!
  (cd "$source" && env -i PATH=/usr/bin:/bin HOME="$work" LC_ALL=C TERM=dumb TMPDIR="$work/tmp" \
     setsid -w bash -c "$command '$as_written'") < /dev/null >&3 2> "$work/err"
  status=$?
  exec 3>&-
}
problems=()
wine_kept gone
if [ -n "$windows" ]; then
  [ "$status" = 1 ] || problems+=("exit status $status, not 1")
  grep -q "^indirection: cannot write to standard output: " "$work/err" ||
    problems+=("the exe's reason is not on standard error")
else
  [ "$status" = 141 ] || problems+=("exit status $status, not 141")
fi
row_done "a reader that has gone" stderr "$work/err" "${problems[@]}"

# In a terminal that takes a title (script(1)'s, as xterm), the exe's title
# never reaches it, since Wine's console would never put the old one back.
if [ -n "$windows" ]; then
  problems=()
  terminal() {
    (cd "$source" && env -i PATH=/usr/bin:/bin HOME="$work" LC_ALL=C TERM=xterm TMPDIR="$work/tmp" \
       setsid -w script -qec "$command '$as_written'" "$work/terminal") < /dev/null > /dev/null 2>&1
    status=$?
  }
  wine_kept terminal
  [ "$status" = 0 ] || problems+=("exit status $status")
  grep -qF "$(tail -n 1 "$source/tests/lines.txt")" "$work/terminal" || problems+=("the exe's lines did not reach it")
  ! grep -q $'\e]' "$work/terminal" || problems+=("it got a title: $(grep -a $'\e]' "$work/terminal" | od -c)")
  row_done "in a terminal: its title kept" terminal "$work/terminal" "${problems[@]}"
fi

# The README's sample, the first block after its command, is a real drawing
# but for the addresses and sizes, which differ from machine to machine (the
# exe's lines end in CR LF, the README's in LF); the README's picture, which
# has words in the boxes, is laid out as the native drawing is. Both fit 80
# columns, as the drawing does.
awk -v command="$command" '$0 == command { after = 1 } after && /^```/ { n++; next } n == 2' \
  "$source/README.md" > "$work/sample"
awk '/^```/ { n++; next } n == 1' "$source/README.md" > "$work/picture"
anonymous() { sed -E ':a; s/(0x#*)[0-9a-f]/\1#/; ta; s/[0-9] bytes/# bytes/g' "$1"; }
boxes() { awk -F'|' -v OFS='|' '/^ \|/ { for (i = 2; i <= NF; i += 2) gsub(/./, "#", $i) } 1' "$1"; }
problems=()
for shown in sample picture; do
  wider=$(wide "$work/$shown")
  [ -z "$wider" ] || problems+=("the README's $shown is wider than 80 columns:" "$wider")
done
diff <(anonymous "$work/sample") <(anonymous "$work/as-written" | tr -d '\r') > "$work/differs" ||
  problems+=("the README's sample is not what the command draws:" "$(cat "$work/differs")")
if [ -z "$windows" ]; then
  diff <(boxes "$work/picture") <(grep -A 4 '^ *pptr  *ptr  *var$' "$work/as-written" | boxes /dev/stdin) \
    > "$work/differs" ||
    problems+=("the README's picture is laid out otherwise than the drawing:" "$(cat "$work/differs")")
fi
row_done "the README's sample and picture" drawn "$work/as-written" "${problems[@]}"

# With no program named, the README's command builds the debug preset and
# draws what it built: here a stand-in cmake "builds" the test's debug build,
# and dpkg knows every package it asks for.
mkdir -p "$work/checkout/src" "$work/stand-ins"
cp -R "$source/scripts" "$work/checkout/scripts"
cp "$source/src/main.cpp" "$work/checkout/src/main.cpp"
cat > "$work/stand-ins/cmake" << STANDIN
#!/bin/sh
echo "cmake \$*" >> '$work/calls'
mkdir -p build/$preset/Debug && echo '$as_written' > build/$preset/Debug/program-path
STANDIN
cat > "$work/stand-ins/dpkg-query" << 'STANDIN'
#!/bin/sh
printf installed
STANDIN
chmod +x "$work/stand-ins/"*
: > "$work/calls"
unnamed() {
  (cd "$work/checkout" && env -i PATH="$work/stand-ins:/usr/bin:/bin" HOME="$work" LC_ALL=C TERM=dumb \
     TMPDIR="$work/tmp" setsid -w bash -c "$command") < /dev/null > "$work/out" 2> "$work/err"
  status=$?
}
problems=()
wine_kept unnamed
[ "$status" = 0 ] || problems+=("exit status $status")
[ "$(cat "$work/calls")" = "cmake --workflow --preset $preset" ] ||
  problems+=("it built with: $(cat "$work/calls")")
grep -q "^ | 0x[0-9a-f]* | ---> | 0x[0-9a-f]* | ---> | *$value *|\$" "$work/out" ||
  problems+=("it did not draw the build")
row_done "no program named: the debug preset's build" drawn "$work/out" "${problems[@]}"

# No gdb (under Wine, no Wine nor MinGW's gdb), and no root or sudo to
# install them with: one line that names them, and nothing run. dpkg knows
# every other package the command may ask for.
mkdir -p "$work/tree" "$work/bare"
cp -R "$source/scripts" "$work/tree/scripts"
cat > "$work/bare/dpkg-query" << STANDIN
#!/bin/sh
case " ${needed[*]} " in *" \$3 "*) ;; *) printf installed ;; esac
STANDIN
printf '#!/bin/sh\necho 1000\n' > "$work/bare/id"
for tool in "$gdb_name" cmake apt-get wine; do
  printf '#!/bin/sh\necho "%s $*" >> %s/calls\n' "$tool" "$work" > "$work/bare/$tool"
done
# (The links after: chmod would follow them to the system's own tools.)
chmod +x "$work/bare/"*
for tool in bash dirname realpath cat; do ln -s "$(command -v "$tool")" "$work/bare/$tool"; done
no_gdb() { # name argument...
  local name=$1 problems=()
  shift
  : > "$work/calls"
  (cd "$work" && setsid -w env -i PATH="$work/bare" TMPDIR="$work/tmp" bash tree/scripts/draw "$@") \
    < /dev/null > "$work/out" 2> "$work/err"
  status=$?
  [ "$status" = 1 ] || problems+=("exit status $status, not 1")
  local named package
  named=" $(tr -s ' .:' '   ' < "$work/err") "
  [ "$(wc -l < "$work/err")" = 1 ] || problems+=("standard error is not one line")
  for package in "${needed[@]}"; do
    [[ $named == *" $package "* ]] || problems+=("it does not name $package")
  done
  for package in "${there[@]}"; do
    [[ $named != *" ${package%:*} "* ]] || problems+=("it names $package, which is there")
  done
  [ ! -s "$work/out" ] || problems+=("standard output: $(cat "$work/out")")
  [ ! -s "$work/calls" ] || problems+=("it ran $(cat "$work/calls")")
  row_done "$name" stderr "$work/err" "${problems[@]}"
}
lacking=${needed[*]}
lacking=${lacking// / nor }
no_gdb "no $lacking, no root, a program given" ${windows:+windows} "$programs/ptr-at-a-copy$exe"
no_gdb "no $lacking, no root, to build" ${windows:+windows}
rows_done
