#include "playtest/random_games.h"

#include <algorithm>
#include <random>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "diagnostics/diagnostic.h"
#include "world/simulation_state.h"

namespace playtest {
namespace {

// The kind codes of the report's notes.
constexpr std::string_view kUnreachedEvent = "unreached-event";
constexpr std::string_view kUnshownDialog = "unshown-dialog";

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

std::vector<std::uint64_t> name_ranks(const World& world) {
  const definitions::EventNameTable& names = world.event_names;
  std::vector<world::Index> events(names.size());
  for (world::Index event = 0; event < events.size(); ++event) events[event] = event;
  // Any fixed order of the names serves; that of their packed forms is the cheapest.
  const std::vector<std::uint64_t> name_order = names.tree().packed_ranks();
  std::sort(events.begin(), events.end(), [&](world::Index a, world::Index b) {
    const std::uint64_t rank_a = name_order[names.node(a)];
    const std::uint64_t rank_b = name_order[names.node(b)];
    return rank_a != rank_b ? rank_a < rank_b : a < b;
  });
  std::vector<std::uint64_t> ranks(events.size());
  for (std::size_t rank = 0; rank < events.size(); ++rank) ranks[events[rank]] = rank;
  return ranks;
}

Game play_random_game(World& world, const std::vector<std::uint64_t>& ranks, std::uint64_t seed,
                      std::uint64_t steps) {
  simulation::Simulation& simulation = world.simulation;
  simulation::load_values(simulation, world::default_values(simulation::system(simulation)));
  std::mt19937_64 engine(seed);
  Game game;
  std::vector<std::size_t> by_name;  // positions of the offer, in the order of the names
  for (;;) {
    simulation::ChoiceList choices = simulation::callable_choices(simulation);
    if (choices.empty()) {
      game.ended = true;
      return game;
    }
    if (game.calls.size() == steps) return game;
    by_name.resize(choices.size());
    for (std::size_t position = 0; position < by_name.size(); ++position) {
      by_name[position] = position;
    }
    std::sort(by_name.begin(), by_name.end(), [&](std::size_t a, std::size_t b) {
      return ranks[choices.event_at(a)] < ranks[choices.event_at(b)];
    });
    const std::size_t position = by_name[below(engine, choices.size())];
    game.calls.push_back(choices.event_at(position));
    simulation::call_choice(std::move(choices), position);
  }
}

RandomReport play_random_games(World& world, const IntendedEndings& endings,
                               const RandomOptions& options) {
  RandomReport report;
  report.options = options;
  report.reached.assign(world.event_names.size(), false);
  report.reached_endings.assign(endings.texts().size(), 0);
  const std::vector<std::uint64_t> ranks = name_ranks(world);
  for (std::uint64_t g = 0; g < options.games; ++g) {
    const std::uint64_t seed = options.seed + g;
    const Game game = play_random_game(world, ranks, seed, options.steps);
    for (world::Index event : game.calls) report.reached[event] = true;
    if (!game.ended) continue;
    ++report.endings;
    if (const auto held = endings.holding(simulation::values(world.simulation))) {
      ++report.reached_endings[*held];
      continue;
    }
    ++report.unintended;
    if (!report.first_unintended) {
      report.first_unintended = RandomReport::Replay{seed, game.calls.size()};
    }
  }
  return report;
}

int print_random_report(const World& world, const RandomReport& report,
                        const IntendedEndings& endings, std::FILE* out) {
  const bool endings_declared = endings.declared();
  const RandomOptions& options = report.options;
  const std::vector<world::Index> unreached = unmarked_by_header(world, report.reached);
  for (world::Index event : unreached) {
    const std::string name = diagnostics::name_text(world.event_names.at(event));
    diagnostics::print(
        out, diagnostics::Diagnostic{.severity = diagnostics::Severity::Note,
                                     .kind = kUnreachedEvent,
                                     .where = world.event_headers.at(event),
                                     .message = fmt::format("Event {} was reached by no game",
                                                            diagnostics::quote(name))});
    if (const auto& dialog = world.dialog_headers.at(event)) {
      diagnostics::print(out,
                         diagnostics::Diagnostic{.severity = diagnostics::Severity::Note,
                                                 .kind = kUnshownDialog,
                                                 .where = *dialog,
                                                 .message = "Its dialog was shown in no game"});
    }
  }
  fmt::print(out, "Random games: {} of at most {} steps, seeds {} to {}\n", options.games,
             options.steps, options.seed, options.seed + options.games - 1);
  const std::size_t events = report.reached.size();
  const std::size_t reached = events - unreached.size();
  // Rounded down, so that 100% means every event.
  fmt::print(out, "  {} of {} events reached ({}%)\n", reached, events,
             events == 0 ? 100 : reached * 100 / events);
  bool failures = false;
  for (std::size_t i = 0; i < endings.texts().size(); ++i) {
    const EndingText& ending = endings.texts()[i];
    failures = failures || ending.failure;
    const std::uint64_t games = report.reached_endings.at(i);
    fmt::print(out, "  {} ended in {} {}\n",
               games == 0 ? std::string("No game")
                          : fmt::format("{} {}", games, games == 1 ? "game" : "games"),
               ending.failure ? "failure ending" : "intended ending",
               diagnostics::quote(ending.text));
  }
  const std::string_view ended = failures ? "in an ending that is neither intended nor a failure"
                                 : endings_declared ? "in an ending that is not intended"
                                                    : "where nothing can be called";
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
