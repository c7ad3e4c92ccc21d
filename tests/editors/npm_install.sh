#!/usr/bin/env bash
# Installs the editors' tests' pinned npm packages (package-lock.json beside this script) into
# MODULES_DIR, the build's own. The tests that use them run after this one; where node is not
# installed it installs nothing and they skip.
# Usage: npm_install.sh MODULES_DIR
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  echo "node or npm not found: nothing installed"
  exit 0
fi
"$here/../npm_ci.sh" "$here" "$1"
