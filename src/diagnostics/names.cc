#include "diagnostics/names.h"

#include <algorithm>
#include <numeric>

#include "base/text.h"
#include "diagnostics/diagnostic.h"

namespace diagnostics {
namespace {

// Names are valid UTF-8 (the loaders refuse other text); anything else is taken byte by byte.
std::u32string code_points(std::string_view text) {
  std::u32string out;
  if (!base::is_valid_utf8(text)) return std::u32string(text.begin(), text.end());
  for (std::size_t i = 0; i < text.size();) out.push_back(base::decode_next(text, i));
  return out;
}

}  // namespace

std::size_t edit_distance(std::string_view a, std::string_view b) {
  const std::u32string left = code_points(a);
  const std::u32string right = code_points(b);
  // Three rows of the table: two neighbouring characters swapped count as one edit, the most
  // common slip of typing.
  std::vector<std::size_t> before(right.size() + 1);
  std::vector<std::size_t> previous(right.size() + 1);
  std::vector<std::size_t> row(right.size() + 1);
  std::iota(previous.begin(), previous.end(), std::size_t{0});
  for (std::size_t i = 1; i <= left.size(); ++i) {
    row[0] = i;
    for (std::size_t j = 1; j <= right.size(); ++j) {
      row[j] = std::min({previous[j] + 1, row[j - 1] + 1,
                         previous[j - 1] + (left[i - 1] == right[j - 1] ? 0 : 1)});
      if (i > 1 && j > 1 && left[i - 1] == right[j - 2] && left[i - 2] == right[j - 1]) {
        row[j] = std::min(row[j], before[j - 2] + 1);
      }
    }
    std::swap(before, previous);
    std::swap(previous, row);
  }
  return previous[right.size()];
}

std::vector<std::string> similar_names(std::string_view name,
                                       const std::vector<std::string>& known) {
  const std::size_t length = code_points(name).size();
  const std::size_t limit = std::min<std::size_t>(2, (length + 1) / 2);
  struct Found {
    std::size_t distance;
    std::size_t order;  // in `known`, so that equals keep their order
    const std::string* name;
  };
  std::vector<Found> found;
  for (std::size_t i = 0; i < known.size(); ++i) {
    const std::string& candidate = known[i];
    if (candidate == name) continue;
    // The distance is at least the difference of the lengths: a long name is not compared with
    // every short one.
    const std::size_t candidate_length = code_points(candidate).size();
    if (std::max(length, candidate_length) - std::min(length, candidate_length) > limit) continue;
    const std::size_t distance = edit_distance(name, candidate);
    if (distance > 0 && distance <= limit && distance < length) {
      found.push_back(Found{distance, i, &candidate});
    }
  }
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    return a.distance != b.distance ? a.distance < b.distance : a.order < b.order;
  });
  std::vector<std::string> out;
  for (const Found& candidate : found) {
    if (out.size() == 3) break;
    if (std::find(out.begin(), out.end(), *candidate.name) == out.end()) {
      out.push_back(*candidate.name);
    }
  }
  return out;
}

std::string did_you_mean(const std::vector<std::string>& names) {
  if (names.empty()) return {};
  std::string out = "did you mean ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += i + 1 == names.size() ? " or " : ", ";
    out += diagnostics::quote(names[i]);
  }
  return out + "?";
}

}  // namespace diagnostics
