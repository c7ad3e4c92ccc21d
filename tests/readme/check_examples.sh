#!/usr/bin/env bash
# Keeps the examples of the manual true: in each document given (README.md, doc/*.md), every fenced
# block right after a line "<!-- example: PATH -->" must hold exactly the file CASES/PATH, a file of
# an end-to-end case that the tests run (its world, its standard output or error, or an expected
# file). Fails when no document holds an example, so that a moved manual is not silently skipped.
# Usage: check_examples.sh CASES DOCUMENT...
set -uo pipefail
cases="$1"
shift

failed=0
checked=0
for document in "$@"; do
  name="$(basename "$(dirname "$document")")/$(basename "$document")"
  example=""
  block=""
  in_block=0
  line_number=0
  while IFS= read -r line || [ -n "$line" ]; do
    line_number=$((line_number + 1))
    if [ "$in_block" -eq 1 ]; then
      if [ "$line" = '```' ]; then
        in_block=0
        checked=$((checked + 1))
        if [ ! -f "$cases/$example" ]; then
          echo "$name: example $example: no such file in $cases"
          failed=1
        elif ! cmp -s <(printf '%s' "$block") "$cases/$example"; then
          echo "$name: example $example differs from the file (document, then file):"
          diff <(printf '%s' "$block" | cat -A) <(cat -A "$cases/$example") | head -20
          failed=1
        fi
        example=""
      else
        block+="$line"$'\n'
      fi
    elif [[ "$line" =~ ^'<!-- example: '(.+)' -->'$ ]]; then
      example="${BASH_REMATCH[1]}"
    elif [ -n "$example" ]; then
      if [[ "$line" == '```'* ]]; then
        in_block=1
        block=""
      else
        echo "$name:$line_number: the example marker for $example is not followed by a block"
        failed=1
        example=""
      fi
    fi
  done <"$document"
done

if [ "$checked" -eq 0 ]; then
  echo "no examples found in $*"
  failed=1
fi
exit $failed
