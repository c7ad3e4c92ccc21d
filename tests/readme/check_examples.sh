#!/usr/bin/env bash
# Keeps the examples of README.md true: every fenced block right after a line
# "<!-- example: PATH -->" must hold exactly the file tests/e2e/cases/PATH, a file of an end-to-end
# case that the tests run (its world, its standard output or error, or an expected file).
set -uo pipefail
readme="$1"
cases="$2"

failed=0
checked=0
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
        echo "README.md: example $example: no such file in $cases"
        failed=1
      elif ! cmp -s <(printf '%s' "$block") "$cases/$example"; then
        echo "README.md: example $example differs from the file (README, then file):"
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
      echo "README.md:$line_number: the example marker for $example is not followed by a block"
      failed=1
      example=""
    fi
  fi
done <"$readme"

if [ "$checked" -eq 0 ]; then
  echo "README.md: no examples found"
  failed=1
fi
exit $failed
