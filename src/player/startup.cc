#include "player/startup.h"

#include <optional>

#include <fmt/format.h>

#include "base/file.h"
#include "config/config_file.h"
#include "player/play_loop.h"
#include "player/saved_state.h"
#include "player/world_config.h"
#include "simulation/simulation.h"

namespace player {

std::string describe(const SimulationLoadError& error) {
  if (const auto* vornet = std::get_if<definitions::LoadError>(&error)) {
    return fmt::format("Vornet parsing error: {}", definitions::describe(*vornet));
  }
  return fmt::format("Dialog parsing error: {}",
                     story::describe(std::get<story::StoryError>(error)));
}

namespace {

// The dialog shown for an event that the story has none for: one line, the last part of its name.
story::Dialog default_dialog(std::string_view last_part) {
  story::Dialog dialog;
  dialog.blocks.push_back(story::DialogBlock{{}, {std::string(last_part)}});
  return dialog;
}

// What the play loop runs on. It is kept until the process ends (or the next run): a world of
// many events torn down piece by piece at exit costs a good part of what loading it did, and
// the system takes the memory back at once anyway. It stays reachable, so it is no leak.
struct Played {
  simulation::Simulation simulation;
  DialogTable dialogs;
};

Played& keep(Played played) {
  static Played* kept = nullptr;
  delete kept;
  kept = new Played(std::move(played));
  return *kept;
}

void report_load_failure(Console& console, const SimulationLoadError& error) {
  fmt::print(console.err, "Failed to load the simulation: {}\n", describe(error));
}

// Restores the saved state, if the file can be opened. Returns false after a failure, which has
// been reported.
bool restore(const std::string& save_path, simulation::Simulation& simulation, Console& console) {
  auto file = base::File::open_for_reading(save_path);
  if (!file) return true;  // most often the file does not exist yet: start from the beginning
  auto values = read_saved_values(file->fd());
  if (!values) {
    fmt::print(console.err, "Error loading state data: {}\n", base::describe(values.error()));
    return false;
  }
  // A file written for another world would leave aspects without a value, or values for aspects
  // that do not exist.
  const std::size_t aspects = simulation::system(simulation).aspect_count();
  if (values->size() != aspects) {
    fmt::print(console.err, "Error loading state data: expected {} values, found {}\n", aspects,
               values->size());
    return false;
  }
  fmt::print(console.out, "load: [{}]\n", fmt::join(*values, ", "));
  simulation::load_values(simulation, std::move(*values));
  return true;
}

}  // namespace

int run(const std::string& config_path, Console& console) {
  auto paths = open_world_config(config_path);
  if (!paths) {
    config::report_config_error(paths.error(), config_path, console.err);
    return 1;
  }
  const std::optional<std::string>& save_path = paths->save;

  auto definitions = definitions::load_definitions(paths->vornet, paths->aspects);
  if (!definitions) {
    report_load_failure(console, SimulationLoadError(std::move(definitions.error())));
    return 1;
  }
  auto story = story::load_story(paths->story, console.err);
  if (!story) {
    report_load_failure(console, SimulationLoadError(std::move(story.error())));
    return 1;
  }

  // The table takes over the story's packed dialogs; events without one get theirs added there.
  // Each name node is looked up in the story once, however many events share it as a prefix.
  const auto& names = definitions->event_names;
  base::NameTreeLookup in_story(names.tree(), story->names());
  std::vector<story::DialogStore::Id> ids(names.size());
  for (std::size_t event = 0; event < names.size(); ++event) {
    const base::NameTree::Id node = names.node(event);
    const auto path = in_story.find(node);
    auto id = path ? story->take_dialog_id(*path) : std::nullopt;
    ids[event] = id ? *id : story->store().add(default_dialog(names.tree().last_part(node)));
  }
  DialogTable dialogs(std::move(story->store()), std::move(ids));
  // The names and the dialogs that no event took are not needed for play.
  *story = story::Story();
  definitions->aspect_table = {};
  definitions->event_names = {};

  Played& played = keep(
      Played{simulation::create_simulation(std::move(definitions->system)), std::move(dialogs)});
  if (save_path && !restore(*save_path, played.simulation, console)) return 1;
  run_play_loop(played.simulation, played.dialogs, save_path, console);
  return 0;
}

}  // namespace player
