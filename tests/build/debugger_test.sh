#!/usr/bin/env bash
# Runs the README's gdb line on a debug build, as a learner would, and checks
# what it shows against the picture: ptr holds the address of var, pptr the
# address of ptr, every route ends at the value the program prints, and the
# program runs to its end. gdb's output must be what the README shows, but
# for the addresses and the process number, so the README stays true. gdb
# runs as on a new account: no ~/.gdbinit of the runner's, C's messages, and
# sh to start the program (gdb starts it through SHELL, which may be nologin).
#
#   tests/build/debugger_test.sh SOURCE DEBUG_TREE
set -uo pipefail
source=$1 tree=$2
# shellcheck source=tests/common/test.sh
. "$(dirname "$0")/../common/test.sh"
# shellcheck source=tests/common/gdb.sh
. "$(dirname "$0")/../common/gdb.sh"
program=$(cat "$tree/Debug/program-path")

line=$(grep -m 1 '^gdb .* build/debug/indirection$' "$source/README.md") ||
  { echo "no gdb line in the README"; exit 1; }
# In a session of its own: no title for the terminal the tests run in.
(cd "$source" && HOME=$work LC_ALL=C SHELL=/bin/sh \
  setsid -w bash -c "${line%build/debug/indirection}'$program'") < /dev/null \
  > "$work/gdb.log" 2>&1 || { cat "$work/gdb.log"; exit 1; }

# The first line the program prints, up to its value: the label gdb stops on.
first=$(head -n 1 "$source/tests/lines.txt")
label=${first%%[0-9]*} value=${first#"$label"}
value() { gdb_answer "$1" "$work/gdb.log"; }
problems=()
grep -q "^[0-9]*[[:space:]]*std::cout << \"$label\"" "$work/gdb.log" || problems+=("it did not stop at the first output line")
# $1 &var, $2 ptr, $3 *ptr, $4 &ptr, $5 pptr, $6 *pptr, $7 **pptr
[ -n "$(value 1)" ] && [ "$(value 1)" = "$(value 2)" ] || problems+=("ptr is not &var")
[ "$(value 3)" = "$value" ] || problems+=("*ptr is not $value")
[ -n "$(value 4)" ] && [ "$(value 4)" = "$(value 5)" ] || problems+=("pptr is not &ptr")
[ "$(value 6)" = "$(value 2)" ] || problems+=("*pptr is not ptr")
[ "$(value 7)" = "$value" ] || problems+=("**pptr is not $value")
grep -q '^\[Inferior 1 (process [0-9]*) exited normally\]$' "$work/gdb.log" ||
  problems+=("the program did not run to its end")
# The block after "gdb prints:" in the README.
awk '/^gdb prints:$/ { after = 1 } after && /^```/ { if (inside) exit; inside = 1; next }
     inside' "$source/README.md" > "$work/shown"
anonymous() { sed -E 's/0x[0-9a-f]+/0x.../g; s/process [0-9]+/process .../' "$1"; }
diff <(anonymous "$work/shown") <(anonymous "$work/gdb.log") > "$work/differs" ||
  problems+=("the README shows other output than gdb's: $(cat "$work/differs")")
row_done "the README's walk: the arrows as the picture shows" gdb "$work/gdb.log" "${problems[@]}"
rows_done
