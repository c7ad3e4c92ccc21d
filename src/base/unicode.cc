#include "base/unicode.h"

#include <algorithm>
#include <iterator>
#include <span>

namespace base {
namespace {

#include "base/unicode_tables.inc"

// Whether `c` lies in one of the ranges, each a first and a last code point.
bool in_ranges(std::span<const std::uint32_t> ranges, char32_t c) {
  // The first range's last code point not below `c`: the ends are at the odd positions.
  std::size_t low = 0;
  std::size_t high = ranges.size() / 2;
  while (low < high) {
    const std::size_t middle = (low + high) / 2;
    if (ranges[2 * middle + 1] < c) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low < ranges.size() / 2 && ranges[2 * low] <= c;
}

}  // namespace

Category general_category(char32_t c) {
  if (c > 0x10FFFF) return Category::Unassigned;
  // The last run that starts at or before `c`.
  const std::uint32_t key = static_cast<std::uint32_t>(c) << 5 | 0x1F;
  const auto* run = std::upper_bound(std::begin(kCategoryRuns), std::end(kCategoryRuns), key) - 1;
  return static_cast<Category>(*run & 0x1F);
}

bool is_alphabetic(char32_t c) { return in_ranges(kAlphabetic, c); }
bool is_lowercase(char32_t c) { return in_ranges(kLowercase, c); }
bool is_grapheme_extend(char32_t c) { return in_ranges(kGraphemeExtend, c); }

char32_t fold_simple(char32_t c) {
  std::size_t low = 0;
  std::size_t high = std::size(kSimpleFolds) / 2;
  while (low < high) {
    const std::size_t middle = (low + high) / 2;
    if (kSimpleFolds[2 * middle] < c) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  if (low < std::size(kSimpleFolds) / 2 && kSimpleFolds[2 * low] == c) {
    return kSimpleFolds[2 * low + 1];
  }
  return c;
}

}  // namespace base
