#!/usr/bin/env bash
# The server driven by Neovim's own client, as an author's editor drives it (nvim_client.lua):
# the findings of a buffer as typed, their columns where Neovim puts them, the findings gone
# once the buffer is mended, those of the exploration once it is saved, going from a dialog's
# header to its event, the references of an event in every file, hovering over a header, and
# completing a value.
# Usage: nvim_client.sh ORVEL_LSP
set -uo pipefail
lsp="$1"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/world/defs" "$work/world/story" "$work/world/tests"
printf '# Path\nvornet defs\nstory story\naspects names.list\n' >"$work/world/orvel"
printf 'door: shut\n' >"$work/world/names.list"
# Saved with an aspect that is not declared: a name with an accent, a comment with an emoji that
# is two UTF-16 units and four bytes (Neovim counts the columns it shows in bytes).
printf '# Open\ndoor: shut>open\n# Shut\nétage: open>shut   # 🌊\n' >"$work/world/defs/hall.vrd"
printf '# Open\nIt opens.\n# Shut\nIt shuts.\n' >"$work/world/story/hall.dlg"
printf 'choose Open\nchoose hall/Shut\n' >"$work/world/tests/hall.test"

# Its state, logs and caches stay in the work directory.
HOME="$work" XDG_CONFIG_HOME="$work" XDG_DATA_HOME="$work" XDG_STATE_HOME="$work" XDG_CACHE_HOME="$work" \
  ORVEL_LSP="$lsp" ORVEL_WORLD="$work/world" ORVEL_OUT="$work/out" \
  timeout 60 nvim --headless -u NONE -i NONE -n -c "luafile $here/nvim_client.lua" \
  >"$work/nvim.log" 2>&1
status=$?
expected='typed
3:0-26 Aspect "étage" is not declared in the aspect file
mended
saved
4:0-6 Event "hall/Lock" can be called only after playing backwards
4:0-6 Event "hall/Lock" has no dialog
definition defs/hall.vrd:0
references defs/hall.vrd:2:2 story/hall.dlg:2:2 tests/hall.test:1:7
hover **event** `hall/Open`
completion shut open locked'
if [ "$status" -ne 0 ] || [ "$(cat "$work/out" 2>/dev/null)" != "$expected" ]; then
  echo "Neovim ended with status $status; it showed:"
  cat "$work/out" 2>/dev/null
  echo "--- expected:"
  echo "$expected"
  echo "--- its log:"
  cat "$work/nvim.log"
  exit 1
fi
