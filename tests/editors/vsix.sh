#!/usr/bin/env bash
# Packages the VS Code extension (editors/vscode) with @vscode/vsce into WORK_DIR/orvel.vsix, its
# client library installed from the extension's own package-lock.json, checks what the package
# holds, and runs the packaged extension.js against stand-ins for the editor (extension_test.js).
# Exit status 77 (skipped) when node is not installed.
# Usage: vsix.sh PROJECT_DIR MODULES_DIR WORK_DIR
set -euo pipefail
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  echo "node or npm not found: skipped"
  exit 77
fi
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
project="$1" modules="$(cd "$2" && pwd)/node_modules" work="$(mkdir -p "$3" && cd "$3" && pwd)"
extension="$work/vscode"
mkdir -p "$extension"
# The extension's files afresh, beside the client library installed once for its lock file.
find "$extension" -mindepth 1 -maxdepth 1 ! -name node_modules -exec rm -rf {} +
(cd "$project/editors/vscode" && tar cf - --exclude=node_modules .) | (cd "$extension" && tar xf -)
"$here/../npm_ci.sh" "$project/editors/vscode" "$extension"
rm -f "$work/orvel.vsix"
(cd "$extension" && node "$modules/@vscode/vsce/vsce" package --out "$work/orvel.vsix" \
  --skip-license --allow-missing-repository >"$work/vsce.log" 2>&1) || {
  cat "$work/vsce.log"
  exit 1
}
listing="$(unzip -l "$work/orvel.vsix")"
status=0
for entry in extension/package.json extension/extension.js extension/readme.md \
  extension/syntaxes/orvel-conditions.tmLanguage.json extension/syntaxes/orvel-config.tmLanguage.json \
  extension/syntaxes/orvel-aspects.tmLanguage.json extension/syntaxes/orvel-definitions.tmLanguage.json \
  extension/syntaxes/orvel-story.tmLanguage.json extension/syntaxes/orvel-test.tmLanguage.json \
  extension/language-configuration/test.json \
  extension/node_modules/vscode-languageclient/node.js \
  extension/node_modules/vscode-languageclient/lib/node/main.js \
  extension/node_modules/vscode-jsonrpc/package.json extension/node_modules/vscode-languageserver-protocol/package.json; do
  grep -qF " $entry" <<<"$listing" || { echo "missing from the package: $entry"; status=1; }
done
# Every grammar and language configuration the manifest names is in the package.
for path in $(node -e '
  const m = require(process.argv[1]);
  for (const x of [...m.contributes.grammars, ...m.contributes.languages]) {
    const p = x.path || x.configuration;
    if (p) console.log(p.replace(/^\.\//, ""));
  }' "$extension/package.json"); do
  grep -qF " extension/$path" <<<"$listing" || { echo "named by package.json but not packaged: $path"; status=1; }
done
for unwanted in package-lock.json .orvel-package-lock.json; do
  if grep -qF "$unwanted" <<<"$listing"; then echo "packaged but not wanted: $unwanted"; status=1; fi
done
[ $status -eq 0 ] || echo "$listing"
rm -rf "$work/unpacked"
unzip -q "$work/orvel.vsix" -d "$work/unpacked"
node "$here/extension_test.js" "$work/unpacked/extension" || status=1
exit $status
