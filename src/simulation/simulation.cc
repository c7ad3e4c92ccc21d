/*
 * Ties a completed event system to its current state and lets a turn step that state through a
 * list of choices. A list holds a snapshot of event indices and a pointer to its simulation;
 * calling or reverting consumes the list, looks up the event at a position and changes the state
 * in place. A list taken before such a step may no longer match the state, so a new one is taken
 * for the next turn.
 */
#include "simulation/simulation.h"

#include <utility>

#include "world/index_check.h"

namespace simulation {
namespace {

world::EventSystem completed(world::EventSystem system, std::size_t threads) {
  system.complete(world::EventSystem::Requirers::Uncrowded, threads);
  return system;
}

}  // namespace

// The state is computed from system_, so system_ must stay declared before state_: members are
// initialised in declaration order.
Simulation::Simulation(world::EventSystem system, std::size_t threads)
    : system_(completed(std::move(system), threads)),
      state_(world::state_from_values(system_, world::default_values(system_), threads)) {}

ChoiceList::ChoiceList(Simulation* simulation, std::vector<world::Index> events)
    : simulation_(simulation), events_(std::move(events)) {}

ChoiceList::ChoiceList(ChoiceList&& other) noexcept
    : simulation_(std::exchange(other.simulation_, nullptr)),
      events_(std::exchange(other.events_, {})) {}

// Moving a list onto itself keeps its contents, as each exchange hands back the old value before
// it is assigned.
ChoiceList& ChoiceList::operator=(ChoiceList&& other) noexcept {
  simulation_ = std::exchange(other.simulation_, nullptr);
  events_ = std::exchange(other.events_, {});
  return *this;
}

world::Index ChoiceList::event_at(std::size_t position) const {
  world::check_index("choice position", position, events_.size());
  return events_[position];
}

Simulation create_simulation(world::EventSystem system, std::size_t threads) {
  return Simulation(std::move(system), threads);
}

ChoiceList callable_choices(Simulation& simulation) {
  return ChoiceList(&simulation, world::callable_events(simulation.state_));
}

ChoiceList revertable_choices(Simulation& simulation) {
  return ChoiceList(&simulation, world::revertable_events(simulation.state_));
}

void call_choice(ChoiceList list, std::size_t position) {
  // The position is checked before simulation_ is followed, so a moved-from list, which has size 0
  // and a null pointer, stops here.
  const world::Index event = list.event_at(position);
  world::call(list.simulation_->system_, list.simulation_->state_, event);
}

void revert_choice(ChoiceList list, std::size_t position) {
  const world::Index event = list.event_at(position);
  world::revert(list.simulation_->system_, list.simulation_->state_, event);
}

void load_values(Simulation& simulation, std::vector<world::Index> values) {
  simulation.state_ = world::state_from_values(simulation.system_, std::move(values));
}

const std::vector<world::Index>& values(const Simulation& simulation) {
  return simulation.state_.values;
}

const world::SimulationState& state(const Simulation& simulation) { return simulation.state_; }

const world::EventSystem& system(const Simulation& simulation) { return simulation.system_; }

}  // namespace simulation
