#!/usr/bin/env bash
# Installs the editors' tests' pinned npm packages (package-lock.json beside this script) with
# `npm ci` into MODULES_DIR, the build's own, when they are missing or out of date. The tests that
# use them run after this one; where node is not installed it installs nothing and they skip.
# Usage: npm_install.sh MODULES_DIR
set -euo pipefail
modules="$1"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  echo "node or npm not found: nothing installed"
  exit 0
fi
stamp="$modules/node_modules/.orvel-package-lock.json"
if ! cmp -s "$here/package-lock.json" "$stamp"; then
  mkdir -p "$modules"
  cp "$here/package.json" "$here/package-lock.json" "$modules/"
  (cd "$modules" && npm ci --no-audit --no-fund --loglevel=error >&2)
  cp "$here/package-lock.json" "$stamp"
fi
