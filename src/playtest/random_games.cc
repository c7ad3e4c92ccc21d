/*
 * Plays seeded random games on one shared world and reports which events and endings they reached.
 * play_random_games computes the name ranks once, then runs play_random_game for each seed,
 * passing along the reached flags that steer curious games. After a game that ended, it reads the
 * simulation's values to sort the ending into the report, before the next game resets them. The
 * printed report, the JSON and the exit status are all derived from that RandomReport.
 */
#include "playtest/random_games.h"

#include <algorithm>
#include <random>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "diagnostics/diagnostic.h"
#include "playtest/transcript.h"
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
  // For n = 3, 2^64 mod 3 is 1, so only the output 0 is drawn again and the other 2^64 - 1 outputs
  // fall evenly on the three results. Fewer than half of the outputs are rejected for any n, so
  // the loop rarely runs long.
  for (;;) {
    const std::uint64_t drawn = engine();
    if (drawn >= rejected) return drawn % n;
  }
}

}  // namespace

// Sorts the event indices by name, then inverts that order so that a rank can be looked up by
// event.
std::vector<std::uint64_t> name_ranks(const World& world) {
  const definitions::EventNameTable& names = world.event_names;
  std::vector<world::Index> events(names.size());
  for (world::Index event = 0; event < events.size(); ++event) events[event] = event;
  // Any fixed order of the names serves; that of their packed forms is the cheapest.
  const std::vector<std::uint64_t> name_order = names.tree().packed_ranks();
  std::sort(events.begin(), events.end(), [&](world::Index a, world::Index b) {
    const std::uint64_t rank_a = name_order[names.node(a)];
    const std::uint64_t rank_b = name_order[names.node(b)];
    // std::sort doesn't keep equal elements in order, so events with the same name need the index
    // to have a fixed place.
    return rank_a != rank_b ? rank_a < rank_b : a < b;
  });
  std::vector<std::uint64_t> ranks(events.size());
  // If the sorted events are 2, 0, 1, the ranks by event become 1, 2, 0.
  for (std::size_t rank = 0; rank < events.size(); ++rank) ranks[events[rank]] = rank;
  return ranks;
}

// Leaves the simulation in the state where the game stopped; play_random_games reads the values
// from there. `reached` must have an entry for each event, since it also gives the size of
// `called`.
Game play_random_game(World& world, const std::vector<std::uint64_t>& ranks, std::uint64_t seed,
                      std::uint64_t steps, Strategy strategy, std::vector<bool>& reached,
                      base::FileWriter* transcript) {
  simulation::Simulation& simulation = world.simulation;
  // The world still holds the state of the game before, so without this reset a game would depend
  // on where that one stopped.
  simulation::load_values(simulation, world::default_values(simulation::system(simulation)));
  std::mt19937_64 engine(seed);
  Game game;
  std::vector<bool> called(reached.size(), false);  // by this game
  std::vector<std::size_t> by_name;  // positions of the offer, in the order of the names
  std::vector<std::size_t> drawn_from;
  for (;;) {
    simulation::ChoiceList choices = simulation::callable_choices(simulation);
    // Tested before the step limit, so a game whose last permitted call leads to a state without
    // choices counts as ended. replay_options relies on this when it uses a game's own call count
    // as the limit.
    if (choices.empty()) {
      game.ended = true;
      if (transcript) transcript->append("# ended: nothing can be called\n");
      return game;
    }
    if (game.calls.size() == steps) {
      if (transcript) transcript->append(fmt::format("# stopped after {} steps\n", steps));
      return game;
    }
    by_name.resize(choices.size());
    // The offer changes with each call and the sort below shuffles the positions, so they are
    // filled in anew.
    for (std::size_t position = 0; position < by_name.size(); ++position) {
      by_name[position] = position;
    }
    // Sorts positions rather than the choices themselves, because writing and calling a choice
    // need its position in the offer. Ranks are distinct between events, which makes the draw
    // independent of the order in which the offer lists them.
    std::sort(by_name.begin(), by_name.end(), [&](std::size_t a, std::size_t b) {
      return ranks[choices.event_at(a)] < ranks[choices.event_at(b)];
    });
    const std::vector<std::size_t>* pool = &by_name;
    if (strategy == Strategy::Curious) {
      // The least called tier that the offer holds: 0 for no game, 1 for not this game.
      const auto tier = [&](std::size_t position) {
        const world::Index event = choices.event_at(position);
        // Calls set both flags, so an event in tier 1 was called by an earlier game but not by
        // this one.
        return !reached[event] ? 0 : !called[event] ? 1 : 2;
      };
      int least = 2;
      for (std::size_t position : by_name) least = std::min(least, tier(position));
      // Offered tiers of 2, 0, 1, 0 leave the two events of tier 0 to draw from. When the least is
      // 2, this game has called everything on offer and the pool stays the whole offer.
      if (least < 2) {
        drawn_from.clear();
        for (std::size_t position : by_name) {
          if (tier(position) == least) drawn_from.push_back(position);
        }
        pool = &drawn_from;
      }
    }
    // The pool can't be empty, as below() requires: the offer has at least one choice, and the
    // least tier was taken from one of them.
    const std::size_t position = (*pool)[below(engine, pool->size())];
    const world::Index event = choices.event_at(position);
    game.calls.push_back(event);
    reached[event] = true;
    called[event] = true;
    // The transcript must be written first, because call_choice takes over the choices.
    if (transcript) {
      write_offer(*transcript, world.dialogs, choices, true);
      write_pick(*transcript, world.dialogs, choices, position, true);
    }
    simulation::call_choice(std::move(choices), position);
  }
}

