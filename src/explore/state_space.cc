/*
 * Compiles an event system and its start values into tables that test and apply moves on compact
 * states. Each changing aspect gets small codes, with the start as code 0; a state is then either
 * one packed key or, when the codes need too many bits, a list of the aspects that differ from the
 * start, ascending by aspect. The constructor builds the tables in order of dependence: values,
 * bit layout, ops, then the masks and ranks of the packed form. The other methods read them,
 * branching on packed_ where the form matters, and child_offer() derives a child's offer from its
 * parent's.
 */
#include "explore/state_space.h"

#include <algorithm>
#include <bit>
#include <string>
#include <string_view>

#include "base/hash.h"
#include "world/changing_aspects.h"
#include "world/index_check.h"

namespace explore {
namespace {

// Stops the program unless a caller's list has the length the state space needs.
void require_size(std::string_view what, std::size_t size, std::size_t wanted) {
  if (size != wanted) {
    world::stop_index_out_of_range(std::string(what) + ": " + std::to_string(size) +
                                   " given where " + std::to_string(wanted) + " are needed");
  }
}

std::uint64_t low_bits(std::uint32_t width) {
  // A shift by 64 would be undefined, so the full width is a case of its own; width 0 gives 0.
  return width >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << width) - 1;
}

}  // namespace

