// Names close to a misspelt one, for "did you mean" hints.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace diagnostics {

// The number of single-character insertions, deletions, substitutions and swaps of two
// neighbouring characters (characters as code points) that turn `a` into `b`, each character
// edited once at most.
std::size_t edit_distance(std::string_view a, std::string_view b);

// The names of `known` within a small edit distance of `name` (at most 2, at most half of name's
// length rounded up, and less than that length), nearest first and in their order among equals;
// at most three, `name` itself never.
std::vector<std::string> similar_names(std::string_view name,
                                       const std::vector<std::string>& known);

// "did you mean "a"?", "did you mean "a" or "b"?"; empty for no names.
std::string did_you_mean(const std::vector<std::string>& names);

}  // namespace diagnostics
