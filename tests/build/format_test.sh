#!/usr/bin/env bash
# The format fix that CONTRIBUTING gives, where a contributor may run it: in
# the tree unpacked from the source package, where there is no git, it must
# mend a file put out of format, after which the check passes; in a tree
# with no sources, both must fail, saying so.
#
#   tests/build/format_test.sh SOURCE_CONFIG
set -uo pipefail
source_config=$1

# shellcheck source=tests/common/test.sh
. "$(dirname "$0")/../common/test.sh"
problems=()
quiet "$work/log" cpack --config "$source_config" -B "$work/packed"
tar -C "$work" -xzf "$(find "$work/packed" -maxdepth 1 -name '*.tar.gz')"
tree=$(find "$work" -mindepth 1 -maxdepth 1 -name '*-Source')
cp "$tree/src/main.cpp" "$work/main.cpp"
sed -i 's/^    int var = 3000;$/int   var=3000 ;/' "$tree/src/main.cpp"

(cd "$tree" && bash scripts/format --check) > "$work/log" 2>&1 &&
  problems+=("the check passed a file out of format")
(cd "$tree" && bash scripts/format) > "$work/log" 2>&1 || problems+=("the fix failed: $(cat "$work/log")")
cmp -s "$tree/src/main.cpp" "$work/main.cpp" || problems+=("the fix did not mend src/main.cpp")
(cd "$tree" && bash scripts/format --check) > "$work/log" 2>&1 ||
  problems+=("the check failed after the fix: $(cat "$work/log")")

mkdir -p "$work/empty"
cp -R "$tree/scripts" "$work/empty/scripts"
for how in "" --check; do
  # shellcheck disable=SC2086 # no word at all for the fix
  (cd "$work/empty" && bash scripts/format $how) > "$work/log" 2>&1 &&
    problems+=("\`scripts/format $how\` passed with no files")
  grep -q "no files" "$work/log" || problems+=("\`scripts/format $how\` did not say it found no files")
done

row_done "mended in the unpacked source package, and refused where there are no files" \
  format "$work/log" "${problems[@]}"
rows_done