StateSpace::StateSpace(const world::EventSystem& system, std::span<const world::Index> start,
                       std::size_t packed_bits)
    : system_(&system), fixed_(start.begin(), start.end()) {
  require_size("start values", start.size(), system.aspect_count());
  world::check_index("event count", system.event_count(), kMaxEvents);
  if (!system.is_complete()) {
    world::stop_index_out_of_range("a state space needs a complete event system");
  }

  // The values each changing aspect can take: its start, then what its changes write, in order of
  // first appearance, so that the start is code 0.
  const std::vector<bool> changing = world::changing_aspects(system);
  // -1 marks a fixed aspect; any other entry is an index into changing_. These indexes rise with
  // the aspect numbers, which pack() relies on to produce ascending deltas.
  changing_of_.assign(system.aspect_count(), -1);
  for (std::size_t a = 0; a < changing.size(); ++a) {
    if (!changing[a]) continue;
    changing_of_[a] = static_cast<std::int64_t>(changing_.size());
    changing_.push_back(ChangingAspect{a, 0, 0, {}, {}});
  }
  auto add_value = [](ChangingAspect& aspect, world::Index value) {
    // The emplace fails for a value already known, so a code is always the index of its value in
    // `values`. With start 7 and a change from 7 to 9, 7 gets code 0 and 9 gets code 1.
    if (aspect.codes.emplace(value, static_cast<std::uint32_t>(aspect.values.size())).second) {
      aspect.values.push_back(value);
    }
  };
  for (ChangingAspect& aspect : changing_) add_value(aspect, start[aspect.aspect]);
  for (const world::Event& event : system.events()) {
    for (const world::Alternative& alternative : event.alternatives()) {
      for (const world::Change& change : alternative) {
        // A change with equal ends only requires its value. A value of a changing aspect seen
        // nowhere else gets no code, and the alternative that requires it is dropped below.
        if (change.from == change.to) continue;
        ChangingAspect& aspect = changing_[static_cast<std::size_t>(changing_of_[change.aspect])];
        add_value(aspect, change.from);
        add_value(aspect, change.to);
      }
    }
  }

  // Packed codes in aspect order, from bit 0 up.
  for (ChangingAspect& aspect : changing_) {
    // One value needs 0 bits, two need 1 and five need 3. Aspects of three and five values get
    // widths 2 and 3 at shifts 0 and 2, so 5 key bits in all.
    aspect.width = static_cast<std::uint32_t>(std::bit_width(aspect.values.size() - 1));
    aspect.shift = static_cast<std::uint32_t>(key_bits_);
    key_bits_ += aspect.width;
  }
  packed_ = key_bits_ <= std::min(packed_bits, kPackedBits);

  // The alternatives as comparisons on codes.
  events_.reserve(system.event_count());
  std::vector<Op> ops;
  for (world::Index e = 0; e < system.event_count(); ++e) {
    // The count starts at 0 and grows with each alternative kept, so an event whose alternatives
    // are all impossible has an empty range and never matches.
    events_.push_back(Range{static_cast<std::uint32_t>(alternatives_.size()), 0});
    for (const world::Alternative& alternative : system.alternatives(e)) {
      ops.clear();
      bool possible = true;
      for (const world::Change& change : alternative) {
        const std::int64_t number = changing_of_[change.aspect];
        if (number < 0) {
          // A fixed aspect holds its start value in every state, so the requirement is settled
          // here once and needs no op.
          possible = fixed_[change.aspect] == change.from;  // a fixed aspect is only required
        } else {
          const ChangingAspect& aspect = changing_[static_cast<std::size_t>(number)];
          const auto from = aspect.codes.find(change.from);
          const auto to = aspect.codes.find(change.to);
          possible = from != aspect.codes.end() && to != aspect.codes.end();
          if (possible)
            ops.push_back(Op{static_cast<std::uint32_t>(number), from->second, to->second});
        }
        if (!possible) break;
      }
      if (!possible) continue;  // it never matches, either way
      // delta_successor() merges these ops with a state's delta, which needs both in ascending
      // order.
      std::sort(ops.begin(), ops.end(),
                [](const Op& a, const Op& b) { return a.aspect < b.aspect; });
      alternatives_.push_back(
          Range{static_cast<std::uint32_t>(ops_.size()), static_cast<std::uint32_t>(ops.size())});
      event_of_.push_back(e);
      ops_.insert(ops_.end(), ops.begin(), ops.end());
      ++events_.back().count;
    }
  }
  one_alternative_each_ = std::all_of(events_.begin(), events_.end(),
                                      [](const Range& event) { return event.count <= 1; });
  // With two directions each, fewer than 2^31 alternatives make at most 2^32 - 2 moves, which can
  // still be numbered in 32 bits.
  if (alternatives_.size() >= 0x80000000ULL) {
    world::stop_index_out_of_range("alternatives", alternatives_.size(), 0x80000000ULL);
  }

  if (packed_) {
    words_.reserve(alternatives_.size());
    for (const Range& alternative : alternatives_) {
      // Joins the ops of an alternative so that one masked comparison tests them all. For an
      // aspect of width 3 at shift 2, a change from code 4 to 1 gives mask 28, from 16 and to 4.
      WordAlternative word{0, 0, 0};
      for (std::uint32_t i = alternative.first; i < alternative.first + alternative.count; ++i) {
        const ChangingAspect& aspect = changing_[ops_[i].aspect];
        word.mask |= low_bits(aspect.width) << aspect.shift;
        word.from |= std::uint64_t{ops_[i].from} << aspect.shift;
        word.to |= std::uint64_t{ops_[i].to} << aspect.shift;
      }
      words_.push_back(word);
    }
    // Ranks: bit j of an aspect's code weighs 2^j times the product of the numbers of values of
    // the aspects before it.
    constexpr std::uint64_t kMostRanks = std::uint64_t{1} << 40;
    // For aspects of three and five values the weights are 1, 2 and 3, 6, 12. Codes 2 and 4 make
    // key 18, whose bits 1 and 4 weigh 2 + 12 = 14, the last of 15 ranks.
    std::vector<std::uint64_t> weight(key_bits_, 0);
    std::uint64_t stride = 1;
    for (const ChangingAspect& aspect : changing_) {
      for (std::uint32_t j = 0; j < aspect.width; ++j) weight[aspect.shift + j] = stride << j;
      // The division tests the product before it is formed, so it cannot overflow. Once past the
      // limit, the stride stays at kMostRanks + 1, and rank_count_ becomes 0 to say that there are
      // no usable ranks.
      stride = stride > kMostRanks / aspect.values.size() ? kMostRanks + 1
                                                          : stride * aspect.values.size();
    }
    rank_count_ = stride > kMostRanks ? 0 : stride;
    rank_bytes_ = (key_bits_ + 7) / 8;
    // Each byte of the key has 256 entries, each the sum of the weights of the bits set in that
    // byte value, so a rank is a sum of one entry per byte.
    rank_table_.assign(rank_bytes_ * 256, 0);
    for (std::size_t byte = 0; byte < rank_bytes_; ++byte) {
      for (std::size_t v = 0; v < 256; ++v) {
        // The last byte of the key may reach past key_bits_, where there are no weights to read.
        for (std::size_t j = 0; j < 8 && 8 * byte + j < key_bits_; ++j) {
          if ((v >> j) & 1) rank_table_[byte * 256 + v] += weight[8 * byte + j];
        }
      }
    }
    rank_steps_.reserve(words_.size());
    // A rank is a sum over bits, so a move shifts it by the same amount in every state it matches.
    // In the example above, the second aspect going from code 4 to 1 takes its share from 12 to 3,
    // a step of -9.
    for (const WordAlternative& word : words_)
      rank_steps_.push_back(rank(word.to) - rank(word.from));
    if (key_bits_ <= 31) {
      // Rounded up to whole blocks of 16 lanes: 17 alternatives fill 32. Keys of at most 31 bits
      // leave bit 31 clear, so a padding lane, which demands that bit, matches no key in either
      // direction.
      const std::size_t lanes = (words_.size() + 15) / 16 * 16;
      narrow_mask_.assign(lanes, 0x80000000U);
      narrow_from_.assign(lanes, 0x80000000U);
      narrow_to_.assign(lanes, 0x80000000U);
      for (std::size_t a = 0; a < words_.size(); ++a) {
        narrow_mask_[a] = static_cast<std::uint32_t>(words_[a].mask);
        narrow_from_[a] = static_cast<std::uint32_t>(words_[a].from);
        narrow_to_[a] = static_cast<std::uint32_t>(words_[a].to);
      }
    }
  }
}

