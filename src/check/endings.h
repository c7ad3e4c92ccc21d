// Where play ends and whether it ends as the author meant. An ending is a state where nothing
// can be called. An intended ending is a condition on values ("ending boat: safe" under "# Check"
// in the configuration, or --ending); a state where one holds has reached it, even if idle events
// can still be called there. From the states an exploration stored:
// - endings are grouped by the event that led to them, so that variants of one dead end that
//   differ only in unrelated aspects count as one; with intended endings declared, each group of
//   endings where none holds is a warning;
// - a soft lock is a state from which no state where an intended ending holds can be reached by
//   calls alone: the player can only get out by playing backwards;
// - an intended ending that holds in no reachable state is a warning.
// Failures (failure endings, "failure boat: lost") are bad endings the story means to have: a
// state where one holds is neither an ending that is not intended nor a soft lock, but states
// from which only failures can be reached are soft locks. Each failure reached is counted with
// the nearest path to it; one that holds nowhere is a warning.
// Nothing is claimed of soft locks or unreached endings when the exploration was bounded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "check/checked_world.h"
#include "check/findings.h"
#include "check/reach.h"
#include "explore/analyses.h"
#include "playtest/endings.h"

namespace check {

// One declared intended ending or failure.
struct IntendedEnding {
  std::string text;
  Location where;                       // the configuration file, or "--ending" or "--failure"
  playtest::IntendedEndings condition;  // this alternative alone
  bool failure = false;
};

struct EndingFindings {
  std::vector<CheckWarning> warnings;
  // Without intended endings: the endings in groups, the nearest group first, at most `listed`.
  std::vector<ListedState> groups;
  std::uint64_t groups_total = 0;
  std::uint64_t intended = 0;  // endings where an intended ending holds
  std::uint64_t failures = 0;  // endings where a failure holds and no intended one
  // The failures that hold in a reachable state, in the order declared.
  std::vector<ReachedFailure> reached_failures;
  std::optional<std::uint64_t> soft_locks;  // with intended endings, when known
};

// What the endings are read from: a world explored from `start`, and what was asked.
struct EndingQuery {
  const CheckedWorld& world;
  const StateSpace& space;
  const Exploration& exploration;
  const CallReach& reach;
  const std::vector<IntendedEnding>& intended;
  const std::vector<world::Index>& start;
  std::size_t listed;      // groups and locked paths listed at most
  const Location& config;  // where findings at the start are placed
  unsigned threads = 0;    // to read the states with, as ExploreOptions::threads
  std::uint32_t part_states = explore::Analyses::kPartStates;  // read together on one thread
};

// The endings of the explored states.
EndingFindings ending_findings(const EndingQuery& query);

}  // namespace check
