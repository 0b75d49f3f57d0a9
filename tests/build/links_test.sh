#!/usr/bin/env bash
# Every link between the project's texts (the README, CONTRIBUTING, docs/)
# reaches a file that is there and, where it names a heading (#...), a
# heading of that file, by the anchor GitHub makes of it: lower case,
# blanks as hyphens, other punctuation left out. Texts move between these
# files; a link left behind would send its reader nowhere.
#
#   tests/build/links_test.sh SOURCE
set -uo pipefail
source=$1
# shellcheck source=tests/common/test.sh
. "$(dirname "$0")/../common/test.sh"
cd "$source" || exit 1

# Outside fenced blocks: each link's target, or each heading's anchor.
links() { # file
  awk '/^```/ { fenced = !fenced; next }
       !fenced { while (match($0, /\]\([^) ]+\)/)) {
                   print substr($0, RSTART + 2, RLENGTH - 3); $0 = substr($0, RSTART + RLENGTH) } }' "$1"
}
anchors() { # file
  awk '/^```/ { fenced = !fenced; next }
       !fenced && /^#+ / { sub(/^#+ /, ""); $0 = tolower($0); gsub(/[^a-z0-9 _-]/, ""); gsub(/ /, "-")
                           print }' "$1"
}

mapfile -d '' texts < <(bash scripts/sources '*.md')
[ ${#texts[@]} -gt 0 ] || { echo "no texts in $source"; exit 1; }
problems=() checked=0
for text in "${texts[@]}"; do
  while read -r link; do
    case $link in http://* | https://* | mailto:*) continue ;; esac
    file=${link%%#*} anchor=
    [ "$file" = "$link" ] || anchor=${link#*#}
    if [ -z "$file" ]; then
      target=$text
    else
      target=$(realpath -m --relative-to=. "$(dirname "$text")/$file")
    fi
    checked=$((checked + 1))
    if [ ! -e "$target" ]; then
      problems+=("$text links to $link: there is no $target")
    elif [ -n "$anchor" ] && ! anchors "$target" | grep -qxF -- "$anchor"; then
      problems+=("$text links to $link: $target has no heading #$anchor")
    fi
  done < <(links "$text")
done
row_done "$checked links in ${#texts[@]} texts, each to a file and heading that are there" \
  - /dev/null "${problems[@]}"
rows_done