// Here `aspect` is an index into changing_, not the aspect number of the event system.
std::uint32_t StateSpace::code(StateView state, std::uint32_t aspect) const {
  if (packed_) {
    const ChangingAspect& changing = changing_[aspect];
    return static_cast<std::uint32_t>((state.key >> changing.shift) & low_bits(changing.width));
  }
  const Delta* end = state.delta + state.delta_size;
  const Delta* found = std::lower_bound(
      state.delta, end, aspect, [](const Delta& d, std::uint32_t a) { return d.aspect < a; });
  // An aspect missing from the delta is at its start value, code 0.
  return found != end && found->aspect == aspect ? found->code : 0;
}

// Forwards the state must hold every `from` code, backwards every `to` code. An alternative left
// without ops matches every state.
bool StateSpace::matches(StateView state, std::uint32_t alternative, bool forwards) const {
  if (packed_) {
    const WordAlternative& word = words_[alternative];
    return (state.key & word.mask) == (forwards ? word.from : word.to);
  }
  const Range range = alternatives_[alternative];
  for (std::uint32_t i = range.first; i < range.first + range.count; ++i) {
    if (code(state, ops_[i].aspect) != (forwards ? ops_[i].from : ops_[i].to)) return false;
  }
  return true;
}

std::uint32_t StateSpace::status(StateView state, world::Index event) const {
  const Range range = events_[event];
  std::uint32_t flags = 0;
  // The loop goes on after a match because one alternative may make the event callable and another
  // revertable.
  for (std::uint32_t a = range.first; a < range.first + range.count; ++a) {
    if (matches(state, a, true)) flags |= kCallable;
    if (matches(state, a, false)) flags |= kRevertable;
  }
  return flags;
}

std::vector<world::Index> StateSpace::values(const State& state) const {
  std::vector<world::Index> out;
  values(view_of(state), out);
  return out;
}

void StateSpace::values(StateView state, std::vector<world::Index>& out) const {
  out.assign(fixed_.begin(), fixed_.end());
  for (std::uint32_t c = 0; c < changing_.size(); ++c) {
    out[changing_[c].aspect] = changing_[c].values.at(code(state, c));
  }
}

// Counts, for each aspect, the start and the distinct values written by the moves whose bits are
// set in `moves`. If only a move from code 0 to 2 is set, its aspect counts 2; fixed aspects count
// 1.
std::vector<std::uint64_t> StateSpace::value_counts(std::span<const std::uint64_t> moves) const {
  std::vector<std::vector<bool>> seen(changing_.size());
  for (std::uint32_t c = 0; c < changing_.size(); ++c) {
    seen[c].assign(changing_[c].values.size(), false);
    seen[c][0] = true;  // the start
  }
  for (std::uint32_t alternative = 0; alternative < alternatives_.size(); ++alternative) {
    for (const Direction direction : {Direction::Forwards, Direction::Backwards}) {
      const std::uint32_t move = move_code(alternative, direction);
      // Moves past the end of the span count as not set, so a short or empty span is accepted.
      if (move / 64 >= moves.size() || !((moves[move / 64] >> (move % 64)) & 1)) continue;
      const Range range = alternatives_[alternative];
      for (std::uint32_t i = range.first; i < range.first + range.count; ++i) {
        const Op& op = ops_[i];
        seen[op.aspect][direction == Direction::Forwards ? op.to : op.from] = true;
      }
    }
  }
  std::vector<std::uint64_t> out(fixed_.size(), 1);
  for (std::uint32_t c = 0; c < changing_.size(); ++c) {
    out[changing_[c].aspect] =
        static_cast<std::uint64_t>(std::count(seen[c].begin(), seen[c].end(), true));
  }
  return out;
}

