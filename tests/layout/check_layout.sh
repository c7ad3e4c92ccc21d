#!/usr/bin/env bash
# Keeps the layout of the sources as CONTRIBUTING.md's layout table says: each library (a directory
# src/NAME) may link, and include headers of, only itself and the libraries in the "may use" column
# of its row (names in parentheses are outside libraries and are not checked). It fails when
# - a directory below src/ has no row, or a row has no directory;
# - a target_link_libraries or add_module_test (LIBS ...) in src/NAME/CMakeLists.txt names a library
#   outside NAME's row;
# - a file below src/NAME/ has an #include "OTHER/..." of a library OTHER outside NAME's row, a
#   header-only one as much as any.
# A library's tests (the targets of add_module_test, the files *_test.cc and the helpers test_*.h)
# may use `testing` besides their row.
# Usage: check_layout.sh ROOT
set -uo pipefail
root="$1"
table="$root/CONTRIBUTING.md"

declare -A may_use
in_table=0
while IFS= read -r line; do
  if [ "$in_table" -eq 0 ]; then
    [[ "$line" =~ ^'| library | owns | may use |' ]] && in_table=1
    continue
  fi
  [[ "$line" == '|'* ]] || break
  [[ "$line" =~ ^'|-' ]] && continue
  line="${line//\\|/}"  # an escaped bar inside a cell
  IFS='|' read -r _ name _ uses _ <<<"$line"
  name="${name//[\` ]/}"
  uses="$(sed -E 's/\([^)]*\)//g; s/[`,]/ /g' <<<"$uses")"
  read -r -a names <<<"$uses"
  may_use["$name"]=" ${names[*]} "
done <"$table"

failed=0
fail() {
  echo "$1"
  failed=1
}
if [ "${#may_use[@]}" -eq 0 ]; then
  echo "CONTRIBUTING.md: no layout table (a line \"| library | owns | may use |\")"
  exit 1
fi

# allowed LIBRARY USED TEST: whether LIBRARY (or its test code, TEST=1) may use USED.
allowed() {
  [ "$2" = "$1" ] || [[ "${may_use[$1]}" == *" $2 "* ]] || { [ "$3" -eq 1 ] && [ "$2" = testing ]; }
}

for directory in "$root"/src/*/; do
  library="$(basename "$directory")"
  [ -n "${may_use[$library]+set}" ] || fail "src/$library: no row in the layout table of CONTRIBUTING.md"
done
for library in "${!may_use[@]}"; do
  [ -d "$root/src/$library" ] || fail "CONTRIBUTING.md: the layout table has a row for $library, which src/ lacks"
  for used in ${may_use[$library]}; do
    [ -n "${may_use[$used]+set}" ] || fail "CONTRIBUTING.md: $library may use $used, which has no row"
  done
done

for library in "${!may_use[@]}"; do
  cmake_file="$root/src/$library/CMakeLists.txt"
  [ -f "$cmake_file" ] || continue
  # The calls, one a line, comments dropped.
  calls="$(sed 's/#.*//' "$cmake_file" | tr '\n' ' ' |
    grep -oE '(target_link_libraries|add_module_test)[[:space:]]*\([^)]*\)')"
  tests=" $(grep -oE '^add_module_test[[:space:]]*\([[:space:]]*[^[:space:])]+' <<<"$calls" |
    sed -E 's/.*\([[:space:]]*//' | tr '\n' ' ') "
  while IFS= read -r call; do
    [ -n "$call" ] || continue
    read -r -a words <<<"$(sed -E 's/^[a-z_]+[[:space:]]*\(//; s/\)$//' <<<"$call")"
    target="${words[0]}"
    is_test=0
    [[ "$tests" == *" $target "* ]] && is_test=1
    listing=1  # add_module_test names its libraries after LIBS only
    [[ "$call" == add_module_test* ]] && listing=0
    for word in "${words[@]:1}"; do
      case "$word" in
        LIBS) listing=1; continue ;;
        SOURCES) listing=0; continue ;;
      esac
      if [ "$listing" -eq 0 ] || [ -z "${may_use[$word]+set}" ]; then continue; fi
      allowed "$library" "$word" "$is_test" ||
        fail "src/$library/CMakeLists.txt: $target links $word, which is not in the row of $library in CONTRIBUTING.md"
    done
  done <<<"$calls"

  while IFS=: read -r file line_number text; do
    [ -n "$file" ] || continue
    [[ "$text" =~ include[[:space:]]*\"([^/\"]+)/ ]] || continue
    used="${BASH_REMATCH[1]}"
    [ -n "${may_use[$used]+set}" ] || continue
    is_test=0
    case "${file##*/}" in *_test.cc | test_*.h) is_test=1 ;; esac
    allowed "$library" "$used" "$is_test" ||
      fail "${file#"$root"/}:$line_number: includes \"$used/...\", and $used is not in the row of $library in CONTRIBUTING.md"
  done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^/"]+/' "$root/src/$library" \
             --include='*.h' --include='*.cc' --include='*.hpp' --include='*.cpp' --include='*.inc')
done
exit $failed
