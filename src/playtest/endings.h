// Intended endings: where a story is meant to end. A world declares them under the header
// "# Check" of its configuration file, with the key "ending" and a condition on values
// ("ending place: home | (boat: safe & lamp: lit)"); each --ending of the checker's command line
// adds another alternative. An ending (a state where nothing can be called) is intended when one
// of them holds there.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/config_file.h"
#include "playtest/requirement.h"

namespace playtest {

// The full key of the intended endings in a configuration file.
inline constexpr std::string_view kEndingKey = "Check:ending";

// One declared alternative, with where it was declared: the configuration file as shown, or
// "--ending".
struct EndingText {
  std::string text;
  std::string origin;
};

// Takes "Check:ending" out of `config` (first, when present) and adds `command_line`, in order.
std::vector<EndingText> ending_texts(config::ConfigMap& config, std::string_view config_shown,
                                     const std::vector<std::string>& command_line);

struct EndingError {
  EndingText ending;
  RequirementError error;
};

// "Intended ending \"place: hom\": Error parsing condition: Aspect \"place\" has no value \"hom\"".
std::string describe(const EndingError& error);

class IntendedEndings {
 public:
  // None declared.
  IntendedEndings() = default;

  // Parses every alternative; the first that fails is the error.
  static std::expected<IntendedEndings, EndingError> parse(const std::vector<EndingText>& texts,
                                                           const AspectNames& names);

  bool declared() const { return !alternatives_.empty(); }
  // Whether an ending with `values` is intended; never when none are declared.
  bool intended(std::span<const world::Index> values) const;

 private:
  std::vector<RequirementExpr> alternatives_;
};

}  // namespace playtest
