// The dialog of every event, by event index, as the player shows it: the story's dialog of the
// event's name path, or for an event the story has none for, a default of one line, the last part
// of its name path.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "definitions/aspect_table.h"
#include "story/dialog_store.h"
#include "story/story.h"

namespace presentation {

// The dialogs packed into one store.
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

// The dialog shown for an event that the story has none for: one block without speaker whose one
// line is `last_part`, the last part of the event's name path.
story::Dialog default_dialog(std::string_view last_part);

// Gives every event of `names` the dialog stored under exactly its name path, taken out of
// `story`, or the default dialog. The table takes over the story's store: the story is left
// without dialogs.
DialogTable take_dialogs(story::Story& story, const definitions::EventNameTable& names);

}  // namespace presentation
