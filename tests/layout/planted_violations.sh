#!/usr/bin/env bash
# Proves that check_layout.sh catches what it is for: it passes on a copy of the tree, and fails,
# naming the offence, on copies with one violation planted each.
# Usage: planted_violations.sh ROOT
set -uo pipefail
root="$1"
check="$(dirname "${BASH_SOURCE[0]}")/check_layout.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# A copy of what the check reads, as it is in ROOT.
fresh_copy() {
  rm -rf "$work/tree"
  mkdir -p "$work/tree"
  cp "$root/CONTRIBUTING.md" "$work/tree/"
  cp -R "$root/src" "$work/tree/"
}

failed=0
fresh_copy
if ! output="$(bash "$check" "$work/tree")"; then
  echo "the layout check fails on the tree as it is:"
  echo "$output"
  failed=1
fi

# Each case: what is planted (shell commands run in the copy) => what the check must say.
cases=(
  'echo "#include \"base/hash.h\"" >>src/simulation/simulation.h => src/simulation/simulation.h:'
  'echo "#include \"world/event_system.h\"" >>src/base/text_test.cc => src/base/text_test.cc:'
  'echo "#include \"testing/testing.h\"" >>src/base/text.cc => includes "testing/...", and testing is not in the row of base'
  'echo "target_link_libraries(headers PUBLIC config)" >>src/headers/CMakeLists.txt => headers links config, which is not in the row of headers'
  'sed -i "s/LIBS story)/LIBS story loading)/" src/story/CMakeLists.txt => story_test links loading'
  'mkdir src/newlib && touch src/newlib/a.cc => src/newlib: no row'
  'sed -i "/^| .simulation. |/d" CONTRIBUTING.md => src/simulation: no row'
)
for case in "${cases[@]}"; do
  plant="${case%% => *}"
  expected="${case#* => }"
  fresh_copy
  if ! (cd "$work/tree" && eval "$plant"); then
    echo "could not plant: $plant"
    failed=1
    continue
  fi
  if output="$(bash "$check" "$work/tree")"; then
    echo "the layout check passes with: $plant"
    failed=1
  elif [[ "$output" != *"$expected"* ]]; then
    echo "the layout check fails with \"$plant\" but does not say \"$expected\":"
    echo "$output"
    failed=1
  fi
done
exit $failed
