#include "player/startup.h"

#include <optional>

#include <fmt/format.h>

#include "base/file.h"
#include "base/quote.h"
#include "base/threads.h"
#include "config/config_file.h"
#include "loading/load_world.h"
#include "loading/save_file.h"
#include "loading/saved_state.h"
#include "loading/world_config.h"
#include "player/play_loop.h"
#include "playtest/endings.h"
#include "simulation/simulation.h"

namespace player {

namespace {

// What the play loop runs on. It is kept until the process ends (or the next run): a world of
// many events torn down piece by piece at exit costs a good part of what loading it did, and
// the system takes the memory back at once anyway. It stays reachable, so it is no leak.
struct Played {
  simulation::Simulation simulation;
  DialogTable dialogs;
  loading::StateNames names;  // for the saves
  // When the world asks the player to stop at its endings: the endings and failures.
  std::optional<playtest::IntendedEndings> endings;
};

Played& keep(Played played) {
  static Played* kept = nullptr;
  delete kept;
  kept = new Played(std::move(played));
  return *kept;
}

// Restores the saved state, if there is one. Returns false after a failure, which has been
// reported.
bool restore(const std::string& save_path, simulation::Simulation& simulation,
             const loading::StateNames& names, Console& console) {
  auto restored = loading::read_saved_state(save_path, names);
  if (!restored) {
    // A file that does not exist yet: play starts from the beginning.
    if (loading::no_save_yet(restored.error())) return true;
    console.write_err(fmt::format("{}\n", loading::describe(restored.error())));
    return false;
  }
  if (restored->kept_by_name) {
    console.write_err(fmt::format(
        "{}\n", loading::describe_match_by_name(*restored->kept_by_name, names.aspect_count())));
  }
  console.write_out(fmt::format("load: [{}]\n", fmt::join(restored->values, ", ")));
  simulation::load_values(simulation, std::move(restored->values));
  return true;
}

// The world ready for play, or none after a failure, which has been reported. With `files_read`,
// every definition and story file read is added to it.
std::optional<Played> load(const std::string& config_path, Console& console,
                           std::optional<std::string>& save_path,
                           std::vector<std::string>* files_read) {
  auto paths = loading::open_world_config(config_path);
  if (!paths) {
    console.write_err(config::config_error_report(paths.error(), config_path) + "\n");
    return std::nullopt;
  }
  save_path = paths->save;

  loading::StopAtFirstFailure observer(console.err, files_read);
  auto world = loading::whole(loading::load_world(*paths, observer));
  if (!world) {
    console.write_err(
        fmt::format("Failed to load the simulation: {}\n", loading::describe(world.error())));
    return std::nullopt;
  }
  if (files_read != nullptr && paths->aspects) files_read->push_back(*paths->aspects);
  definitions::LoadedDefinitions& definitions = world->definitions;
  story::Story& story = world->story;

  // Without the key the endings are not read at all, and play is as it always was.
  std::optional<playtest::IntendedEndings> endings;
  if (config::take_value(paths->other_keys, loading::kStopAtEndingsKey) == "yes") {
    auto parsed =
        playtest::IntendedEndings::parse(playtest::ending_texts(paths->repeated, config_path, {}),
                                         playtest::AspectNames(definitions.aspect_table));
    if (!parsed) {
      console.write_err(
          fmt::format("Failed to load the endings: {}\n", playtest::describe(parsed.error())));
      return std::nullopt;
    }
    endings = std::move(*parsed);
  }

  DialogTable dialogs = presentation::take_dialogs(story, definitions.event_names);
  // The saves name every aspect and value, so that a save survives edits of the world.
  loading::StateNames state_names =
      save_path ? loading::StateNames(definitions.aspect_table) : loading::StateNames();
  // The other names and the dialogs that no event took are not needed for play.
  definitions.aspect_table = {};
  definitions.event_names = {};

  // The index of the world's changes is built on the threads the load had.
  return Played{simulation::create_simulation(std::move(definitions.system), base::load_threads()),
                std::move(dialogs), std::move(state_names), std::move(endings)};
}

}  // namespace

int run(const std::string& config_path, Console& console) {
  std::optional<std::string> save_path;
  auto loaded = load(config_path, console, save_path, nullptr);
  if (!loaded) return 1;
  Played& played = keep(std::move(*loaded));
  // The lock is held until the player ends, so that no second player writes the same file.
  loading::SaveLock lock;
  if (save_path) {
    auto locked = loading::lock_save(*save_path);
    if (!locked) {
      console.write_err(loading::describe(locked.error(), *save_path) + "\n");
      return 1;
    }
    lock = std::move(*locked);
    if (!restore(*save_path, played.simulation, played.names, console)) return 1;
  }
  StoryEnded ended;
  if (played.endings) {
    ended = [&endings = *played.endings](std::span<const world::Index> values) {
      return endings.holding(values).has_value();
    };
  }
  if (!run_play_loop(played.simulation, played.dialogs, save_path, console, played.names,
                     lock.save_mode(), ended)) {
    console.write_err(
        fmt::format("Error writing to standard output: {}\n", base::error_text(console.out_error)));
    return 1;
  }
  return 0;
}

std::optional<WorldFiles> load_only(const std::string& config_path, Console& console) {
  WorldFiles read;
  if (!load(config_path, console, read.save, &read.files)) return std::nullopt;
  return read;
}

}  // namespace player
