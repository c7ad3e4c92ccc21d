#!/usr/bin/env bash
# The TextMate grammars of the VS Code extension, tokenized by the editor's own libraries: the
# syntax tests of the formats with comments (grammars/*.vrd, grammars/*.test), the expected tokens
# of those without (grammars/*.tokens, through grammars.js), and every file of the example world
# with no character in an "invalid" scope. Exit status 77 (skipped) when node is not installed.
# Usage: grammars.sh PROJECT_DIR MODULES_DIR
set -uo pipefail
project="$1" modules="$2/node_modules"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
if ! command -v node >/dev/null; then
  echo "node not found: skipped"
  exit 77
fi
manifest="$project/editors/vscode/package.json"
status=0
node "$modules/vscode-tmgrammar-test/dist/unit.js" --config "$manifest" \
  "$here"/grammars/*.vrd "$here"/grammars/*.test || status=1
ORVEL_NODE_MODULES="$modules" node "$here/grammars.js" "$manifest" expect "$here"/grammars/*.tokens ||
  status=1

# The example world's files, each with the grammar of its kind; a file of no known kind fails.
world="$project/examples/lighthouse"
aspects="$(sed -n 's/^aspects[[:space:]]\{1,\}//p' "$world/orvel")"
files=()
while IFS= read -r file; do
  case "$file" in
    "$world/orvel") files+=("source.orvel.config=$file") ;;
    "$world/$aspects") files+=("source.orvel.aspects=$file") ;;
    *.vrd) files+=("source.orvel.definitions=$file") ;;
    *.dlg) files+=("source.orvel.story=$file") ;;
    *.test) files+=("source.orvel.test=$file") ;;
    *.save) ;;  # a saved state, not text
    *) echo "$file: no grammar for this kind of file"; status=1 ;;
  esac
done < <(find "$world" -type f | sort)
[ ${#files[@]} -ge 10 ] || { echo "only ${#files[@]} files of the example world found"; status=1; }
ORVEL_NODE_MODULES="$modules" node "$here/grammars.js" "$manifest" clean "${files[@]}" || status=1
exit $status
