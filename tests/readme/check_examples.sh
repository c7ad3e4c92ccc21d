#!/usr/bin/env bash
# Keeps the examples of the manual true. In each document given (README.md, doc/*.md):
# - every fenced block right after a line "<!-- example: PATH -->" must hold exactly the file
#   tests/e2e/cases/PATH, a file of an end-to-end case that the tests run (its world, its standard
#   output or error, or an expected file);
# - every fenced block right after a line "<!-- excerpt: PATH -->" must be whole lines, one after
#   another, of the file PATH below the project root (a part of the example world, say).
# Fails when no document holds an example, so that a moved manual is not silently skipped.
# Usage: check_examples.sh ROOT DOCUMENT...
set -uo pipefail
root="$1"
shift
cases="$root/tests/e2e/cases"

failed=0
checked=0
# check KIND PATH BLOCK DOCUMENT_NAME
check() {
  local kind="$1" path="$2" block="$3" name="$4"
  checked=$((checked + 1))
  if [ "$kind" = example ]; then
    if [ ! -f "$cases/$path" ]; then
      echo "$name: example $path: no such file in $cases"
      failed=1
    elif ! cmp -s <(printf '%s' "$block") "$cases/$path"; then
      echo "$name: example $path differs from the file (document, then file):"
      diff <(printf '%s' "$block" | cat -A) <(cat -A "$cases/$path") | head -20
      failed=1
    fi
  elif [ ! -f "$root/$path" ]; then
    echo "$name: excerpt of $path: no such file"
    failed=1
  else
    local text
    text=$'\n'"$(cat "$root/$path")"$'\n'
    if [[ "$text" != *$'\n'"$block"* ]]; then
      echo "$name: excerpt of $path is not a part of the file:"
      printf '%s' "$block"
      failed=1
    fi
  fi
}

for document in "$@"; do
  name="${document#"$root"/}"
  kind=""
  path=""
  block=""
  in_block=0
  line_number=0
  while IFS= read -r line || [ -n "$line" ]; do
    line_number=$((line_number + 1))
    if [ "$in_block" -eq 1 ]; then
      if [ "$line" = '```' ]; then
        in_block=0
        check "$kind" "$path" "$block" "$name"
        kind=""
      else
        block+="$line"$'\n'
      fi
    elif [[ "$line" =~ ^'<!-- '(example|excerpt)': '(.+)' -->'$ ]]; then
      kind="${BASH_REMATCH[1]}"
      path="${BASH_REMATCH[2]}"
    elif [ -n "$kind" ]; then
      if [[ "$line" == '```'* ]]; then
        in_block=1
        block=""
      else
        echo "$name:$line_number: the $kind marker for $path is not followed by a block"
        failed=1
        kind=""
      fi
    fi
  done <"$document"
done

if [ "$checked" -eq 0 ]; then
  echo "no examples found in $*"
  failed=1
fi
exit $failed
