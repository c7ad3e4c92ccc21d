#!/usr/bin/env bash
# Installs the npm packages pinned in PACKAGE_DIR/package-lock.json with `npm ci` into
# MODULES_DIR (a build's own, so that builds testing at once do not share one), when they are
# missing or were installed from another lock file.
# Usage: npm_ci.sh PACKAGE_DIR MODULES_DIR
set -euo pipefail
packages="$1" modules="$2"
stamp="$modules/node_modules/.orvel-package-lock.json"
if ! cmp -s "$packages/package-lock.json" "$stamp"; then
  mkdir -p "$modules"
  cp "$packages/package.json" "$packages/package-lock.json" "$modules/"
  (cd "$modules" && npm ci --no-audit --no-fund --loglevel=error >&2)
  cp "$packages/package-lock.json" "$stamp"
fi
