#!/usr/bin/env bash
# Follows a package's text word for word, as the person who unpacked it
# would. Each command it gives (an indented line starting "$ ") runs in the
# folder the text sends its reader to, and must print what the text shows
# under it: in "Checking the download", the folder that holds the download;
# elsewhere, the unpacked package's top folder. Every file it names must be
# there too: a package or a sums file beside the download, the source
# package by its real name, anything else in the unpacked folder.
#
#   tests/build/follow_text.sh TEXT TOP DOWNLOADS SOURCE_PACKAGE
set -uo pipefail
text=$1 top=$2 downloads=$3 source_package=$4

work=$(mktemp -d) || exit 1
trap 'rm -rf "${work:?}"' EXIT
problems=()

# The text as lines, with CR LF read as LF, and a heading's underline read
# as the start of its section.
mapfile -t lines < <(tr -d '\r' < "$text")
section=
folder_of() { [ "$1" = "Checking the download" ] && echo "$downloads" || echo "$top"; }

run() { # section command expected-output-file
  local folder
  folder=$(folder_of "$1")
  (cd "$folder" && env -i PATH=/usr/bin:/bin LC_ALL=C HOME="$work" setsid -w bash -c "$2") \
    < /dev/null > "$work/got" 2>&1
  if ! diff "$3" "$work/got" > "$work/diff"; then
    problems+=("in $folder, \`$2\` printed other than the text shows: $(cat "$work/diff")")
  fi
  echo "ran in the ${folder##*/} folder: $2"
}

commands=0
for ((i = 0; i < ${#lines[@]}; i++)); do
  line=${lines[i]}
  if [[ ${lines[i + 1]:-} =~ ^[-=]+$ ]] && [ -n "$line" ]; then
    section=$line
    continue
  fi
  # The files it names.
  while read -r name; do
    [ -n "$name" ] || continue
    case $name in
      *-Source.tar.gz)
        [ "$name" = "$source_package" ] || problems+=("names the source package $name, not $source_package")
        ;;
      *.zip | *.tar.gz | *.sha256)
        [ -e "$downloads/$name" ] || problems+=("names $name, which is not beside the download")
        ;;
      *) [ -e "$top/$name" ] || problems+=("names $name, which is not in the unpacked folder") ;;
    esac
  done < <(grep -oE '(bin/[A-Za-z0-9_.-]+|(README|LICENSE)(\.txt)?|[A-Za-z0-9_.+-]+\.(exe|zip|tar\.gz|sha256))' <<< "$line")
  # The commands it gives, each with the lines it shows under it.
  if [[ $line =~ ^\ {4}\$\ (.*)$ ]]; then
    command=${BASH_REMATCH[1]}
    : > "$work/expected"
    while [[ ${lines[i + 1]:-} =~ ^\ {4}([^$].*)$ ]]; do
      echo "${BASH_REMATCH[1]}" >> "$work/expected"
      i=$((i + 1))
    done
    run "$section" "$command" "$work/expected"
    commands=$((commands + 1))
  fi
done

if [ ${#problems[@]} -gt 0 ]; then
  printf 'FAILED: %s\n' "${problems[@]}"
  exit 1
fi
echo "followed ${text##*/}: $commands commands, every file it names in its place"