world::Index StateSpace::value(const State& state, world::Index aspect) const {
  const std::int64_t changing = changing_of_.at(aspect);
  if (changing < 0) return fixed_[aspect];
  const auto c = static_cast<std::uint32_t>(changing);
  return changing_[c].values[code(view_of(state), c)];
}

bool StateSpace::pack(std::span<const world::Index> values, State& out) const {
  require_size("values", values.size(), fixed_.size());
  // Built apart from `out`, which stays as it was when a value has no code or a fixed aspect
  // differs.
  State state;
  for (std::size_t a = 0; a < values.size(); ++a) {
    if (changing_of_[a] < 0) {
      if (values[a] != fixed_[a]) return false;
      continue;
    }
    const auto c = static_cast<std::uint32_t>(changing_of_[a]);
    const auto found = changing_[c].codes.find(values[a]);
    if (found == changing_[c].codes.end()) return false;
    if (packed_) {
      // Code 0 is left out of the delta, so equal states have equal lists.
      state.key |= std::uint64_t{found->second} << changing_[c].shift;
    } else if (found->second != 0) {
      state.delta.push_back(Delta{c, found->second});
    }
  }
  out = std::move(state);
  return true;
}

bool StateSpace::apply(State& state, Step step) const {
  world::check_index("event", step.event, events_.size());
  const Range range = events_[step.event];
  const StateView view = view_of(state);
  // The first matching alternative in table order decides the successor; when none matches, the
  // state is left unchanged.
  for (std::uint32_t a = range.first; a < range.first + range.count; ++a) {
    if (!matches(view, a, step.direction == Direction::Forwards)) continue;
    if (packed_) {
      state.key = packed_successor(state.key, a, step.direction);
    } else {
      // The view still reads the old delta during the merge, so the successor needs a list of its
      // own.
      std::vector<Delta> next;
      delta_successor(view, a, step.direction, next);
      state.delta = std::move(next);
    }
    return true;
  }
  return false;
}

void StateSpace::full_offer(StateView state, std::vector<std::uint32_t>& out) const {
  // Entries come out in ascending event order and only for events with a flag, the form
  // child_offer() expects of its parent list.
  for (world::Index event = 0; event < events_.size(); ++event) {
    const std::uint32_t flags = status(state, event);
    if (flags != 0) out.push_back(offer_entry(event, flags));
  }
}

std::uint32_t StateSpace::alternative_of(StateView state, world::Index event,
                                         Direction direction) const {
  const Range range = events_[event];
  // The last alternative is returned untested: for alternatives 4, 5 and 6, only 4 and 5 are
  // compared. The event must therefore have a match in this direction, or the result is
  // meaningless.
  for (std::uint32_t a = range.first; a + 1 < range.first + range.count; ++a) {
    if (matches(state, a, direction == Direction::Forwards)) return a;
  }
  return range.first + range.count - 1;  // the entry says that one matches
}

std::uint64_t StateSpace::zobrist(std::uint32_t aspect, std::uint32_t code) {
  // Code 0 contributes nothing, which agrees with deltas that leave out aspects at their start
  // value.
  return code == 0 ? 0
                   : base::mix_hash((std::uint64_t{aspect} << 32 | code) ^ 0x243f6a8885a308d3ULL);
}

std::uint64_t StateSpace::fingerprint(StateView state) const {
  if (packed_) return state.key;
  std::uint64_t out = 0;
  for (std::uint32_t i = 0; i < state.delta_size; ++i) {
    out ^= zobrist(state.delta[i].aspect, state.delta[i].code);
  }
  return out;
}

