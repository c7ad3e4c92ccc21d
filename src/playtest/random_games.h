// Random playtests: games of random calls from the default values, as a player who never plays
// backwards. A game ends where nothing can be called (an ending) or after the step limit. Game g
// of a run with seed S is seeded with S + g. The offered events are drawn from in the order of
// their names, not of their indices, so the same seed, limit, strategy and world give the same
// games on every run and every machine, whatever order the file system lists the files in.
//
// By default a game is curious: it draws among the offered events that no game of the run has
// called yet, or when there are none among those that it has not called itself, and only then
// among all. A corridor of steps among many events that change nothing is so walked to its end,
// where a uniform draw would wander among the idle events. A curious game depends on the games
// before it, so it is played again by playing them too ("--random g+1 --seed S"); a uniform
// game can be played again alone ("--random 1 --seed S+g --strategy uniform").
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "base/file_writer.h"
#include "diagnostics/diagnostic.h"
#include "playtest/endings.h"
#include "playtest/world.h"

namespace playtest {

enum class Strategy {
  Curious,  // what no game, then what this game, has not called yet first
  Uniform,  // every offered event equally likely
};

struct RandomOptions {
  std::uint64_t games = 1;
  std::uint64_t steps = 1000;  // calls per game at most
  std::uint64_t seed = 1;
  Strategy strategy = Strategy::Curious;
  // A directory (created when missing) that receives one transcript per game, "game-N.txt" for
  // game N counted from 1, and how messages name it.
  std::optional<std::string> transcript_dir = {};
  std::optional<std::string> transcript_shown = {};
};

// The events one game calls, in order, from the default values; `ended` tells whether it stopped
// where nothing can be called rather than at the limit.
struct Game {
  std::vector<world::Index> calls;
  bool ended = false;
};

// By event: its place among all events ordered by name path (events of equal name paths by
// index).
std::vector<std::uint64_t> name_ranks(const World& world);

// `ranks` as name_ranks(world) gives them. `reached` (by event: called by an earlier game) is
// what a curious game avoids; the game adds its calls to it. With a `transcript`, writes to it
// what a player would have seen.
Game play_random_game(World& world, const std::vector<std::uint64_t>& ranks, std::uint64_t seed,
                      std::uint64_t steps, Strategy strategy, std::vector<bool>& reached,
                      base::FileWriter* transcript = nullptr);

struct RandomReport {
  RandomOptions options;
  std::vector<bool> reached;     // by event: called in some game
  std::uint64_t endings = 0;     // games that ended where nothing can be called
  std::uint64_t unintended = 0;  // of those, the ones where no declared ending holds
  // By declared ending (as IntendedEndings::texts() lists them): the games that ended where it
  // holds, each game counted at the first that holds, of the intended endings before the failures.
  std::vector<std::uint64_t> reached_endings;
  // The first game that ended in an ending that is not intended: its number in the run (from
  // 1), its seed and its step count.
  struct Replay {
    std::uint64_t game;
    std::uint64_t seed;
    std::uint64_t steps;
  };
  std::optional<Replay> first_unintended;
  // The transcripts that could not be written (at most one: no later game gets one).
  std::vector<diagnostics::Diagnostic> transcript_failures;
};

RandomReport play_random_games(World& world, const IntendedEndings& endings,
                               const RandomOptions& options);

// Prints the report: the transcripts that could not be written, the events that no game reached
// and their dialogs, each at its header ("FILE:LINE: note: ..."), then the games played, the
// share of events reached, how many games ended in each declared ending of `endings`, and how
// many ended where none holds, with the options that replay the first. Returns random_status().
int print_random_report(const World& world, const RandomReport& report,
                        const IntendedEndings& endings, std::FILE* out);

// 1 when a transcript could not be written, or endings are declared and a game ended where none
// holds (a failure is an ending the story means to have); 0 otherwise.
int random_status(const RandomReport& report, bool endings_declared);

// {"games", "steps", "seeds": [first, last], "strategy", "errors": [...] (the transcripts),
// "unreached": [...] (notes at the events' headers and their dialogs'), "events", "reached",
// "endings", "unintended", "endings_declared", "reached_endings": [{"ending", "failure", "games"}]
// (by declared ending), "first_unintended": {"game", "seed", "steps", "replay"} or null},
// findings in diagnostics' JSON form.
diagnostics::Json random_report_json(const World& world, const RandomReport& report,
                                     const IntendedEndings& endings);

}  // namespace playtest
