#include "playtest/random_games.h"

#include <algorithm>
#include <random>
#include <string>

#include <fmt/format.h>

#include "base/name_path.h"
#include "base/text.h"
#include "world/simulation_state.h"

namespace playtest {
namespace {

// A number below `n` (n > 0), each equally likely. The engine's output is fixed by the standard,
// and so, unlike a library distribution, is this: the same seed picks the same events everywhere.
std::uint64_t below(std::mt19937_64& engine, std::uint64_t n) {
  // The outputs below 2^64 mod n would make the first values likelier; they are drawn again.
  const std::uint64_t rejected = (0 - n) % n;
  for (;;) {
    const std::uint64_t drawn = engine();
    if (drawn >= rejected) return drawn % n;
  }
}

}  // namespace

Game play_random_game(World& world, std::uint64_t seed, std::uint64_t steps) {
  simulation::Simulation& simulation = world.simulation;
  simulation::load_values(simulation, world::default_values(simulation::system(simulation)));
  std::mt19937_64 engine(seed);
  Game game;
  for (;;) {
    simulation::ChoiceList choices = simulation::callable_choices(simulation);
    if (choices.empty()) {
      game.ended = true;
      return game;
    }
    if (game.calls.size() == steps) return game;
    const std::size_t position = below(engine, choices.size());
    game.calls.push_back(choices.event_at(position));
    simulation::call_choice(std::move(choices), position);
  }
}

RandomReport play_random_games(World& world, const IntendedEndings& endings,
                               const RandomOptions& options) {
  RandomReport report;
  report.options = options;
  report.reached.assign(world.event_names.size(), false);
  for (std::uint64_t g = 0; g < options.games; ++g) {
    const std::uint64_t seed = options.seed + g;
    const Game game = play_random_game(world, seed, options.steps);
    for (world::Index event : game.calls) report.reached[event] = true;
    if (!game.ended) continue;
    ++report.endings;
    if (endings.intended(simulation::values(world.simulation))) continue;
    ++report.unintended;
    if (!report.first_unintended) {
      report.first_unintended = RandomReport::Replay{seed, game.calls.size()};
    }
  }
  return report;
}

int print_random_report(const World& world, const RandomReport& report, bool endings_declared,
                        std::FILE* out) {
  const RandomOptions& options = report.options;
  const std::vector<world::Index> unreached = unmarked_by_header(world, report.reached);
  for (world::Index event : unreached) {
    const std::string name = base::to_display(base::join_name_path(world.event_names.at(event)));
    fmt::print(out, "{}: note: Event \"{}\" was reached by no game\n",
               where(world.event_headers.at(event)), name);
    if (const auto& dialog = world.dialog_headers.at(event)) {
      fmt::print(out, "{}: note: Its dialog was shown in no game\n", where(*dialog));
    }
  }
  fmt::print(out, "Random games: {} of at most {} steps, seeds {} to {}\n", options.games,
             options.steps, options.seed, options.seed + options.games - 1);
  const std::size_t events = report.reached.size();
  const std::size_t reached = events - unreached.size();
  // Rounded down, so that 100% means every event.
  fmt::print(out, "  {} of {} events reached ({}%)\n", reached, events,
             events == 0 ? 100 : reached * 100 / events);
  const std::string_view ended =
      endings_declared ? "in an ending that is not intended" : "where nothing can be called";
  if (report.unintended == 0) {
    fmt::print(out, "  No game ended {}\n", ended);
  } else {
    fmt::print(
        out, "  {} of {} games ended {}{}; replay the first with --random 1 --seed {} --steps {}\n",
        report.unintended, options.games, ended,
        endings_declared ? "" : " (no ending is declared intended)", report.first_unintended->seed,
        report.first_unintended->steps);
  }
  std::fflush(out);
  return endings_declared && report.unintended > 0 ? 1 : 0;
}

}  // namespace playtest
