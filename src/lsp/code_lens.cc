/*
 * Makes the lens titles of a definition file from the world's occurrences. One pass counts the
 * references of every event, and a second turns the declarations in the asked file into lenses,
 * with the exploration's result put before the count.
 */
#include "lsp/code_lens.h"

#include <fmt/format.h>

namespace lsp {

std::string lens_title(const Reachability* reach, std::string_view event, std::size_t references) {
  std::string prefix;
  if (reach) {
    if (const auto found = reach->find(event); found != reach->end()) {
      prefix = reach_words(found->second) + " · ";
    }
  }
  return fmt::format("{}{} reference{}", prefix, references, references == 1 ? "" : "s");
}

std::vector<Lens> code_lenses(const WorldNames& world, const std::string& path,
                              const Reachability* reach) {
  // The places references_to would give for each event, counted in one pass.
  std::vector<std::size_t> references(world.event_names.size(), 0);
  // Counting is finished before any title is made, since a reference can come after the
  // declaration. Files are not filtered here: references count from the whole world, and only
  // declarations are held to `path`.
  for (const Occurrence& occurrence : world.occurrences) {
    const auto* event = std::get_if<EventName>(&occurrence.subject);
    if (event && occurrence.use != Use::Declaration) ++references.at(event->event);
  }
  std::vector<Lens> out;
  for (const Occurrence& occurrence : world.occurrences) {
    const auto* event = std::get_if<EventName>(&occurrence.subject);
    if (!event || occurrence.use != Use::Declaration || occurrence.place.file != path) continue;
    out.push_back(Lens{occurrence.place, lens_title(reach, world.event_names.at(event->event),
                                                    references.at(event->event))});
  }
  return out;
}

}  // namespace lsp
