#include "explore/state_space.h"

#include <algorithm>
#include <bit>
#include <string>
#include <string_view>

#include "world/changing_aspects.h"
#include "world/index_check.h"

namespace explore {
namespace {

// Word 0 keeps its top bit clear (see the header); the other words use all 64 bits.
constexpr std::uint32_t kWord0Bits = 63;
constexpr std::uint32_t kWordBits = 64;

// Stops the program unless a caller's list has the length the state space needs.
void require_size(std::string_view what, std::size_t size, std::size_t wanted) {
  if (size != wanted) {
    world::stop_index_out_of_range(std::string(what) + ": " + std::to_string(size) +
                                   " given where " + std::to_string(wanted) + " are needed");
  }
}

std::uint64_t low_bits(std::uint32_t width) {
  return width >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << width) - 1;
}

}  // namespace

StateSpace::StateSpace(const world::EventSystem& system, std::span<const world::Index> start) {
  require_size("start values", start.size(), system.aspect_count());
  aspects_.resize(system.aspect_count());
  // The values each aspect can take: its start, then what its changes write, in order of first
  // appearance, so that the start is code 0.
  auto add_value = [](AspectLayout& aspect, world::Index value) {
    if (aspect.codes.emplace(value, static_cast<std::uint32_t>(aspect.values.size())).second) {
      aspect.values.push_back(value);
    }
  };
  const std::vector<bool> changing = world::changing_aspects(system);
  for (std::size_t a = 0; a < aspects_.size(); ++a) {
    aspects_[a].fixed = start[a];
    aspects_[a].changing = changing[a];
    if (changing[a]) add_value(aspects_[a], start[a]);
  }
  for (const world::Event& event : system.events()) {
    for (const world::Alternative& alternative : event.alternatives()) {
      for (const world::Change& change : alternative) {
        if (change.from == change.to) continue;
        AspectLayout& aspect = aspects_[change.aspect];
        add_value(aspect, change.from);
        add_value(aspect, change.to);
      }
    }
  }

  // Fields in aspect order, each in the first word that still has room for it.
  std::uint32_t word = 0;
  std::uint32_t used = 0;
  for (AspectLayout& aspect : aspects_) {
    if (!aspect.changing) continue;
    ++changing_count_;
    aspect.width = static_cast<std::uint32_t>(std::bit_width(aspect.values.size() - 1));
    const std::uint32_t room = word == 0 ? kWord0Bits : kWordBits;
    if (used + aspect.width > room) {
      ++word;
      used = 0;
    }
    aspect.word = word;
    aspect.shift = used;
    used += aspect.width;
    key_bits_ += aspect.width;
  }
  words_ = word + 1;

  // The alternatives as masked comparisons, one Op per word they touch.
  events_.reserve(system.event_count());
  for (const world::Event& event : system.events()) {
    const Range event_range{static_cast<std::uint32_t>(alternatives_.size()), 0};
    events_.push_back(event_range);
    for (const world::Alternative& alternative : event.alternatives()) {
      const std::size_t first_op = ops_.size();
      bool possible = true;
      for (const world::Change& change : alternative) {
        const AspectLayout& aspect = aspects_[change.aspect];
        if (!aspect.changing) {
          possible = aspect.fixed == change.from;  // a fixed aspect only has pure requirements
        } else {
          const std::int64_t from = code_of(aspect, change.from);
          const std::int64_t to = code_of(aspect, change.to);
          possible = from >= 0 && to >= 0;
          if (possible) {
            auto op = std::find_if(ops_.begin() + static_cast<std::ptrdiff_t>(first_op), ops_.end(),
                                   [&](const Op& o) { return o.word == aspect.word; });
            if (op == ops_.end()) {
              ops_.push_back(Op{aspect.word, 0, 0, 0});
              op = ops_.end() - 1;
            }
            op->mask |= low_bits(aspect.width) << aspect.shift;
            op->from |= static_cast<std::uint64_t>(from) << aspect.shift;
            op->to |= static_cast<std::uint64_t>(to) << aspect.shift;
          }
        }
        if (!possible) break;
      }
      if (!possible) {
        ops_.resize(first_op);  // it never matches, either way
        continue;
      }
      alternatives_.push_back(Range{static_cast<std::uint32_t>(first_op),
                                    static_cast<std::uint32_t>(ops_.size() - first_op)});
      ++events_.back().count;
    }
  }

  if (words_ == 1) {
    word_alternatives_.reserve(alternatives_.size());
    for (const Range& alternative : alternatives_) {
      WordAlternative flat{0, 0, 0};
      if (alternative.count == 1) {
        const Op& op = ops_[alternative.first];
        flat = WordAlternative{op.mask, op.from, op.to};
      }
      word_alternatives_.push_back(flat);
    }
  }
  start_.assign(words_, 0);  // every aspect's start is its code 0
}

std::int64_t StateSpace::code_of(const AspectLayout& aspect, world::Index value) const {
  auto found = aspect.codes.find(value);
  return found == aspect.codes.end() ? -1 : static_cast<std::int64_t>(found->second);
}

void StateSpace::start_key(std::span<std::uint64_t> out) const {
  require_size("key words", out.size(), words_);
  std::copy(start_.begin(), start_.end(), out.begin());
}

std::vector<world::Index> StateSpace::values(std::span<const std::uint64_t> key) const {
  require_size("key words", key.size(), words_);
  std::vector<world::Index> out;
  out.reserve(aspects_.size());
  for (const AspectLayout& aspect : aspects_) {
    if (!aspect.changing) {
      out.push_back(aspect.fixed);
      continue;
    }
    const std::uint64_t code = (key[aspect.word] >> aspect.shift) & low_bits(aspect.width);
    out.push_back(aspect.values.at(code));
  }
  return out;
}

bool StateSpace::pack(std::span<const world::Index> values, std::span<std::uint64_t> out) const {
  require_size("values", values.size(), aspects_.size());
  require_size("key words", out.size(), words_);
  std::fill(out.begin(), out.end(), 0);
  for (std::size_t a = 0; a < aspects_.size(); ++a) {
    const AspectLayout& aspect = aspects_[a];
    if (!aspect.changing) {
      if (values[a] != aspect.fixed) return false;
      continue;
    }
    const std::int64_t code = code_of(aspect, values[a]);
    if (code < 0) return false;
    out[aspect.word] |= static_cast<std::uint64_t>(code) << aspect.shift;
  }
  return true;
}

bool StateSpace::apply(std::span<std::uint64_t> key, Step step) const {
  require_size("key words", key.size(), words_);
  world::check_index("event", step.event, events_.size());
  const bool forwards = step.direction == Direction::Call;
  const Range alternatives = events_[step.event];
  for (std::uint32_t a = alternatives.first; a < alternatives.first + alternatives.count; ++a) {
    const Range alternative = alternatives_[a];
    const Op* ops = ops_.data() + alternative.first;
    if (!matches(key.data(), ops, alternative.count, forwards)) continue;
    for (std::uint32_t i = 0; i < alternative.count; ++i) {
      key[ops[i].word] = (key[ops[i].word] & ~ops[i].mask) | (forwards ? ops[i].to : ops[i].from);
    }
    return true;
  }
  return false;
}

}  // namespace explore
