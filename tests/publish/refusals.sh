#!/usr/bin/env bash
# Each world of an end-to-end case that the player refuses at start-up is refused by orvel-publish
# too: the player's own message on standard error, exit status 1, and no page written.
# Usage: refusals.sh ORVEL_PUBLISH CASES_DIR
set -uo pipefail
publish="$1" cases="$2"
failed=0
for name in aspect_file_missing config_duplicate config_is_directory definitions_path_missing \
  defs_bracket_error missing_config stop_at_endings_bad_ending story_syntax_error; do
  case_dir="$cases/$name"
  work="$(mktemp -d)"
  if [ -d "$case_dir/world" ]; then cp -R "$case_dir/world/." "$work/"; fi
  args=()
  if [ -f "$case_dir/args" ]; then mapfile -t args <"$case_dir/args"; fi
  status=0
  (cd "$work" && "$publish" "${args[@]}" -o page.html >stdout 2>stderr) || status=$?
  if [ "$status" -ne 1 ]; then
    echo "$name: exit status $status, not 1"
    failed=1
  fi
  if ! cmp -s "$case_dir/stderr" "$work/stderr"; then
    echo "$name: standard error differs from the player's:"
    diff "$case_dir/stderr" "$work/stderr"
    failed=1
  fi
  if [ -s "$work/stdout" ] || [ -e "$work/page.html" ]; then
    echo "$name: wrote output or a page"
    failed=1
  fi
  rm -rf "$work"
done
exit $failed
