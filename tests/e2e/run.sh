#!/usr/bin/env bash
# Runs one end-to-end case of the player: copies the case's world/ into a fresh directory, runs the
# program there with the case's arguments and standard input, and compares standard output,
# standard error, the exit status and any expected files byte for byte.
#
# A case folder holds:
#   world/        the files the program runs on; a file NAME.hex is written as the binary file NAME
#   setup         optional: shell commands run in the fresh directory before the program, for
#                 files a repository cannot hold (FIFOs, links to devices, huge or sparse files)
#   args          optional: the command-line arguments, one per line
#   stdin         optional: the standard input (none: empty input)
#   stdout        expected standard output (absent: empty)
#   stderr        expected standard error (absent: empty)
#   status        expected exit status (absent: 0)
#   expected/     optional: for each NAME.hex, the file NAME must hold those bytes; for each
#                 NAME.absent, the file NAME must not exist
set -uo pipefail
program="$1"
case_dir="$2"

work="$(mktemp -d)"
trap 'chmod -R u+rwx "$work" 2>/dev/null; rm -rf "$work"' EXIT

unhex() { printf '%b' "$(tr -d ' \n' <"$1" | sed 's/../\\x&/g')"; }
hex() { od -An -tx1 -v "$1" | tr -d ' \n'; }

if [ -d "$case_dir/world" ]; then cp -R "$case_dir/world/." "$work/"; fi
while IFS= read -r -d '' file; do
  unhex "$file" >"${file%.hex}"
  rm "$file"
done < <(find "$work" -name '*.hex' -print0)

if [ -f "$case_dir/setup" ] && ! (cd "$work" && bash -e "$case_dir/setup"); then
  echo "--- setup failed"
  exit 1
fi

args=()
if [ -f "$case_dir/args" ]; then mapfile -t args <"$case_dir/args"; fi
input=/dev/null
[ -f "$case_dir/stdin" ] && input="$case_dir/stdin"

(cd "$work" && timeout 20 "$program" "${args[@]}" <"$input" >"$work/.stdout" 2>"$work/.stderr")
status=$?

failed=0
compare() {  # name expected-file actual-file
  local expected="$2"
  [ -f "$expected" ] || expected=/dev/null
  if ! cmp -s "$expected" "$3"; then
    echo "--- $1 differs (expected, then actual):"
    diff <(cat -A "$expected") <(cat -A "$3") | head -60
    failed=1
  fi
}
compare stdout "$case_dir/stdout" "$work/.stdout"
compare stderr "$case_dir/stderr" "$work/.stderr"
expected_status=0
[ -f "$case_dir/status" ] && expected_status="$(cat "$case_dir/status")"
if [ "$status" != "$expected_status" ]; then
  echo "--- exit status $status, expected $expected_status"
  failed=1
fi
if [ -d "$case_dir/expected" ]; then
  for file in "$case_dir"/expected/*; do
    name="$(basename "$file")"
    case "$name" in
      *.hex)
        target="$work/${name%.hex}"
        if [ ! -f "$target" ]; then
          echo "--- ${name%.hex} was not written"
          failed=1
        elif [ "$(hex "$target")" != "$(tr -d ' \n' <"$file")" ]; then
          echo "--- ${name%.hex} holds $(hex "$target"), expected $(tr -d ' \n' <"$file")"
          failed=1
        fi
        ;;
      *.absent)
        if [ -e "$work/${name%.absent}" ]; then
          echo "--- ${name%.absent} exists but should not"
          failed=1
        fi
        ;;
    esac
  done
fi
exit $failed
