#!/usr/bin/env bash
# The suite's terminals (tests/terminals/terminals.txt) are the ones
# docs/title.md marks tested: each keeps a title stack there as its row
# says, is tested "both ways" there where it has two rows, and "where
# installed" where its row needs a package some releases lack. The docs
# name a terminal by the words before its version, which the suite writes
# in lower case, joined by dashes (GNU screen 4.9: gnu-screen); a row named
# after one and a dash is a second way of running it (tmux-256color is
# tmux's).
#
#   tests/build/terminals_test.sh SOURCE
set -uo pipefail
cd "$1" || exit 1

awk '
  function trim(text) { gsub(/^ +| +$/, "", text); return text }
  FNR == 1 { file++ }
  file == 1 && !/^#/ && NF { stack[$1] = $2; optional[$1] = $4 ~ /[?]/; rows[++suite] = $1 }
  # The docs table: from its header, found by its columns, to its last row.
  file == 2 && /^\| Terminal \|/ {
    for (i = 2; i < split($0, cells, "|"); i++) {
      if (trim(cells[i]) == "Keeps a title stack") stack_at = i
      if (trim(cells[i]) == "Suite") suite_at = i
    }
    table = 1
    next
  }
  file == 2 && table && !/^\|/ { table = 0 }
  file == 2 && table && !/^\|---/ {
    split($0, cells, "|")
    words = ""
    for (i = 1; i <= split(trim(cells[2]), word, " "); i++) {
      if (word[i] ~ /^[0-9(]/) break
      words = words (words == "" ? "" : " ") word[i]
    }
    name = tolower(words)
    gsub(/ /, "-", name)
    called[name] = words
    docs_stack[name] = trim(cells[stack_at])
    mark[name] = trim(cells[suite_at])
    if (mark[name] ~ /\*tested\*/) tested[++marked] = name
  }
  END {
    if (!suite) { print "no terminals in " ARGV[1]; exit 1 }
    if (!marked || !stack_at || !suite_at) { print "no table of terminals in " ARGV[2]; exit 1 }
    for (r = 1; r <= suite; r++) {
      row = rows[r]
      # Its terminal in the docs: its own name, or the longest before a dash.
      of = row in called ? row : ""
      for (name in called)
        if (!of && index(row, name "-") == 1 && length(name) > length(of)) of = name
      if (of == "") {
        print row ": in the suite, but " ARGV[2] " has no row for it"
        failed = 1
        continue
      }
      ways[of]++
      if (optional[row] != (mark[of] ~ /where installed/)) {
        print row ": " ARGV[2] " marks " called[of] " [" mark[of] "], but its row needs " \
          (optional[row] ? "a package some releases lack" : "no package some releases lack")
        failed = 1
      }
      if (mark[of] !~ /\*tested\*/) {
        print row ": in the suite, but " ARGV[2] " marks " called[of] " [" mark[of] "], not *tested*"
        failed = 1
      }
      if (docs_stack[of] != stack[row]) {
        print row ": keeps a title stack: " stack[row] " in the suite, " docs_stack[of] " in " ARGV[2]
        failed = 1
      }
    }
    for (t = 1; t <= marked; t++) {
      name = tested[t]
      if (!(name in ways)) {
        print called[name] ": " ARGV[2] " marks it tested, but the suite has no row " name
        failed = 1
      } else if (ways[name] != (mark[name] ~ /both ways/ ? 2 : 1)) {
        print called[name] ": " ARGV[2] " marks it [" mark[name] "], but the suite runs it " \
          ways[name] " way" (ways[name] == 1 ? "" : "s")
        failed = 1
      }
    }
    if (failed) exit 1
    print suite " terminals in the suite, the ones " ARGV[2] " marks tested, with the same title stacks"
  }
' tests/terminals/terminals.txt docs/title.md
