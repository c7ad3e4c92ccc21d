#!/usr/bin/env bash
# Keeps the commands and paths that the manual prints working from the project root, as printed.
# In each document given (README.md, doc/*.md, CONTRIBUTING.md):
# - a fenced block whose first line starts with "$ " is commands with their output: each command
#   runs from the project root, and what it prints (standard output and error) must be the lines
#   below it; after a line "<!-- command only -->" (the output is that of an edited world) it must
#   merely run, ending with status 0 or 1;
# - in a ```sh block, a command of a program that scripts/play builds runs and must succeed, and
#   any other command's program must exist (a script of the project, or a program on the path);
# - an inline path of the project (`scripts/setup`, `fuzz/corpus/NAME`: up to a placeholder in
#   capitals) must exist, and one below a build directory must be in the directory that a script
#   builds into, and, below the one scripts/play builds into, must be what the build made;
# - a link to a file must find it, and its #anchor a heading there.
# Programs run in a copy of the project root whose build directory of scripts/play is BUILD, so
# that the printed paths find this build's programs; the example world is copied, not linked, so
# nothing a command writes reaches the sources.
# Usage: check_commands.sh ROOT BUILD DOCUMENT...
set -uo pipefail
root="$1"
build="$2"
shift 2

failed=0
fail() {
  echo "$1"
  failed=1
}

play_build=""
if [[ "$(cat "$root/scripts/play")" =~ build=\"\$root/([^\"/]+)\" ]]; then
  play_build="${BASH_REMATCH[1]}"
else
  echo "scripts/play: no line build=\"\$root/DIRECTORY\" that names its build directory"
  exit 1
fi
# The build directories that the scripts make, and those the documents' commands make (-B DIR).
declare -A build_dirs
for dir in $(cat "$root"/scripts/* "$root"/bench/run "$root"/bench/check "$@" 2>/dev/null |
  grep -oE '(\$root/|-B )build[A-Za-z0-9_-]*' | sed -E 's/.*[/ ]//'); do
  build_dirs["$dir"]=1
done

sandbox="$(mktemp -d)"
trap 'rm -rf "$sandbox"' EXIT
for entry in "$root"/* "$root"/.[!.]*; do
  [ -e "$entry" ] || continue
  name="${entry##*/}"
  case "$name" in
    build* | .git) ;;
    examples) cp -R "$entry" "$sandbox/" ;;
    *) ln -s "$entry" "$sandbox/$name" ;;
  esac
done
ln -s "$build" "$sandbox/$play_build"

ran=0
# run_printed DOCUMENT LINE COMMAND EXPECTED COMMAND_ONLY
run_printed() {
  local output status
  ran=$((ran + 1))
  output="$(cd "$sandbox" && bash -c "$3" 2>&1 </dev/null)"
  status=$?
  if [ "$5" -eq 1 ]; then
    [ "$status" -le 1 ] || fail "$1:$2: \"$3\" ended with status $status: $output"
  elif [ "$output" != "$4" ]; then
    fail "$1:$2: \"$3\" prints otherwise (printed, then what it prints):"$'\n'"$(diff <(printf '%s\n' "$4") <(printf '%s\n' "$output"))"
  fi
}

# check_sh_command DOCUMENT LINE COMMAND
check_sh_command() {
  local words program
  read -r -a words <<<"$3"
  while [[ "${words[0]:-}" =~ ^[A-Za-z_]+= ]]; do words=("${words[@]:1}"); done
  program="${words[0]:-}"
  [ -n "$program" ] || return
  if [[ "$program" == "$play_build"/* ]]; then
    (cd "$sandbox" && bash -c "$3" >/dev/null 2>&1 </dev/null) || fail "$1:$2: \"$3\" fails"
  elif [[ "$program" == */* ]]; then
    [ -x "$sandbox/$program" ] || fail "$1:$2: $program is no program of the project"
  else
    command -v "$program" >/dev/null || fail "$1:$2: $program is not on the path"
  fi
}

