#!/usr/bin/env bash
# Follows a package's text word for word, as the person who unpacked it
# would. Each console line it gives (an indented line after a prompt: "$ "
# for a POSIX shell, "> " for Command Prompt, "PS> " for PowerShell) runs in
# the folder the text sends its reader to, and must print what the text
# shows under it: in "Checking the download", the folder that holds the
# download; elsewhere, the unpacked package's top folder. Command Prompt's
# and PowerShell's lines run under the emulator, through Wine's cmd and
# powershell; PowerShell's lines only with --powershell, which follows them
# alone and skips where Wine's PowerShell runs nothing, as Wine's own
# stand-in does. Every file it names, by its whole
# name, must be there too: a package or a sums file beside the download, the
# source package by its real name, anything else in the unpacked folder.
# Every heading's underline is as long as its heading.
#
#   tests/build/follow_text.sh [--powershell] TEXT TOP DOWNLOADS SOURCE_PACKAGE [EMULATOR...]
set -uo pipefail
only=
if [ "$1" = --powershell ]; then
  only=PS
  shift
fi
text=$1 top=$2 downloads=$3 source_package=$4
shift 4
emulator=("$@")

# shellcheck source=tests/common/test.sh
. "$(dirname "$0")/../common/test.sh"
problems=()

# The text as lines, with CR LF read as LF, and a heading's underline read
# as the start of its section.
mapfile -t lines < <(tr -d '\r' < "$text")
section=
folder_of() { [ "$1" = "Checking the download" ] && echo "$downloads" || echo "$top"; }

# The same environment for every line, whoever runs the test.
in_folder() { # folder command...
  local folder=$1
  shift
  (cd "$folder" && env -i PATH=/usr/bin:/bin LC_ALL=C HOME="$work" setsid -w "$@") < /dev/null 2>&1
}
# Wine's PowerShell is a stand-in that runs nothing; a real one would.
if [ -n "$only" ]; then
  [ "$(in_folder "$work" "${emulator[@]}" powershell -Command "Write-Output 'runs'")" = $'runs\r' ] || {
    echo "skipped: Wine's powershell.exe runs nothing"
    exit 77
  }
fi

run() { # section prompt command expected-output-file
  local folder how=()
  folder=$(folder_of "$1")
  if [ "$2" != '$' ] && [ ${#emulator[@]} = 0 ]; then
    problems+=("\`$3\` is for Windows, and there is no emulator to run it")
    return
  fi
  # PowerShell's lines alone with --powershell, and only then.
  if [ -n "$only" ]; then [ "$2" = 'PS>' ] || return 0; elif [ "$2" = 'PS>' ]; then return 0; fi
  case $2 in
    '$') how=(bash -c "$3") ;;
    '>') how=("${emulator[@]}" cmd /c "$3") ;;
    'PS>') how=("${emulator[@]}" powershell -NoProfile -Command "$3") ;;
  esac
  in_folder "$folder" "${how[@]}" > "$work/got"
  # A Windows console program's lines end in CR LF.
  [ "$2" = '$' ] || sed -i 's/$/\r/' "$4"
  if ! diff "$4" "$work/got" > "$work/diff"; then
    problems+=("in $folder, \`$3\` printed other than the text shows: $(cat -A "$work/diff")")
  fi
  echo "ran in the ${folder##*/} folder: $2 $3"
}

# A word that names a file, by its whole name, with the punctuation around it
# left out and Windows's \ read as /: anything that ends in a file name the
# packages hold, and anything in bin/.
around="^[\"'(]*(.*[^.,:;)\"'])[.,:;)\"']*\$"
file_name='(^|/)((README|LICENSE)(\.txt)?|[^/]+\.(exe|zip|tar\.gz|sha256))$'
named_file() { # word
  local word=${1//\\//}
  [[ $word =~ $around ]] || return 1
  word=${BASH_REMATCH[1]#./}
  [[ $word =~ $file_name || $word == bin/* ]] || return 1
  echo "$word"
}

commands=0
for ((i = 0; i < ${#lines[@]}; i++)); do
  line=${lines[i]}
  if [[ ${lines[i + 1]:-} =~ ^[-=]+$ ]] && [ -n "$line" ]; then
    section=$line
    [ ${#line} = ${#lines[i + 1]} ] ||
      problems+=("the heading \"$line\" is ${#line} long, its underline ${#lines[i + 1]}")
    i=$((i + 1))
    continue
  fi
  read -ra words <<< "$line"
  for word in "${words[@]}"; do
    name=$(named_file "$word") || continue
    case $name in
      *-Source.tar.gz)
        [ "$name" = "$source_package" ] || problems+=("names the source package $name, not $source_package")
        ;;
      *.zip | *.tar.gz | *.sha256)
        [ -e "$downloads/$name" ] || problems+=("names $name, which is not beside the download")
        ;;
      *) [ -e "$top/$name" ] || problems+=("names $name, which is not in the unpacked folder") ;;
    esac
  done
  # The console lines it gives, each with the lines it shows under it.
  if [[ $line =~ ^\ {4}(\$|>|PS>)\ (.*)$ ]]; then
    prompt=${BASH_REMATCH[1]} command=${BASH_REMATCH[2]}
    : > "$work/expected"
    while [[ ${lines[i + 1]:-} =~ ^\ {4}(.+)$ ]] && ! [[ ${lines[i + 1]} =~ ^\ {4}(\$|>|PS>)\  ]]; do
      echo "${lines[i + 1]#    }" >> "$work/expected"
      i=$((i + 1))
    done
    run "$section" "$prompt" "$command" "$work/expected"
    commands=$((commands + 1))
  fi
done

row_done "followed ${text##*/}: $commands console lines, every file it names in its place" \
  - /dev/null "${problems[@]}"
rows_done
