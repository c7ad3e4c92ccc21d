#include "loading/load_world.h"

#include <utility>

#include <fmt/core.h>

namespace loading {

void StopAtFirstFailure::unreadable_entry(const std::string& directory) {
  story::warn_unreadable_entry(warnings_, directory);
}

bool CollectingObserver::definitions_failed(const definitions::LoadError& error) {
  definition_errors.push_back(error);
  return true;
}

void CollectingObserver::event_defined(world::Index event, std::size_t header_line) {
  if (event_sources.size() <= event) event_sources.resize(event + 1);
  event_sources[event] = Source{definition_files.size() - 1, header_line};
}

bool CollectingObserver::story_failed(const story::StoryError& error) {
  story_errors.push_back(error);
  return true;
}

void CollectingObserver::unreadable_entry(const std::string& directory) {
  unreadable_entries.push_back(directory);
}

void CollectingObserver::dialog_defined(const base::NameTree& names, base::NameTree::Id path,
                                        std::size_t header_line) {
  if (!copy_names_ || !copy_names_->copies_from(names)) copy_names_.emplace(names, dialog_names);
  dialogs.push_back(DialogSource{.path = copy_names_->copy(path),
                                 .source = Source{story_files.size() - 1, header_line}});
}

std::expected<definitions::LoadedDefinitions, definitions::LoadError> load_world_definitions(
    const WorldPaths& paths, Observer& observer) {
  return definitions::load_definitions(paths.vornet, paths.aspects, observer);
}

std::expected<story::Story, story::StoryError> load_world_story(const WorldPaths& paths,
                                                                Observer& observer) {
  return story::load_story(paths.story, observer);
}

std::string describe(const LoadError& error) {
  if (const auto* vornet = std::get_if<definitions::LoadError>(&error)) {
    return fmt::format("Vornet parsing error: {}", definitions::describe(*vornet));
  }
  return fmt::format("Dialog parsing error: {}",
                     story::describe(std::get<story::StoryError>(error)));
}

std::expected<LoadedWorld, LoadError> load_world(const WorldPaths& paths, Observer& observer) {
  auto definitions = load_world_definitions(paths, observer);
  if (!definitions) return std::unexpected(LoadError(std::move(definitions.error())));
  auto story = load_world_story(paths, observer);
  if (!story) return std::unexpected(LoadError(std::move(story.error())));
  return LoadedWorld{std::move(*definitions), std::move(*story)};
}

}  // namespace loading
