# shellcheck shell=bash
# Sourced by the tests that read gdb's answers.

# gdb's answer to the Nth print in FILE, "$N = (int *) 0x7fffffffe484" or
# "$N = 3000", without its type.
gdb_answer() { # n file
  sed -n "s/^\\\$$1 = \\(([a-z *]*) \\)\\{0,1\\}//p" "$2"
}