# check_path DOCUMENT LINE PATH
check_path() {
  local path="$3" first="${3%%/*}" prefix="" part pattern
  if [[ "$first" == build* ]]; then
    if [ -z "${build_dirs[$first]+set}" ]; then
      fail "$1:$2: $path: no script builds into $first/"
    elif [ "$first" = "$play_build" ] && [ ! -e "$sandbox/$path" ]; then
      fail "$1:$2: $path: the build makes no such file"
    fi
    return
  fi
  [ -e "$root/$first" ] || return  # a path in a world, not in the project
  while IFS= read -r pattern; do
    pattern="${pattern%/}"
    [[ "$pattern" == /* ]] || continue
    pattern="${pattern#/}"
    # shellcheck disable=SC2053
    [[ "$path" == $pattern || "$path" == $pattern/* ]] && return  # made by the programs
  done <"$root/.gitignore"
  IFS='/' read -r -a parts <<<"$path"
  for part in "${parts[@]}"; do
    [[ "$part" =~ ^[A-Z_]+(\..*)?$ ]] && break  # a placeholder: NAME, NAME.txt
    prefix+="${prefix:+/}$part"
  done
  [ -e "$root/$prefix" ] || fail "$1:$2: $path: no such file in the project"
}

# check_link DOCUMENT LINE TARGET
check_link() {
  local file="${3%%#*}" anchor="" heading slug found=0
  [[ "$3" == *'#'* ]] && anchor="${3#*#}"
  local target="$root/$1"
  [ -n "$file" ] && target="$(dirname "$target")/$file"
  if [ ! -e "$target" ]; then
    fail "$1:$2: the link to $3 finds no file"
    return
  fi
  [ -n "$anchor" ] || return
  while IFS= read -r heading; do
    slug="$(tr '[:upper:]' '[:lower:]' <<<"${heading#"${heading%%[!#]*}" }" | tr -cd 'a-z0-9 _-' | tr ' ' '-')"
    [ "$slug" = "$anchor" ] && found=1
  done < <(grep -E '^#+ ' "$target")
  [ "$found" -eq 1 ] || fail "$1:$2: the link to $3 finds no heading \"$anchor\""
}

for document in "$@"; do
  name="${document#"$root"/}"
  line_number=0
  in_block=0
  language=""
  command_only=0
  marked=0
  command=""
  command_line=0
  expected=""
  first_line=0
  while IFS= read -r line || [ -n "$line" ]; do
    line_number=$((line_number + 1))
    if [ "$in_block" -eq 1 ]; then
      if [ "$line" = '```' ]; then
        in_block=0
        [ -n "$command" ] && run_printed "$name" "$command_line" "$command" "${expected%$'\n'}" "$command_only"
        command=""
        continue
      fi
      if [ "$first_line" -eq 1 ] && [[ "$line" == '$ '* ]]; then language=commands; fi
      first_line=0
      if [ "$language" = commands ]; then
        if [[ "$line" == '$ '* ]]; then
          [ -n "$command" ] && run_printed "$name" "$command_line" "$command" "${expected%$'\n'}" "$command_only"
          command="${line#'$ '}"
          command_line=$line_number
          expected=""
        else
          expected+="$line"$'\n'
        fi
      elif [ "$language" = sh ]; then
        check_sh_command "$name" "$line_number" "${line%%  #*}"
      fi
      continue
    fi
    if [[ "$line" == '```'* ]]; then
      in_block=1
      first_line=1
      language="${line#'```'}"
      command_only=$marked
      marked=0
      continue
    fi
    marked=0
    [ "$line" = '<!-- command only -->' ] && marked=1
    # Inline code: the first word of each span.
    rest="$line"
    while [[ "$rest" =~ \`([^\`]+)\`(.*) ]]; do
      rest="${BASH_REMATCH[2]}"
      word="${BASH_REMATCH[1]%% *}"
      [[ "$word" =~ ^[A-Za-z0-9._-]+/[A-Za-z0-9._/-]*$ ]] && check_path "$name" "$line_number" "$word"
    done
    rest="$line"
    while [[ "$rest" =~ \]\(([^\)]+)\)(.*) ]]; do
      rest="${BASH_REMATCH[2]}"
      target="${BASH_REMATCH[1]}"
      [[ "$target" =~ ^[a-z]+: ]] || check_link "$name" "$line_number" "$target"
    done
  done <"$document"
done
[ "$ran" -gt 0 ] || fail "no command with its output (a block of \"\$ \" lines) found in $*"
exit $failed
