#include "explore/analyses.h"

#include "base/bit_instructions.h"
#include "world/index_check.h"

namespace explore {

Analyses::Analyses(const StateSpace& space, const Exploration& exploration, unsigned threads,
                   std::uint32_t part_states, std::optional<std::uint64_t> states)
    : space_(space),
      exploration_(exploration),
      part_states_(part_states),
      states_(states.value_or(exploration.state_count())),
      parts_(part_states == 0
                 ? 0
                 : static_cast<std::size_t>((states_ + part_states - 1) / part_states)),
      workers_(threads != 0 ? threads : base::worker_threads()) {
  if (part_states == 0 || part_states % 64 != 0) {
    world::stop_index_out_of_range("states of a part", part_states, 0);
  }
  if (!exploration.kept_all() || exploration.bounded()) {
    world::stop_index_out_of_range("the analyses need a complete exploration with every state");
  }
}

bool Analyses::any_callable(std::uint32_t number) const {
  if (space_.packed()) return (space_.count_moves(exploration_.key(number)).flags & kCallable) != 0;
  return space_.offer(exploration_.state_at(number), [](world::Index) {}).callable;
}

StateMarks Analyses::reaching_by_calls(const std::vector<std::uint32_t>& targets) {
  StateMarks marks(exploration_.state_count());
  std::vector<std::uint32_t> level;
  for (const std::uint32_t target : targets) {
    if (marks.mark(target)) level.push_back(target);
  }
  const std::size_t chunk = part_states_;
  std::vector<std::vector<std::uint32_t>> found;
  while (!level.empty()) {
    const std::size_t chunks = (level.size() + chunk - 1) / chunk;
    found.resize(std::max(found.size(), chunks));
    workers_.run(chunks, chunks > 1, [&](std::size_t c, unsigned) {
      found[c].clear();
      const std::size_t first = c * chunk;
      revert_from(std::span<const std::uint32_t>(level).subspan(
                      first, std::min(chunk, level.size() - first)),
                  marks, found[c]);
    });
    level.clear();
    for (std::size_t c = 0; c < chunks; ++c)
      level.insert(level.end(), found[c].begin(), found[c].end());
  }
  return marks;
}

ORVEL_BIT_INSTRUCTIONS void Analyses::revert_from(std::span<const std::uint32_t> from,
                                                  StateMarks& marks,
                                                  std::vector<std::uint32_t>& out) const {
  for (const std::uint32_t state : from) {
    for_each_move(
        state,
        [&](Step, std::uint32_t next) {
          if (marks.mark(next)) out.push_back(next);
        },
        Direction::Backwards);
  }
}

}  // namespace explore

namespace explore {

CallOrder Analyses::by_calls_from_start() {
  CallOrder out;
  out.number.assign(exploration_.state_count(), CallOrder::kNone);
  out.number[0] = 0;
  out.state.push_back(0);
  out.event.push_back(0);
  out.level_ends.push_back(1);
  const std::size_t words = (space_.event_count() + 63) / 64;
  out.callable.assign(words, 0);
  // A successor found from a parent of the level, and the call that found it.
  struct Found {
    std::uint32_t state;
    std::uint32_t parent;
    std::uint32_t event;
  };
  struct Piece {
    std::vector<Found> found;
    // The events its parents call, and the words of them set: a deep world has a level for each
    // of its many states, so a level clears and reads only the words it set.
    std::vector<std::uint64_t> callable;
    std::vector<std::size_t> set_words;
  };
  const auto claim = [&](std::uint32_t state) {
    return std::atomic_ref<std::uint32_t>(out.number[state]);
  };
  const std::size_t chunk = part_states_;
  std::vector<Piece> pieces;
  std::vector<std::size_t> offsets;
  for (std::size_t begin = 0; begin < out.state.size();) {
    const std::size_t end = out.state.size();
    const std::size_t chunks = (end - begin + chunk - 1) / chunk;
    if (pieces.size() < chunks) pieces.resize(chunks);
    // Each successor that no earlier level numbered takes the lowest parent that calls it: the
    // parents' own numbers, in the order of the level.
    workers_.run(chunks, chunks > 1, [&](std::size_t c, unsigned) {
      Piece& piece = pieces[c];
      piece.found.clear();
      if (piece.callable.size() != words) piece.callable.assign(words, 0);
      const std::size_t last = std::min(end, begin + (c + 1) * chunk);
      for (std::size_t p = begin + c * chunk; p < last; ++p) {
        const auto parent = static_cast<std::uint32_t>(p);
        const std::size_t first = piece.found.size();
        for_each_move(
            out.state[p],
            [&](Step step, std::uint32_t next) {
              const auto event = static_cast<std::uint32_t>(step.event);
              std::uint64_t& word = piece.callable[event / 64];
              if (word == 0) piece.set_words.push_back(event / 64);
              word |= std::uint64_t{1} << (event % 64);
              std::uint32_t held = claim(next).load(std::memory_order_relaxed);
              // Numbered already: at an earlier level, or at this one, where its number names
              // itself (a claim names a parent of the level, another state).
              if (held < begin || (held < end && out.state[held] == next)) return;
              for (std::size_t k = first; k < piece.found.size(); ++k) {
                if (piece.found[k].state == next)
                  return;  // found from this parent by a lower event
              }
              while (held > parent &&
                     !claim(next).compare_exchange_weak(held, parent, std::memory_order_relaxed)) {
              }
              piece.found.push_back(Found{next, parent, event});
            },
            Direction::Forwards);
      }
    });
    // Each piece keeps the successors its parents claimed, then numbers them after the pieces
    // before it.
    workers_.run(chunks, chunks > 1, [&](std::size_t c, unsigned) {
      std::vector<Found>& found = pieces[c].found;
      std::erase_if(found, [&](const Found& f) {
        return claim(f.state).load(std::memory_order_relaxed) != f.parent;
      });
    });
    offsets.assign(chunks + 1, end);
    for (std::size_t c = 0; c < chunks; ++c) {
      offsets[c + 1] = offsets[c] + pieces[c].found.size();
      for (const std::size_t w : pieces[c].set_words) {
        out.callable[w] |= pieces[c].callable[w];
        pieces[c].callable[w] = 0;
      }
      pieces[c].set_words.clear();
    }
    out.state.resize(offsets[chunks]);
    out.event.resize(offsets[chunks]);
    workers_.run(chunks, chunks > 1, [&](std::size_t c, unsigned) {
      std::size_t at = offsets[c];
      for (const Found& f : pieces[c].found) {
        out.number[f.state] = static_cast<std::uint32_t>(at);
        out.state[at] = f.state;
        out.event[at] = f.event;
        ++at;
      }
    });
    begin = end;
    if (out.state.size() > end)
      out.level_ends.push_back(static_cast<std::uint32_t>(out.state.size()));
  }
  out.state.shrink_to_fit();
  out.event.shrink_to_fit();
  return out;
}

}  // namespace explore
