#!/usr/bin/env bash
# The name a page keeps its saved state under: pages of two worlds whose directories have the same
# name keep theirs apart, as do two configurations of one directory with saved state files of their
# own; a world edited where it is and published again keeps its name, so that the state saved by
# the first page is restored; and the author's --key names the world wherever it is published.
# Usage: save_keys.sh ORVEL_PUBLISH WORLD_DIR
set -uo pipefail
publish="$1" world="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failed=0
mkdir -p "$work/a" "$work/b"
cp -R "$world" "$work/a/lighthouse"
cp -R "$world" "$work/b/lighthouse"
sed 's/^save .*/save other.save/' "$work/a/lighthouse/orvel" >"$work/a/lighthouse/other"

# The name in the page that `orvel-publish ARGS...` writes.
key() {
  "$publish" "$@" -o "$work/page.html" || return 1
  grep -o '"key":"[^"]*"' "$work/page.html"
}
expect() {  # what, relation (same or apart), key, key
  if { [ "$2" = same ] && [ "$3" != "$4" ]; } || { [ "$2" = apart ] && [ "$3" = "$4" ]; }; then
    echo "$1: $3 and $4 are not $2"
    failed=1
  fi
}
a="$(key "$work/a/lighthouse/orvel")"
b="$(key "$work/b/lighthouse/orvel")"
other="$(key "$work/a/lighthouse/other")"
expect "worlds in directories of the same name" apart "$a" "$b"
expect "configurations of one directory with saves of their own" apart "$a" "$other"
case "$a" in
  '"key":"lighthouse@'*'/lighthouse.save"') ;;
  *) echo "the name does not tell the directory and the saved state file: $a"; failed=1 ;;
esac
# Edited where it is: the aspects in another order.
aspects="$work/a/lighthouse/world/aspects.txt"
{ sed -n 2p "$aspects"; sed -n 1p "$aspects"; sed -n '3,$p' "$aspects"; } >"$work/aspects" && mv "$work/aspects" "$aspects"
expect "a world edited where it is" same "$a" "$(key "$work/a/lighthouse/orvel")"
named_a="$(key "$work/a/lighthouse/orvel" --key "The lighthouse")"
named_b="$(key "$work/b/lighthouse/orvel" --key "The lighthouse")"
expect "worlds named alike by the author" same "$named_a" "$named_b"
expect "a world named by the author" same '"key":"The lighthouse/lighthouse.save"' "$named_a"
exit $failed
