// The endings a story declares: where it is meant to end (intended endings) and the bad endings
// it means to have (failures: lost in the marsh, caught by the guard). A world declares them
// under the header "# Check" of its configuration file, with the keys "ending" and "failure",
// each a condition on values ("ending place: home | (boat: safe & lamp: lit)") and each
// repeatable; every --ending and --failure of the checker's command line adds one more. An ending
// (a state where nothing can be called) is intended when an intended ending holds there, and a
// failure when a failure does; either is meant.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/config_file.h"
#include "loading/world_config.h"
#include "playtest/requirement.h"

namespace playtest {

// The full keys of the declared endings in a configuration file.
inline constexpr std::string_view kEndingKey = loading::kEndingKey;
inline constexpr std::string_view kFailureKey = loading::kFailureKey;

// One declared alternative, with where it was declared: the configuration file as shown and its
// line, or "--ending" or "--failure" (line 0).
struct EndingText {
  std::string text;
  std::string origin;
  std::size_t line = 0;
  bool failure = false;
};

// The configuration's endings (of `repeated`, as read_config_file gives them), then `endings` of
// the command line, then the configuration's failures, then `failures`.
std::vector<EndingText> ending_texts(const config::RepeatedKeys& repeated,
                                     std::string_view config_shown,
                                     const std::vector<std::string>& endings,
                                     const std::vector<std::string>& failures = {});

struct EndingError {
  EndingText ending;
  RequirementError error;
};

// "Intended ending \"place: hom\": Error parsing condition: Aspect \"place\" has no value \"hom\"",
// "Failure ending ..." for a failure.
std::string describe(const EndingError& error);

class IntendedEndings {
 public:
  // None declared.
  IntendedEndings() = default;

  // Parses every alternative; the first that fails is the error.
  static std::expected<IntendedEndings, EndingError> parse(const std::vector<EndingText>& texts,
                                                           const AspectNames& names);

  // Whether any ending or failure is declared.
  bool declared() const { return !alternatives_.empty(); }
  // Whether an intended ending holds for `values`; never when none are declared.
  bool intended(std::span<const world::Index> values) const;
  // Whether a failure holds for `values`.
  bool failure(std::span<const world::Index> values) const;
  // The first alternative that holds, of the intended endings before the failures; nothing when
  // none does.
  std::optional<std::size_t> holding(std::span<const world::Index> values) const;
  // The alternatives, in the order parsed.
  const std::vector<EndingText>& texts() const { return texts_; }

 private:
  std::vector<RequirementExpr> alternatives_;
  std::vector<EndingText> texts_;
};

}  // namespace playtest
