/*
 * Puts a loaded world's paths, events and steps into the form that findings show. Locations go
 * through shown_path, which makes the text displayable as its last step, after any joining.
 */
#include "check/checked_world.h"

#include "base/fs.h"
#include "base/name_path.h"
#include "base/text.h"

namespace check {

std::string shown_path(std::string_view changed_to, std::string_view path) {
  if (changed_to.empty() || path.starts_with('/')) return base::to_display(path);
  while (path.starts_with("./")) path.remove_prefix(2);
  // An empty path, which is also what the loop leaves of "./", stands for the directory itself, so
  // nothing is joined to it.
  if (path.empty() || path == ".") return base::to_display(changed_to);
  return base::to_display(base::join_path(changed_to, path));
}

Location CheckedWorld::event_location(world::Index event) const {
  const loading::Source& source = sources.event_sources.at(event);
  return Location{shown(sources.definition_files.at(source.file)), source.header_line};
}

std::string CheckedWorld::event_name(world::Index event) const {
  return name_text(definitions.event_names.at(event));
}

std::vector<NamedStep> CheckedWorld::named(const std::vector<Step>& path) const {
  std::vector<NamedStep> out;
  out.reserve(path.size());
  for (const Step& step : path) out.push_back(NamedStep{event_name(step.event), step.direction});
  return out;
}

}  // namespace check