// Each ended game adds either to one entry of reached_endings or to unintended, so together these
// sum to `endings`. Games stopped by the step limit appear in neither.
RandomReport play_random_games(World& world, const IntendedEndings& endings,
                               const RandomOptions& options) {
  RandomReport report;
  report.options = options;
  report.reached.assign(world.event_names.size(), false);
  report.reached_endings.assign(endings.texts().size(), 0);
  const std::vector<std::uint64_t> ranks = name_ranks(world);
  std::optional<TranscriptDirectory> transcripts;
  if (options.transcript_dir) {
    transcripts.emplace(*options.transcript_dir,
                        options.transcript_shown.value_or(*options.transcript_dir),
                        [&report](diagnostics::Diagnostic failure) {
                          report.transcript_failures.push_back(std::move(failure));
                        });
  }
  for (std::uint64_t g = 0; g < options.games; ++g) {
    const std::uint64_t seed = options.seed + g;
    // begin() may give no writer, and the game is then played without a transcript. The calls are
    // the same either way, since writing draws nothing from the engine.
    base::FileWriter* transcript =
        transcripts ? transcripts->begin(fmt::format("game-{}.txt", g + 1)) : nullptr;
    if (transcript) transcript->append(fmt::format("# game {}, seed {}\n", g + 1, seed));
    const Game game = play_random_game(world, ranks, seed, options.steps, options.strategy,
                                       report.reached, transcript);
    // Closes the game's transcript before the `continue` below, so that games stopped by the limit
    // get this too.
    if (transcripts) transcripts->end();
    if (!game.ended) continue;
    ++report.endings;
    // With no endings declared nothing can hold, so every ended game is counted as unintended.
    // That is why random_status also asks whether endings are declared.
    if (const auto held = endings.holding(simulation::values(world.simulation))) {
      ++report.reached_endings[*held];
      continue;
    }
    ++report.unintended;
    if (!report.first_unintended) {
      report.first_unintended = RandomReport::Replay{g + 1, seed, game.calls.size()};
    }
  }
  return report;
}

namespace {

// The events that no game reached, each at its header, followed by its dialog's.
std::vector<diagnostics::Diagnostic> unreached_notes(const World& world,
                                                     const RandomReport& report) {
  std::vector<diagnostics::Diagnostic> notes;
  for (world::Index event : unmarked_by_header(world, report.reached)) {
    const std::string name = diagnostics::name_text(world.event_names.at(event));
    notes.push_back(diagnostics::Diagnostic{
        .severity = diagnostics::Severity::Note,
        .kind = kUnreachedEvent,
        .where = world.event_headers.at(event),
        .message = fmt::format("Event {} was reached by no game", diagnostics::quote(name))});
    // This note must directly follow that of its event, because "Its" in the message refers back
    // to it.
    if (const auto& dialog = world.dialog_headers.at(event)) {
      notes.push_back(diagnostics::Diagnostic{.severity = diagnostics::Severity::Note,
                                              .kind = kUnshownDialog,
                                              .where = *dialog,
                                              .message = "Its dialog was shown in no game"});
    }
  }
  return notes;
}

std::size_t reached_count(const RandomReport& report) {
  return static_cast<std::size_t>(std::count(report.reached.begin(), report.reached.end(), true));
}

// The options that play the first game that ended in an ending that is not intended again: a
// curious game with the games before it, a uniform one alone.
std::string replay_options(const RandomReport& report) {
  const RandomOptions& options = report.options;
  // The caller must make sure that first_unintended is set; both callers test for an unintended
  // ending first.
  const RandomReport::Replay& first = *report.first_unintended;
  // With seed 5 and game 3 the first to end unintended, a curious run is replayed with --random 3
  // --seed 5 and a uniform one with --random 1 --seed 7. The curious replay keeps the original
  // step limit, because another limit could change what the earlier games reached and so what this
  // one draws.
  return options.strategy == Strategy::Curious
             ? fmt::format("--random {} --seed {} --steps {}", first.game, options.seed,
                           options.steps)
             : fmt::format("--random 1 --seed {} --steps {} --strategy uniform", first.seed,
                           first.steps);
}

}  // namespace

