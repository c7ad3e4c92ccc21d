/*
 * Finds where events can first be called and which stored states calls alone reach, with shortest
 * paths to them. CallReach refers to an exploration, which must outlive it, and adds a search by
 * calls when that exploration also played backwards. States then have two numbers, the
 * exploration's and the one by calls, and order_ translates between them. Without order_ the two
 * are the same, and questions go straight to the exploration. nearest_callable stands apart: it
 * scans states in parallel through a reader that the caller supplies.
 */
#include "check/reach.h"

#include <algorithm>

#include "base/threads.h"
#include "explore/call_path.h"
#include "world/index_check.h"

namespace check {

// An exploration that kept every state can look the step up; otherwise the whole path is rebuilt
// for its last step. The start has an empty path and no such step, hence the stop.
Step last_move(const Exploration& exploration, std::uint32_t state) {
  if (exploration.kept_all()) return exploration.last_step(state);
  const std::vector<Step> path = exploration.path_to(state);
  if (path.empty()) world::stop_index_out_of_range("the start state has no parent");
  return path.back();
}

// Several threads call `read` at the same time, each with its own state to fill, so it must allow
// that. When `stop` ends the search early, kNoState may also mean that the event was not looked
// for far enough.
std::vector<std::uint32_t> nearest_callable(
    const StateSpace& space, std::uint64_t states,
    const std::function<void(std::uint32_t, explore::State&)>& read,
    const std::vector<world::Index>& wanted, unsigned threads, std::uint32_t part_states,
    const std::atomic<bool>* stop) {
  std::vector<std::uint32_t> nearest(wanted.size(), kNoState);
  if (wanted.empty() || part_states == 0) return nearest;
  // Rounds up, so that a last, shorter part counts: 1000 states in parts of 64 make 16 parts, the
  // last holding states 960 to 999.
  const std::uint64_t parts = (states + part_states - 1) / part_states;
  base::Workers workers(threads != 0 ? threads : base::worker_threads());
  const std::size_t round = workers.count();
  std::vector<std::vector<std::uint32_t>> first(round);
  std::size_t left = wanted.size();
  for (std::uint64_t begin_part = 0; begin_part < parts && left > 0; begin_part += round) {
    // Looked at between rounds, so a round that has begun runs to its end and its finds are kept.
    // Relaxed order is enough for a flag that guards no other data.
    if (stop && stop->load(std::memory_order_relaxed)) break;
    const auto in_round =
        static_cast<std::size_t>(std::min<std::uint64_t>(round, parts - begin_part));
    // Each task writes to its own first[k] and merely reads `nearest`, which changes after the
    // round, so the tasks need no lock.
    workers.run(in_round, in_round > 1, [&](std::size_t k, unsigned) {
      std::vector<std::uint32_t>& found = first[k];
      found.assign(wanted.size(), kNoState);
      // Each state is tried with the events not found so far alone, so that a state costs what
      // they cost, not what the world's many events do.
      std::vector<std::uint32_t> missing;
      for (std::size_t i = 0; i < wanted.size(); ++i) {
        if (nearest[i] == kNoState) missing.push_back(static_cast<std::uint32_t>(i));
      }
      const std::uint64_t begin = (begin_part + k) * part_states;
      const std::uint64_t end = std::min(states, begin + part_states);
      explore::State state;
      for (std::uint64_t s = begin; s < end && !missing.empty(); ++s) {
        const auto number = static_cast<std::uint32_t>(s);
        read(number, state);
        // A found event is replaced by the last one in the list, and j stays put to try that one
        // next: with missing {0, 1, 2}, finding 0 leaves {2, 1} and goes on with 2.
        for (std::size_t j = 0; j < missing.size();) {
          if (!space.can_call(state, wanted[missing[j]])) {
            ++j;
            continue;
          }
          found[missing[j]] = number;
          missing[j] = missing.back();
          missing.pop_back();
        }
      }
    });
    // The lowest part's first state for each event is the nearest.
    for (std::size_t k = 0; k < in_round; ++k) {
      // Parts are merged in ascending order and the first find stands: if part 1 found an event at
      // state 70 and part 2 at state 130, 70 is kept.
      for (std::size_t i = 0; i < wanted.size(); ++i) {
        if (nearest[i] == kNoState && first[k][i] != kNoState) {
          nearest[i] = first[k][i];
          --left;
        }
      }
    }
  }
  return nearest;
}

// order_ stays empty in two cases that known_ tells apart: a bounded exploration, where nothing is
// known, and one made by calls alone, whose own numbers and paths already are the answer.
CallReach::CallReach(const StateSpace& space, const Exploration& exploration, bool by_calls_alone,
                     unsigned threads, std::uint32_t part_states)
    : exploration_(exploration) {
  if (exploration.bounded()) return;
  known_ = true;
  if (by_calls_alone) return;
  explore::Analyses analyses(space, exploration, threads, part_states);
  order_.emplace(analyses.by_calls_from_start());
}

void read_state(const Exploration& exploration, std::uint32_t number, explore::State& out) {
  // A packed state is its key; another one is kept whole, and copied into the room of the last.
  if (exploration.space().packed()) {
    out = exploration.state_at(number);
  } else {
    out = exploration.state(number);
  }
}

std::uint32_t CallReach::number(std::uint32_t by_calls) const {
  return order_ ? order_->state.at(by_calls) : by_calls;
}

std::uint32_t CallReach::distance(std::uint32_t by_calls) const {
  return order_ ? order_->distance(by_calls) : exploration_.distance(by_calls);
}

std::uint64_t CallReach::reached_count() const {
  return order_ ? order_->state.size() : exploration_.state_count();
}

bool CallReach::callable(world::Index event) const {
  return order_ ? order_->callable_somewhere(event) : exploration_.callable_somewhere(event);
}

explore::State CallReach::state_at(std::uint32_t by_calls) const {
  return exploration_.state_at(order_ ? order_->state.at(by_calls) : by_calls);
}

// order_ stores for each state the call that found it but not its parent, so the parent is
// computed. If A led from the start to state 2 and B from there to state 5, path_to(5) collects B,
// then A, and reverses them. Number 0, the start, gives an empty path.
std::vector<Step> CallReach::path_to(std::uint32_t by_calls) const {
  if (!order_) return exploration_.path_to(by_calls);
  // The calls that found each state, walked back by undoing them.
  std::vector<Step> path;
  explore::State at = state_at(by_calls);
  while (by_calls != 0) {
    const Step step{order_->event[by_calls], Direction::Forwards};
    path.push_back(step);
    // Changes `at` into the parent state, which is then looked up in the exploration and
    // translated to its number by calls. Either step failing means that order_ and the exploration
    // disagree, and going on would give a wrong path.
    if (!exploration_.space().apply(at, Step{step.event, Direction::Backwards})) {
      world::stop_index_out_of_range("a call that found a state cannot be undone");
    }
    const std::optional<std::uint32_t> parent = exploration_.number_of(at);
    if (!parent || order_->number[*parent] == explore::CallOrder::kNone) {
      world::stop_index_out_of_range("the parent of a state that calls reach is not among them");
    }
    by_calls = order_->number[*parent];
  }
  std::reverse(path.begin(), path.end());
  return path;
}

// A state that the exploration did not store gives false rather than a stop.
bool CallReach::reached_by_calls(const explore::State& state) const {
  if (!order_) world::stop_index_out_of_range("no search by calls alone beside this exploration");
  const std::optional<std::uint32_t> number = exploration_.number_of(state);
  return number && order_->number[*number] != explore::CallOrder::kNone;
}

// The exploration's distance counts steps both ways, so calls alone can equal it but not beat it.
// A state 3 steps away that takes 5 calls gives nothing here, and callers fall back to the
// exploration's path.
std::optional<std::uint32_t> CallReach::as_short_by_calls(std::uint32_t state) const {
  if (!order_) return std::nullopt;
  const std::uint32_t by_calls = order_->number[state];
  // The test for kNone comes first, because distance() takes the number of a state that calls
  // reach.
  if (by_calls == explore::CallOrder::kNone ||
      order_->distance(by_calls) != exploration_.distance(state)) {
    return std::nullopt;
  }
  return by_calls;
}

std::vector<Step> CallReach::best_path(std::uint32_t state) const {
  if (!known_) {
    // A bound stopped the exploration, and there are not all its states to search by calls: the
    // stored states give a path of calls of the same length where one exists.
    if (auto calls = explore::call_path(exploration_, state)) return std::move(*calls);
    return exploration_.path_to(state);
  }
  if (const std::optional<std::uint32_t> by_calls = as_short_by_calls(state)) {
    return path_to(*by_calls);
  }
  return exploration_.path_to(state);
}

// Must choose as best_path does: the event that found the state is the one path_to collects first,
// which ends up last once the path is reversed.
Step CallReach::best_last_step(std::uint32_t state) const {
  if (const std::optional<std::uint32_t> by_calls = as_short_by_calls(state)) {
    return Step{order_->event[*by_calls], Direction::Forwards};
  }
  return exploration_.last_step(state);
}

}  // namespace check