// Updates the fingerprint of an unpacked state without building its successor. XOR takes out the
// old codes and brings in the new ones; as it is symmetric, the same call also serves a move
// backwards. The state must match the alternative, or codes that it does not hold would be mixed
// in.
std::uint64_t StateSpace::fingerprint_successor(std::uint64_t parent,
                                                std::uint32_t alternative) const {
  const Range range = alternatives_[alternative];
  for (std::uint32_t i = range.first; i < range.first + range.count; ++i) {
    const Op& op = ops_[i];
    if (op.from == op.to) continue;
    parent ^= zobrist(op.aspect, op.from) ^ zobrist(op.aspect, op.to);
  }
  return parent;
}

// Appends to `out` without clearing it. Forwards, the delta {1:2, 4:1} with ops 4: 1 to 0 and 6: 0
// to 3 gives {1:2, 6:3}.
void StateSpace::delta_successor(StateView state, std::uint32_t alternative, Direction direction,
                                 std::vector<Delta>& out) const {
  // Both lists ascend by aspect: a merge.
  const Range range = alternatives_[alternative];
  const Op* op = ops_.data() + range.first;
  const Op* ops_end = op + range.count;
  const Delta* delta = state.delta;
  const Delta* delta_end = delta + state.delta_size;
  while (delta != delta_end || op != ops_end) {
    if (op == ops_end || (delta != delta_end && delta->aspect < op->aspect)) {
      out.push_back(*delta++);
      continue;
    }
    // The op replaces the state's own entry for this aspect, so the old entry is skipped.
    if (delta != delta_end && delta->aspect == op->aspect) ++delta;
    const std::uint32_t written = direction == Direction::Forwards ? op->to : op->from;
    // An aspect back at its start value must vanish from the list, or the same state would have
    // two forms.
    if (written != 0) out.push_back(Delta{op->aspect, written});
    ++op;
  }
}

// Only events that mention a value lost or gained by the move can change their flags, so the rest
// of the parent's offer is copied. `parent` must ascend by event; the result is appended to `out`
// in the same order.
void StateSpace::child_offer(std::span<const std::uint32_t> parent, StateView child,
                             std::uint32_t alternative, std::vector<world::Index>& scratch,
                             std::vector<std::uint32_t>& out) const {
  scratch.clear();
  const Range range = alternatives_[alternative];
  std::size_t lists = 0;
  for (std::uint32_t i = range.first; i < range.first + range.count; ++i) {
    const Op& op = ops_[i];
    if (op.from == op.to) continue;
    const ChangingAspect& aspect = changing_[op.aspect];
    // Both ends are looked up because the old value stops satisfying alternatives and the new one
    // starts to, which also covers a move in either direction.
    for (const std::uint32_t code : {op.from, op.to}) {
      const world::Index value = aspect.values[code];
      for (const auto& alternatives : {system_->alternatives_from(aspect.aspect, value),
                                       system_->alternatives_to(aspect.aspect, value)}) {
        for (const std::uint32_t number : alternatives) {
          const world::Index event = system_->event_of(number);
          // Drops only neighbouring repeats, as from several alternatives of one event; the rest
          // go after the sort.
          if (scratch.empty() || scratch.back() != event) scratch.push_back(event);
        }
        ++lists;
      }
    }
  }
  // Each list ascends; together they may overlap.
  if (lists > 1) {
    // The merge below needs each event once and in ascending order; a repeated event would be
    // written twice.
    std::sort(scratch.begin(), scratch.end());
    scratch.erase(std::unique(scratch.begin(), scratch.end()), scratch.end());
  }
  // The parent's entries, with the concerned events evaluated again in the child.
  auto entry = parent.begin();
  // With parent events 1, 3, 5 and concerned events 3, 4: 1 is copied, 3 and 4 are evaluated in
  // the child, and 5 follows from the tail.
  for (const world::Index event : scratch) {
    while (entry != parent.end() && offer_event(*entry) < event) out.push_back(*entry++);
    // The parent's entry is dropped even when the child has no flags left, which is how an event
    // leaves the offer.
    if (entry != parent.end() && offer_event(*entry) == event) ++entry;
    const std::uint32_t flags = status(child, event);
    if (flags != 0) out.push_back(offer_entry(event, flags));
  }
  out.insert(out.end(), entry, parent.end());
}

}  // namespace explore
