/*
 * Finds events by the names that scripts give them and words events for messages. The constructor
 * copies each event's name path and menu text into vectors indexed by event, and the other methods
 * work from these copies. Lookups and the list of known names are filled on first use from const
 * methods, through mutable members.
 */
#include "playtest/event_names.h"

#include <unordered_set>

#include <fmt/format.h>

#include "base/quote.h"
#include "base/text.h"
#include "diagnostics/diagnostic.h"
#include "diagnostics/names.h"
#include "presentation/screen.h"

namespace playtest {

bool matches_name_path(const base::NamePath& path, std::string_view name) {
  // Compared from the end: the join of the last k parts is that of the last k - 1 with the next
  // part and a "/" in front.
  std::string_view rest = name;
  // With the path hall, Door, the name "Door" is used up after one part and matches. "all/Door"
  // leaves "all" after the slash, which doesn't end with "hall", so a partly written part fails.
  for (std::size_t i = path.size(); i-- > 0;) {
    const std::string& part = path[i];
    if (!rest.ends_with(part)) return false;
    rest.remove_suffix(part.size());
    if (rest.empty()) return true;
    if (!rest.ends_with('/')) return false;
    rest.remove_suffix(1);
  }
  return false;
}

EventNames::EventNames(const definitions::EventNameTable& names,
                       const presentation::DialogTable& dialogs) {
  paths_.reserve(names.size());
  menu_texts_.reserve(names.size());
  for (world::Index event = 0; event < names.size(); ++event) {
    paths_.push_back(names.at(event));
    menu_texts_.push_back(presentation::menu_text(dialogs, event));
  }
}

bool EventNames::matches(world::Index event, std::string_view name) const {
  const std::optional<std::string>& menu = menu_texts_.at(event);
  return (menu && *menu == name) || matches_name_path(paths_.at(event), name);
}

const std::vector<world::Index>& EventNames::matching(std::string_view name) const {
  // try_emplace leaves an existing entry alone, and a name that matches nothing keeps its empty
  // list, so misses aren't searched again either. References to the values of an unordered_map
  // survive later insertions, so a returned list stays valid while other names are looked up.
  auto [at, added] = found_.try_emplace(std::string(name));
  if (added) {
    for (world::Index event = 0; event < paths_.size(); ++event) {
      if (matches(event, name)) at->second.push_back(event);
    }
  }
  return at->second;
}

std::string EventNames::full_name(world::Index event) const {
  return diagnostics::name_text(paths_.at(event));
}

std::string EventNames::described(world::Index event) const {
  const std::string name = diagnostics::quote(full_name(event));
  const std::optional<std::string>& menu = menu_texts_.at(event);
  const base::NamePath& path = paths_.at(event);
  // An event without a dialog of its own shows its last name part, which says nothing new.
  if (!menu || (!path.empty() && *menu == path.back())) return name;
  return fmt::format("{} ({})", name, base::safe_text(*menu));
}

std::vector<std::string> EventNames::similar(std::string_view name) const {
  if (known_.empty()) {
    std::unordered_set<std::string> seen;
    const auto add = [&](std::string text) {
      // The set takes a copy, so the text can still be moved into known_ afterwards.
      if (seen.insert(text).second) known_.push_back(std::move(text));
    };
    for (world::Index event = 0; event < paths_.size(); ++event) {
      const base::NamePath& path = paths_[event];
      std::string suffix;
      // Builds the same suffixes that matches_name_path accepts, shortest first: "Door", then
      // "hall/Door".
      for (std::size_t i = path.size(); i-- > 0;) {
        suffix = suffix.empty() ? path[i] : path[i] + "/" + suffix;
        add(suffix);
      }
      if (menu_texts_[event]) add(*menu_texts_[event]);
    }
  }
  return diagnostics::similar_names(name, known_);
}

}  // namespace playtest
