// Random playtests: games of random calls from the default values, as a player who picks any
// offered event and never plays backwards. A game ends where nothing can be called (an ending)
// or after the step limit. Game g of a run with seed S is seeded with S + g, so that any game can
// be played again alone ("--random 1 --seed S+g"). The offered events are drawn from in the
// order of their names, not of their indices, so the same seed, limit and world give the same
// games on every run and every machine, whatever order the file system lists the files in.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

#include "playtest/endings.h"
#include "playtest/world.h"

namespace playtest {

struct RandomOptions {
  std::uint64_t games = 1;
  std::uint64_t steps = 1000;  // calls per game at most
  std::uint64_t seed = 1;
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

// `ranks` as name_ranks(world) gives them.
Game play_random_game(World& world, const std::vector<std::uint64_t>& ranks, std::uint64_t seed,
                      std::uint64_t steps);

struct RandomReport {
  RandomOptions options;
  std::vector<bool> reached;     // by event: called in some game
  std::uint64_t endings = 0;     // games that ended where nothing can be called
  std::uint64_t unintended = 0;  // of those, the ones where no declared ending holds
  // By declared ending (as IntendedEndings::texts() lists them): the games that ended where it
  // holds, each game counted at the first that holds, of the intended endings before the failures.
  std::vector<std::uint64_t> reached_endings;
  // The first game that ended in an ending that is not intended: its seed and its step count.
  struct Replay {
    std::uint64_t seed;
    std::uint64_t steps;
  };
  std::optional<Replay> first_unintended;
};

RandomReport play_random_games(World& world, const IntendedEndings& endings,
                               const RandomOptions& options);

// Prints the report: the events that no game reached and their dialogs, each at its header
// ("FILE:LINE: note: ..."), then the games played, the share of events reached, how many games
// ended in each declared ending of `endings`, and how many ended where none holds, with the
// options that replay the first. Returns 1 when endings are declared and a game ended where none
// holds (a failure is an ending the story means to have), 0 otherwise.
int print_random_report(const World& world, const RandomReport& report,
                        const IntendedEndings& endings, std::FILE* out);

}  // namespace playtest