int random_status(const RandomReport& report, bool endings_declared) {
  return !report.transcript_failures.empty() || (endings_declared && report.unintended > 0) ? 1 : 0;
}

// `endings` must be the ones the games were played with, since report.reached_endings is read by
// the same indices.
int print_random_report(const World& world, const RandomReport& report,
                        const IntendedEndings& endings, std::FILE* out) {
  const bool endings_declared = endings.declared();
  const RandomOptions& options = report.options;
  for (const diagnostics::Diagnostic& failure : report.transcript_failures) {
    diagnostics::print(out, failure);
  }
  for (const diagnostics::Diagnostic& note : unreached_notes(world, report)) {
    diagnostics::print(out, note);
  }
  fmt::print(out, "Random games: {} of at most {} steps, seeds {} to {}\n", options.games,
             options.steps, options.seed, options.seed + options.games - 1);
  // 199 of 200 events print as 99%. A world without events prints 100%, which also avoids a
  // division by zero.
  const std::size_t events = report.reached.size();
  const std::size_t reached = reached_count(report);
  // Rounded down, so that 100% means every event.
  fmt::print(out, "  {} of {} events reached ({}%)\n", reached, events,
             events == 0 ? 100 : reached * 100 / events);
  // Set when at least one failure is declared, so that the closing line mentions failures only in
  // that case.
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
  // replay_options needs a first unintended game, and there is one exactly when this count isn't
  // zero.
  if (report.unintended == 0) {
    fmt::print(out, "  No game ended {}\n", ended);
  } else {
    fmt::print(out, "  {} of {} games ended {}{}; replay the first with {}\n", report.unintended,
               options.games, ended, endings_declared ? "" : " (no ending is declared intended)",
               replay_options(report));
  }
  std::fflush(out);
  return random_status(report, endings_declared);
}

// Takes its notes, counts and replay options from the same helpers as the printed report, so the
// two agree. Like there, `endings` must be the ones that the games were played with.
diagnostics::Json random_report_json(const World& world, const RandomReport& report,
                                     const IntendedEndings& endings) {
  using diagnostics::Json;
  const bool endings_declared = endings.declared();
  Json reached_endings = Json::array();
  for (std::size_t i = 0; i < endings.texts().size(); ++i) {
    reached_endings.push_back(Json{{"ending", endings.texts()[i].text},
                                   {"failure", endings.texts()[i].failure},
                                   {"games", report.reached_endings.at(i)}});
  }
  const RandomOptions& options = report.options;
  const auto json_of = [](const std::vector<diagnostics::Diagnostic>& found) {
    Json out = Json::array();
    for (const diagnostics::Diagnostic& diagnostic : found) {
      out.push_back(diagnostics::to_json(diagnostic));
    }
    return out;
  };
  // Stays null in the output when no game ended unintended, so the key is present in either case.
  Json first = nullptr;
  if (report.first_unintended) {
    first = Json{{"game", report.first_unintended->game},
                 {"seed", report.first_unintended->seed},
                 {"steps", report.first_unintended->steps},
                 {"replay", replay_options(report)}};
  }
  return Json{{"games", options.games},
              {"steps", options.steps},
              {"seeds", Json::array({options.seed, options.seed + options.games - 1})},
              {"strategy", options.strategy == Strategy::Curious ? "curious" : "uniform"},
              {"errors", json_of(report.transcript_failures)},
              {"unreached", json_of(unreached_notes(world, report))},
              {"events", report.reached.size()},
              {"reached", reached_count(report)},
              {"endings", report.endings},
              {"unintended", report.unintended},
              {"endings_declared", endings_declared},
              {"reached_endings", std::move(reached_endings)},
              {"first_unintended", std::move(first)}};
}

}  // namespace playtest
