// The simulation driver: one EventSystem together with the one play-through state that belongs to
// it, and what a turn of the player needs from them: the events that can happen next, forwards
// (callable) or backwards (revertable), as a list of choices, and calling or reverting the event
// at a position of that list. Knows nothing of names, dialogs, files or the console.
//
// A turn takes one ChoiceList, reads it, and either ends it with call_choice or revert_choice or
// drops it. While a ChoiceList exists its Simulation must not change in any other way and must
// stay where it is: the list points to it. Single-threaded.
#pragma once

#include <cstddef>
#include <vector>

#include "world/event_system.h"
#include "world/simulation_state.h"

namespace simulation {

class ChoiceList;

class Simulation {
 public:
  Simulation(Simulation&&) = default;
  Simulation& operator=(Simulation&&) = default;
  Simulation(const Simulation&) = delete;
  Simulation& operator=(const Simulation&) = delete;

 private:
  Simulation(world::EventSystem system, std::size_t threads);

  friend Simulation create_simulation(world::EventSystem system, std::size_t threads);
  friend ChoiceList callable_choices(Simulation& simulation);
  friend ChoiceList revertable_choices(Simulation& simulation);
  friend void call_choice(ChoiceList list, std::size_t position);
  friend void revert_choice(ChoiceList list, std::size_t position);
  friend void load_values(Simulation& simulation, std::vector<world::Index> values);
  friend const std::vector<world::Index>& values(const Simulation& simulation);
  friend const world::SimulationState& state(const Simulation& simulation);
  friend const world::EventSystem& system(const Simulation& simulation);

  world::EventSystem system_;
  world::SimulationState state_;
};

// The offer of one turn: the events of one of the state's two sets, in ascending event index.
// Positions run from 0 to size() - 1. Move-only; a list moved from is empty.
class ChoiceList {
 public:
  ChoiceList(ChoiceList&& other) noexcept;
  ChoiceList& operator=(ChoiceList&& other) noexcept;
  ChoiceList(const ChoiceList&) = delete;
  ChoiceList& operator=(const ChoiceList&) = delete;

  std::size_t size() const { return events_.size(); }
  bool empty() const { return events_.empty(); }
  // The event index at `position`; a position not below size() stops the program with an
  // index-out-of-range message.
  world::Index event_at(std::size_t position) const;

 private:
  ChoiceList(Simulation* simulation, std::vector<world::Index> events);

  friend ChoiceList callable_choices(Simulation& simulation);
  friend ChoiceList revertable_choices(Simulation& simulation);
  friend void call_choice(ChoiceList list, std::size_t position);
  friend void revert_choice(ChoiceList list, std::size_t position);

  Simulation* simulation_;
  std::vector<world::Index> events_;
};

// Takes over the system and completes it (EventSystem::complete, on up to `threads` threads);
// the state has every aspect at its default value.
Simulation create_simulation(world::EventSystem system, std::size_t threads = 1);

// The events that can be called now, in ascending event index.
ChoiceList callable_choices(Simulation& simulation);
// The events that can be reverted now, in ascending event index.
ChoiceList revertable_choices(Simulation& simulation);

// Calls the event at `position` of a list from callable_choices on the list's simulation, and
// ends the list. A position not below the list's size stops the program with an index-out-of-range
// message.
void call_choice(ChoiceList list, std::size_t position);
// Reverts the event at `position` of a list from revertable_choices, as call_choice does.
void revert_choice(ChoiceList list, std::size_t position);

// Replaces the state with one computed from `values` (one value index per aspect); the old state
// is dropped. The number of values is not compared with the number of aspects here: the caller
// settles that (an aspect that a change names but `values` lacks stops the program when a match
// looks at it).
void load_values(Simulation& simulation, std::vector<world::Index> values);

// The current value index of every aspect, by aspect index.
const std::vector<world::Index>& values(const Simulation& simulation);
const world::SimulationState& state(const Simulation& simulation);
const world::EventSystem& system(const Simulation& simulation);

}  // namespace simulation
