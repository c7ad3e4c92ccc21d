/*
 * Gathers the declared endings with their origins, parses them into conditions and tells which of
 * them hold for a state's values. The texts that ending_texts collects go through
 * IntendedEndings::parse, which keeps each text and its condition at the same index of texts_ and
 * alternatives_. The queries rely on that pairing to learn whether a condition that holds is a
 * failure.
 */
#include "playtest/endings.h"

#include <utility>

#include <fmt/format.h>

#include "base/text.h"
#include "diagnostics/diagnostic.h"

namespace playtest {

std::vector<EndingText> ending_texts(const config::RepeatedKeys& repeated,
                                     std::string_view config_shown,
                                     const std::vector<std::string>& endings,
                                     const std::vector<std::string>& failures) {
  std::vector<EndingText> texts;
  const auto add = [&](std::string_view key, const std::vector<std::string>& command_line,
                       bool failure) {
    if (const auto lines = repeated.find(std::string(key)); lines != repeated.end()) {
      for (const config::RepeatedValue& line : lines->second) {
        texts.push_back(EndingText{line.value, std::string(config_shown), line.line, failure});
      }
    }
    for (const std::string& text : command_line) {
      texts.push_back(EndingText{text, failure ? "--failure" : "--ending", 0, failure});
    }
  };
  add(kEndingKey, endings, false);
  add(kFailureKey, failures, true);
  return texts;
}

std::string describe(const EndingError& error) {
  return fmt::format("{} {}: {}", error.ending.failure ? "Failure ending" : "Intended ending",
                     diagnostics::quote(error.ending.text), conditions::describe(error.error));
}

std::expected<IntendedEndings, EndingError> IntendedEndings::parse(
    const std::vector<EndingText>& texts, const AspectNames& names) {
  IntendedEndings endings;
  for (const EndingText& text : texts) {
    auto parsed = parse_requirements(text.text, names);
    if (!parsed) return std::unexpected(EndingError{text, std::move(parsed.error())});
    endings.alternatives_.push_back(std::move(*parsed));
  }
  endings.texts_ = texts;
  return endings;
}

// Goes over the alternatives twice, first for intended endings, then for failures, so the order of
// declaration can't let a failure win. With a failure at index 0 and an intended ending at index 1
// that both hold, the result is 1.
std::optional<std::size_t> IntendedEndings::holding(std::span<const world::Index> values) const {
  for (const bool failures : {false, true}) {
    for (std::size_t i = 0; i < alternatives_.size(); ++i) {
      if (texts_[i].failure == failures && holds(alternatives_[i], values)) return i;
    }
  }
  return std::nullopt;
}

bool IntendedEndings::intended(std::span<const world::Index> values) const {
  const auto found = holding(values);
  // A failure comes back from holding() only when no intended ending holds, so the flag of this
  // one result decides.
  return found && !texts_[*found].failure;
}

bool IntendedEndings::failure(std::span<const world::Index> values) const {
  // Doesn't go through holding(), which would return an intended ending that holds as well and so
  // hide the failure.
  for (std::size_t i = 0; i < alternatives_.size(); ++i) {
    if (texts_[i].failure && holds(alternatives_[i], values)) return true;
  }
  return false;
}

}  // namespace playtest
