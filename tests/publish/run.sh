#!/usr/bin/env bash
# Publishes the example world and plays the page in headless Chromium against the console player
# (browser_test.js). Installs the test's pinned puppeteer-core into MODULES_DIR (tests/npm_ci.sh).
# Exit status 77 (skipped) when no chromium is found.
# Usage: run.sh ORVEL_PUBLISH ORVEL ORVEL_CHECK WORLD_DIR MODULES_DIR
set -euo pipefail
publish="$1" orvel="$2" check="$3" world="$4" modules="$5"
here="$(cd "$(dirname "$0")" && pwd)"
if [ -z "${ORVEL_CHROMIUM:-}" ] && ! command -v chromium >/dev/null && ! command -v chromium-browser >/dev/null; then
  echo "chromium not found: skipped"
  exit 77
fi
"$here/../npm_ci.sh" "$here" "$modules"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# The page of a copy of the world, and that of the copy edited where it is (its aspects in another
# order), which keeps its saved state under the same name.
cp -R "$world" "$work/lighthouse"
"$publish" "$work/lighthouse/orvel" -o "$work/page.html"
aspects="$work/lighthouse/world/aspects.txt"
{ sed -n 2p "$aspects"; sed -n 1p "$aspects"; sed -n '3,$p' "$aspects"; } >"$work/aspects"
mv "$work/aspects" "$aspects"
"$publish" "$work/lighthouse/orvel" -o "$work/edited.html"
ORVEL_NODE_MODULES="$modules/node_modules" node "$here/browser_test.js" "$work/page.html" "$orvel" "$check" \
  "$world" "$world/tests/lamp.test" "$work/edited.html" "$work/lighthouse"
