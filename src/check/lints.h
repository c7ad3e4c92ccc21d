// The lints: what is likely wrong in a world that loads, or can never happen in it. Each is a
// function from the loaded world (and, for those that need it, its exploration) to warnings in a
// fixed order; placing them in text or JSON is the printers' business (report_output.h).
#pragma once

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/name_path.h"
#include "check/checked_world.h"
#include "check/findings.h"
#include "check/reach.h"
#include "explore/analyses.h"
#include "explore/explore.h"
#include "world/event_system.h"

namespace check {

// Events without a dialog and events whose name path an earlier event has (at their headers, in
// event order), then dialogs that belong to no event (at their headers, or, for the text before
// the first header of a story file, at its first line; in the order read), with the events they
// may have been meant for (one part of the name differing by case or a small edit). A story file
// whose name prefix the definitions lack is one warning, in place of its dialogs', with the
// names of the definitions it may have been meant for. The player gives a
// dialog to the first event of its name path only. An event whose name path lies below one of
// `unread_story` (the name paths of story files or directories that failed) may have its
// dialog there and is not warned about.
std::vector<CheckWarning> dialog_warnings(const CheckedWorld& world,
                                          const std::vector<base::NamePath>& unread_story);

// Speaker lines and parameter lines of the story files read whole (all of `story_files` but
// those in `failed`) that read like something else: a speaker who speaks only there, with
// several words before the colon and a lower-case letter after it, and parameter lines that read
// like text. In the order of the files and their lines.
std::vector<CheckWarning> dialog_line_warnings(const CheckedWorld& world,
                                               const std::vector<std::string>& failed);

// Events made of the lines before the first header of a definition file that has headers (at
// line 1 of the file), in event order.
std::vector<FileEvent> file_event_warnings(const CheckedWorld& world);

// Values that a change writes but no condition reads (as a requirement or the value a change
// starts from), that are neither the default nor the value at `start`, and that are close to a
// value of the aspect that a condition reads: at the first change that writes them.
std::vector<UnreadValue> unread_value_warnings(const CheckedWorld& world,
                                               const std::vector<world::Index>& start);

// Values that a condition requires but that no event writes, forwards or backwards, and that are
// neither the default nor the value at `start`: nothing that requires them can happen. One
// warning per aspect and value, at the first condition that requires it (line and column),
// counting the events that do, with the values of the aspect it may have been meant to be.
std::vector<UnwrittenValue> unwritten_value_warnings(const CheckedWorld& world,
                                                     const std::vector<world::Index>& start);

// Moves each warning of `never` (never_callable_warnings) whose event can never be called
// because every alternative requires a value of `values` (unwritten_value_warnings) under the
// first such value's warning, as a consequence. When the exploration was bounded, `never` is
// empty and such events are found from the values alone.
void list_consequences(const CheckedWorld& world, const std::vector<world::Index>& start,
                       const Exploration& exploration, std::vector<UnwrittenValue>& values,
                       std::vector<NeverCallable>& never);

// With an aspect file: aspects that conditions name but no declaration has (at the first
// condition naming them). For every declared aspect: one that no condition names, or whose
// default no condition names (at its declaration). With "did you mean" suggestions.
std::vector<CheckWarning> name_warnings(const CheckedWorld& world);

// By event: whether the player shows it with the default dialog (no dialog of its name path, or
// an earlier event of the same name path took it).
std::vector<bool> events_without_dialog(const CheckedWorld& world);

// The values (aspect, value) of unwritten_value_warnings.
std::set<std::pair<world::Index, world::Index>> unwritten_value_set(
    const CheckedWorld& world, const std::vector<world::Index>& start);

// Events that no explored state can call, in event order. Empty when the exploration was bounded:
// an event not called so far may still be callable beyond it.
std::vector<NeverCallable> never_callable_warnings(const CheckedWorld& world,
                                                   const Exploration& exploration);

// The first `listed` stuck states the exploration lists, each with a shortest way to it, found
// where its last step led; the initial state belongs to the configuration at `config`, which chose
// the start.
std::vector<CheckWarning> stuck_state_warnings(const CheckedWorld& world,
                                               const Exploration& exploration,
                                               const Location& config, std::size_t listed);

// Events that some explored state can call but no state that calls alone reach: they can be
// called only after playing backwards. At their headers, in event order, each with a shortest
// path that ends with its call. Empty when the exploration was bounded. The states are read on
// `threads` threads (as ExploreOptions::threads), `part_states` at a time; the exploration kept
// every state.
std::vector<CheckWarning> only_backwards_warnings(
    const CheckedWorld& world, const StateSpace& space, const Exploration& exploration,
    const CallReach& reach, unsigned threads = 0,
    std::uint32_t part_states = explore::Analyses::kPartStates);

}  // namespace check
