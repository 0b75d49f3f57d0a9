#!/usr/bin/env bash
# Runs the black-box suite's rows that have no terminal of their own on a
# pseudo-terminal (script(1)'s) whose TERM takes a title, its report to a
# file: whatever reaches that terminal came from the program, and nothing
# may.
#
#   tests/program/quiet_suite_test.sh PROGRAM_TEST PROGRAM
set -uo pipefail
# What it starts runs in a locale every machine has: bash warns of a missing one.
export LC_ALL=C
suite=$1 program=$2

# shellcheck source=tests/common/test.sh
. "$(dirname "$0")/../common/test.sh"

# script runs the command through SHELL, which may be nologin: sh runs it.
SHELL=/bin/sh TERM=xterm-256color script -q -e -c "'$suite' --program='$program' \
  --gtest_filter='Started/Report.*:Report.*:Stdout/*' > '$work/report' 2>&1" \
  "$work/terminal" < /dev/null > /dev/null
status=$?
# What script writes around the session: its first and last lines.
sed '1d;$d' "$work/terminal" | tr -d '\r\n' > "$work/received"
problems=()
[ "$status" = 0 ] || problems+=("the suite's status was $status")
[ ! -s "$work/received" ] || problems+=("its terminal received [$(cat -v "$work/received" | head -c 600)]")
row_done "the terminal the suite ran on received nothing" report "$work/report" "${problems[@]}"
rows_done
