// The checker's story tests and random games: --test FILE (repeatable) with --coverage, --random
// GAMES with --steps K, --seed S, --strategy and --ending EXPR (repeatable), and --transcript DIR
// for scripts and games alike. With any of --test and --random the world is loaded as for a check
// and, if it loads without an error, played instead of checked; otherwise the check's report of
// the errors is printed. --json prints either as one JSON document.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "check/world_check.h"
#include "playtest/random_games.h"

namespace check {

struct PlaytestRequest {
  std::vector<std::string> tests;
  std::string transcript_dir;  // empty: none
  bool coverage = false;
  std::uint64_t random_games = 0;  // 0: no random games
  std::uint64_t steps = 1000;
  std::uint64_t seed = 1;
  playtest::Strategy strategy = playtest::Strategy::Curious;
  std::vector<std::string> endings;   // --ending
  std::vector<std::string> failures;  // --failure
  bool json = false;                  // report as one JSON document

  bool requested() const { return !tests.empty() || random_games > 0; }
};

void add_playtest_options(CLI::App& app, PlaytestRequest& request);

// Runs what `request` asks for on the world of `options` and prints its results, as text or as
// JSON: {"config", "warnings" (met while loading), "errors" (an intended ending that does not
// parse), "tests" (playtest::test_summary_json) with scripts, "random"
// (playtest::random_report_json) with games, "status"}; a world that does not load gets the
// check's report of its errors, as report_output.h prints it. Returns the exit status: 1 when the
// world does not load, a script fails, a transcript cannot be written, an intended ending does
// not parse, or, with intended endings declared, a game ends in another ending; 0 otherwise.
int run_playtests(CheckOptions options, const PlaytestRequest& request, std::FILE* out);

}  // namespace check
