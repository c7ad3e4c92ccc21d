#include "explore/analyses.h"

#include "base/bit_instructions.h"
#include "world/index_check.h"

namespace explore {

Analyses::Analyses(const StateSpace& space, const Exploration& exploration, unsigned threads,
                   std::uint32_t part_states)
    : space_(space),
      exploration_(exploration),
      part_states_(part_states),
      parts_(static_cast<std::size_t>((exploration.state_count() + part_states - 1) / part_states)),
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
    for_each_move(state, [&](Step step, std::uint32_t next) {
      if (step.direction == Direction::Backwards && marks.mark(next)) out.push_back(next);
    });
  }
}

}  // namespace explore
