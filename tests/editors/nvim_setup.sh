#!/usr/bin/env bash
# The Neovim setup of editors/nvim as a user loads it (nvim_setup.lua), in headless Neovim: the
# file types of a world's files, one client for each world attached to every buffer of that
# world and to none outside, a world found by the configuration named in the setup, and the
# findings of buffers arriving.
# Usage: nvim_setup.sh ORVEL_LSP PLUGIN_DIR
set -uo pipefail
lsp="$1" plugin="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/north/defs" "$work/north/story" "$work/north/tests" "$work/south" "$work/east/defs"
printf '# Path\nvornet defs\nstory story\naspects aspects.txt\n' >"$work/north/orvel"
printf 'door: shut\n' >"$work/north/aspects.txt"
printf '# Open\ndoor: shut>open\nlamp: off>on\n' >"$work/north/defs/hall.vrd"
printf '# Open\nIt opens.\n' >"$work/north/story/hall.dlg"
printf 'choose Open\n' >"$work/north/tests/hall.test"
printf '# Path\nvornet .\nstory .\n' >"$work/south/orvel"
printf '# Shut\nwindow: open>shut\n' >"$work/south/hall.vrd"
printf '# Path\nvornet defs\nstory .\naspects names\n' >"$work/east/night.cfg"
printf 'door: shut\n' >"$work/east/names"
printf '# Shut\ndoor: open>shut\ngate: open>shut\n' >"$work/east/defs/hall.vrd"
printf '# Shut\nIt shuts.\n' >"$work/east/hall.dlg"
printf 'not a world\n' >"$work/notes.test"

HOME="$work" XDG_CONFIG_HOME="$work" XDG_DATA_HOME="$work" XDG_STATE_HOME="$work" XDG_CACHE_HOME="$work" \
  ORVEL_LSP="$lsp" ORVEL_PLUGIN="$plugin" ORVEL_WORK="$work" ORVEL_OUT="$work/out" \
  timeout 60 nvim --headless -u NONE -i NONE -n -c "luafile $(dirname "$0")/nvim_setup.lua" \
  >"$work/nvim.log" 2>&1
status=$?
expected='north/defs/hall.vrd orvel-definitions orvel north
2:0 Aspect "lamp" is not declared in the aspect file
north/story/hall.dlg orvel-story orvel north
north/tests/hall.test orvel-test orvel north
north/orvel orvel-config orvel north
north/aspects.txt orvel-aspects orvel north
south/hall.vrd orvel-definitions orvel south
east/defs/hall.vrd orvel-definitions orvel east
2:0 Aspect "gate" is not declared in the aspect file
notes.test  
clients 3'
shown="$(cat "$work/out" 2>/dev/null)"
if [ "$status" -ne 0 ] || [ "$shown" != "$expected" ]; then
  echo "Neovim ended with status $status; what it showed against what was expected:"
  diff <(printf '%s\n' "$shown") <(printf '%s\n' "$expected")
  echo "--- its log:"
  cat "$work/nvim.log"
  exit 1
fi
