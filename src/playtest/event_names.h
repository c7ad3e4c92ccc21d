// How story tests name events, without menu numbers: a name matches an event when it equals the
// last parts of the event's name path joined with "/" (whole parts: "Light the lamp",
// "lamp_room/Light the lamp"), or the event's text in menus, its first dialog line as the menu
// shows it ("Keeper: There." for a line of a speaker).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/name_path.h"
#include "definitions/aspect_table.h"
#include "presentation/dialog_table.h"
#include "world/event_system.h"

namespace playtest {

// Whether `name` equals the last parts of `path` (at least one) joined with "/".
bool matches_name_path(const base::NamePath& path, std::string_view name);

class EventNames {
 public:
  EventNames(const definitions::EventNameTable& names, const presentation::DialogTable& dialogs);

  bool matches(world::Index event, std::string_view name) const;
  // Every event of the world that `name` matches, in ascending event index. Scripts name the
  // same events again and again: each name is looked for once and then remembered.
  const std::vector<world::Index>& matching(std::string_view name) const;
  // The name path as diagnostics::name_text joins it.
  std::string full_name(world::Index event) const;
  // "\"hall/Door\" (Open the door.)": the full name quoted and the text in menus, for messages.
  std::string described(world::Index event) const;
  // The names that would match some event and are close to `name` (diagnostics::similar_names),
  // nearest first: for a name that matches none.
  std::vector<std::string> similar(std::string_view name) const;

 private:
  std::vector<base::NamePath> paths_;
  std::vector<std::optional<std::string>> menu_texts_;
  mutable std::unordered_map<std::string, std::vector<world::Index>> found_;
  // Every name that matches some event, each once, by event: made on the first miss.
  mutable std::vector<std::string> known_;
};

}  // namespace playtest
