#include "playtest/endings.h"

#include <utility>

#include <fmt/format.h>

#include "base/text.h"
#include "diagnostics/diagnostic.h"

namespace playtest {

std::vector<EndingText> ending_texts(config::ConfigMap& config, std::string_view config_shown,
                                     const std::vector<std::string>& command_line) {
  std::vector<EndingText> texts;
  if (auto value = config::take_value(config, kEndingKey)) {
    texts.push_back(EndingText{std::move(*value), std::string(config_shown)});
  }
  for (const std::string& text : command_line) texts.push_back(EndingText{text, "--ending"});
  return texts;
}

std::string describe(const EndingError& error) {
  return fmt::format("Intended ending {}: {}", diagnostics::quote(error.ending.text),
                     conditions::describe(error.error));
}

std::expected<IntendedEndings, EndingError> IntendedEndings::parse(
    const std::vector<EndingText>& texts, const AspectNames& names) {
  IntendedEndings endings;
  for (const EndingText& text : texts) {
    auto parsed = parse_requirements(text.text, names);
    if (!parsed) return std::unexpected(EndingError{text, std::move(parsed.error())});
    endings.alternatives_.push_back(std::move(*parsed));
  }
  return endings;
}

bool IntendedEndings::intended(std::span<const world::Index> values) const {
  for (const RequirementExpr& alternative : alternatives_) {
    if (holds(alternative, values)) return true;
  }
  return false;
}

}  // namespace playtest
