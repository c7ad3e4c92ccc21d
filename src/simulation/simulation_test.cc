/*
 * Drives a simulation through its public functions on a small system and compares values and
 * choices as rendered text. Events are numbered in the order they are given to the builder, while
 * a step takes a position in the current list, so the two differ as soon as an event is not on
 * offer. The tests cover the starting state, steps in both directions, loading values, empty and
 * moved-from lists, and positions out of range.
 */
#include "simulation/simulation.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "world/test_util.h"

namespace simulation {
namespace {

using world::Index;
using world::test::render;

// Over the aspects a and b: a toggle of a, an event that needs a = 1 and changes b, one that
// needs b = 2, and an empty alternative.
world::EventSystem sample_system() {
  return world::test::build(2, {{"a:0>1", "a:1>0"}, {"a:1>1 b:0>1"}, {"b:2>2"}, {""}});
}

std::vector<Index> events_of(const ChoiceList& list) {
  std::vector<Index> out;
  for (std::size_t position = 0; position < list.size(); ++position) {
    out.push_back(list.event_at(position));
  }
  return out;
}

TEST(Simulation, StartsWithEveryAspectAtItsDefault) {
  Simulation simulation = create_simulation(sample_system());
  EXPECT_EQ("[0,0]", render(values(simulation)));
  // With a = 0, event 0 can be called through a:0>1 and reverted through a:1>0, so it stands in
  // both lists. Event 3 asks for nothing and is always there; event 1 lacks a = 1 and event 2
  // lacks b = 2.
  EXPECT_EQ("[0,3]", render(events_of(callable_choices(simulation))));
  EXPECT_EQ("[0,3]", render(events_of(revertable_choices(simulation))));
  EXPECT_EQ(4u, system(simulation).event_count());
}

// Each row takes a list in its direction and steps at a position of it, on the state the rows
// before it left.
TEST(Simulation, CallsAndRevertsTheEventAtAPosition) {
  // The rows depend on their order. The first sets a to 1, which brings in event 1; the second
  // calls it and b becomes 1; the third reverts it and b is 0 again. In the fourth, position 2 is
  // event 3, which changes no value. The last reverts event 0 from a = 1 to a = 0.
  const struct {
    bool forwards;
    std::size_t position;
    std::string_view offered, values, callable, revertable;
  } rows[] = {
      {true, 0, "[0,3]", "[1,0]", "[0,1,3]", "[0,3]"},
      {true, 1, "[0,1,3]", "[1,1]", "[0,3]", "[0,1,3]"},
      {false, 1, "[0,1,3]", "[1,0]", "[0,1,3]", "[0,3]"},
      {true, 2, "[0,1,3]", "[1,0]", "[0,1,3]", "[0,3]"},  // the empty alternative
      {false, 0, "[0,3]", "[0,0]", "[0,3]", "[0,3]"},
  };
  Simulation simulation = create_simulation(sample_system());
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.offered));
    ChoiceList list = row.forwards ? callable_choices(simulation) : revertable_choices(simulation);
    EXPECT_EQ(row.offered, render(events_of(list)));
    if (row.forwards) {
      call_choice(std::move(list), row.position);
    } else {
      revert_choice(std::move(list), row.position);
    }
    EXPECT_EQ(row.values, render(values(simulation)));
    EXPECT_EQ(row.callable, render(events_of(callable_choices(simulation))));
    EXPECT_EQ(row.revertable, render(events_of(revertable_choices(simulation))));
  }
}

TEST(Simulation, LoadedValuesReplaceTheState) {
  Simulation simulation = create_simulation(sample_system());
  // Moves a to 1 first, so that the load has a changed state to replace.
  call_choice(callable_choices(simulation), 0);
  load_values(simulation, {1, 2});
  EXPECT_EQ("[1,2]", render(values(simulation)));
  const world::SimulationState fresh =
      world::state_from_values(system(simulation), std::vector<Index>{1, 2});
  EXPECT_EQ(render(fresh), render(state(simulation)));
  // Event 2 needs b = 2 before and after, so it appears in both directions; event 1 needs b = 0 to
  // be called and b = 1 to be reverted, so it is in neither list.
  EXPECT_EQ("[0,2,3]", render(events_of(callable_choices(simulation))));
  EXPECT_EQ("[0,2,3]", render(events_of(revertable_choices(simulation))));
}

TEST(Simulation, AnEmptyListCanOnlyBeDropped) {
  Simulation simulation = create_simulation(world::test::build(1, {{"a:0>1"}}));
  ChoiceList revertable = revertable_choices(simulation);
  // Reverting a:0>1 needs a = 1, but a starts at 0.
  EXPECT_TRUE(revertable.empty());
  EXPECT_EQ(0u, revertable.size());

  ChoiceList callable = callable_choices(simulation);
  ChoiceList moved = std::move(callable);
  EXPECT_TRUE(callable.empty());  // NOLINT(bugprone-use-after-move): a moved-from list is empty
  EXPECT_EQ(1u, moved.size());
}

TEST(SimulationDeathTest, PositionsOutsideTheListStopTheProgram) {
  Simulation simulation = create_simulation(sample_system());
  EXPECT_DEATH(callable_choices(simulation).event_at(2),
               "index out of range: choice position 2 is not below 2");
  EXPECT_DEATH(call_choice(callable_choices(simulation), 2),
               "index out of range: choice position 2 is not below 2");
  EXPECT_DEATH(revert_choice(revertable_choices(simulation), 7),
               "index out of range: choice position 7 is not below 2");
  // A death test runs its statement in a child process, so the call made here does not alter the
  // simulation of this test. After that call events 0 and 3 can be reverted, which makes position
  // 2 the first one out of range.
  EXPECT_DEATH(
      {
        call_choice(callable_choices(simulation), 0);
        revert_choice(revertable_choices(simulation), 2);
      },
      "index out of range: choice position 2 is not below 2");
  Simulation without_alternatives = create_simulation(world::test::build(1, {{}}));
  EXPECT_DEATH(call_choice(callable_choices(without_alternatives), 0),
               "index out of range: choice position 0 is not below 0");
}

}  // namespace
}  // namespace simulation
