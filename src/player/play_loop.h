// The play loop: each turn offers the events that can happen next (callable ones forwards,
// revertable ones backwards), shows the chosen event's dialog block by block with a pause after
// each and calls it, or reverts the chosen event without text. "q" quits, "r" flips the play
// direction, "s" skips the rest of a dialog. After every ordinary turn the values are saved.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "loading/saved_state.h"
#include "player/console.h"
#include "simulation/simulation.h"
#include "story/dialog_store.h"
#include "story/story.h"

namespace player {

// The dialog of every event, by event index, packed into one store.
class DialogTable {
 public:
  DialogTable() = default;
  // The dialogs in event order.
  DialogTable(std::initializer_list<story::Dialog> dialogs);
  // Takes over `store`; ids[e] is the dialog of event e in it.
  DialogTable(story::DialogStore store, std::vector<story::DialogStore::Id> ids)
      : store_(std::move(store)), ids_(std::move(ids)) {}

  // Appends the dialog of the next event.
  void push_back(const story::Dialog& dialog) { ids_.push_back(store_.add(dialog)); }
  std::size_t size() const { return ids_.size(); }

  // The dialog of `event`; an event at or past size() stops the program.
  story::Dialog dialog(std::size_t event) const { return store_.get(ids_.at(event)); }
  // The speaker and first line of the first block of the dialog of `event`, checked as dialog().
  std::optional<story::DialogStore::FirstLine> first_line(std::size_t event) const {
    return store_.first_line(ids_.at(event));
  }

 private:
  story::DialogStore store_;
  std::vector<story::DialogStore::Id> ids_;
};

enum class TurnResult { Continue, Reverse, Quit };

// Runs turns until the user quits, the input ends, or nothing can happen in either direction.
// The saves at `save_path` name aspects and values by `names`.
void run_play_loop(simulation::Simulation& simulation, const DialogTable& dialogs,
                   const std::optional<std::string>& save_path, Console& console,
                   const loading::StateNames& names = {});

}  // namespace player
