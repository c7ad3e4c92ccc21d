/*
 * Joins the loaded definitions, the sources noted while loading and the story into one World,
 * whose header tables are indexed by event. Dialogs are matched to events through their name
 * paths, and unmarked_by_header later uses the headers to list events in source order.
 */
#include "playtest/world.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "base/name_path.h"

namespace playtest {

std::vector<world::Index> unmarked_by_header(const World& world, const std::vector<bool>& marked) {
  std::vector<world::Index> events;
  for (world::Index event = 0; event < marked.size(); ++event) {
    if (!marked[event]) events.push_back(event);
  }
  std::sort(events.begin(), events.end(), [&world](world::Index a, world::Index b) {
    const Location& at_a = world.event_headers.at(a);
    const Location& at_b = world.event_headers.at(b);
    // Equal headers fall back to the event index, which keeps the order the same on every run.
    return at_a != at_b ? at_a < at_b : a < b;
  });
  return events;
}

World make_world(definitions::LoadedDefinitions definitions,
                 const loading::CollectingObserver& sources, story::Story& story,
                 const std::function<std::string(std::string_view)>& shown) {
  const definitions::EventNameTable& names = definitions.event_names;
  std::vector<Location> event_headers;
  event_headers.reserve(names.size());
  // Entries are appended without an index, so event_sources has to be in event order.
  for (const loading::Source& source : sources.event_sources) {
    event_headers.push_back(
        Location{shown(sources.definition_files.at(source.file)), source.header_line});
  }
  // A dialog goes to the first event of its name path; of equal name paths the story keeps the
  // one read last.
  std::unordered_map<base::NameTree::Id, std::size_t> last_source;  // by dialog name node
  for (std::size_t i = 0; i < sources.dialogs.size(); ++i) {
    last_source[sources.dialogs[i].path] = i;
  }
  base::NameTreeLookup in_dialogs(names.tree(), sources.dialog_names);
  std::vector<std::optional<Location>> dialog_headers(names.size());
  for (world::Index event = 0; event < names.size(); ++event) {
    const auto node = in_dialogs.find(names.node(event));
    const auto found = node ? last_source.find(*node) : last_source.end();
    if (found == last_source.end()) continue;
    const loading::Source& source = sources.dialogs[found->second].source;
    dialog_headers[event] =
        Location{shown(sources.story_files.at(source.file)), source.header_line};
    // Erasing the entry leaves later events of the same name path without a dialog header.
    last_source.erase(found);
  }
  // Has to come before the return: names refers to definitions.event_names, which is moved from
  // there.
  presentation::DialogTable dialogs = presentation::take_dialogs(story, names);
  return World{simulation::create_simulation(std::move(definitions.system)),
               std::move(definitions.event_names),
               std::move(definitions.aspect_table),
               std::move(dialogs),
               std::move(event_headers),
               std::move(dialog_headers)};
}

}  // namespace playtest
