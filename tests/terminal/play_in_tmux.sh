#!/usr/bin/env bash
# Plays a short story in a real terminal (a tmux pane): the prompt must be on screen before any key
# is typed, and a play-through with a choice, a dialog pause and "q" must work.
set -uo pipefail
program="$1"
if ! command -v tmux >/dev/null; then
  echo "tmux is not installed (scripts/setup installs it)"
  exit 1
fi

work="$(mktemp -d)"
socket="$work/tmux.sock"
session="orvel-terminal-test"
trap 'tmux -S "$socket" kill-server 2>/dev/null; rm -rf "$work"' EXIT

mkdir -p "$work/world"
cat >"$work/world/orvel" <<'WORLD'
# Path
vornet story.vrd
story story.dlg
save state.bin
WORLD
cat >"$work/world/story.vrd" <<'WORLD'
place: gate
# Knock
place: gate>hall

# Climb the wall
place: gate>garden
WORLD
cat >"$work/world/story.dlg" <<'WORLD'
# Knock
You knock at the gate.

Porter: Who goes there?

# Climb the wall
Climb the wall.
WORLD

screen() { tmux -S "$socket" capture-pane -p -t "$session"; }
# Waits until the screen's last non-empty line is exactly $1.
wait_for_last_line() {
  for _ in $(seq 1 100); do
    if [ "$(screen | sed '/^$/d' | tail -n 1)" = "$1" ]; then return 0; fi
    sleep 0.05
  done
  echo "timed out waiting for a last line '$1'; the screen:"
  screen
  exit 1
}
keys() { tmux -S "$socket" send-keys -t "$session" "$@"; }

tmux -S "$socket" new-session -d -s "$session" -x 80 -y 30 -c "$work/world" \
  "'$program' orvel; echo \"exit status \$?\"; sleep 30"

# Nothing is typed yet: the menu and its prompt must already be visible.
wait_for_last_line ">"
keys 1 Enter
wait_for_last_line ">"
keys Enter
wait_for_last_line ">"
keys q Enter
wait_for_last_line "exit status 0"

expected='Choose your next action:
1: You knock at the gate.
2: Climb the wall.
> 1
You knock at the gate.
>
Porter:
  Who goes there?
> q
exit status 0'
actual="$(screen | sed 's/[[:space:]]*$//' | sed '/^$/d')"
if [ "$actual" != "$(printf '%s' "$expected" | sed '/^$/d')" ]; then
  echo "the screen differs; expected:"
  echo "$expected"
  echo "actual:"
  echo "$actual"
  exit 1
fi
# Quitting in a pause saves nothing: no turn was completed.
if [ -e "$work/world/state.bin" ]; then
  echo "state.bin was written although no turn was completed"
  exit 1
fi
echo "passed"
