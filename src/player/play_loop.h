// The play loop: each turn offers the events that can happen next (callable ones forwards,
// revertable ones backwards), shows the chosen event's dialog block by block with a pause after
// each and calls it, or reverts the chosen event without text. "q" quits, "r" flips the play
// direction, "s" skips the rest of a dialog. After every ordinary turn the values are saved. A
// world may ask the player to stop at its endings: forwards, where one holds, the story has
// ended, and the player waits for "r" or "q" instead of turning round by itself.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>

#include "loading/save_file.h"
#include "loading/saved_state.h"
#include "player/console.h"
#include "presentation/dialog_table.h"
#include "simulation/simulation.h"

namespace player {

// The dialog of every event, by event index, as the player shows it.
using DialogTable = presentation::DialogTable;

enum class TurnResult { Continue, Reverse, Quit };

// Whether the story has ended with these values (one value index per aspect).
using StoryEnded = std::function<bool(std::span<const world::Index>)>;

// Runs turns until the user quits, the input ends, nothing can happen in either direction, or
// standard output cannot be written. False in the last case (console.out_error tells why). The
// saves at `save_path` name aspects and values by `names` and are written as `save_mode` says.
// With `ended`, a forward turn whose values it holds for says that the story has ended and offers
// only to go back or to quit.
bool run_play_loop(simulation::Simulation& simulation, const DialogTable& dialogs,
                   const std::optional<std::string>& save_path, Console& console,
                   const loading::StateNames& names = {},
                   loading::SaveMode save_mode = loading::SaveMode::Replace,
                   const StoryEnded& ended = {});

}  // namespace player
