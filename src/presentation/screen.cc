/*
 * Turns dialogs and menus into the text that a play-through shows, returning strings and printing
 * nothing itself. A menu is built in layers: option_lines asks option_line for each event, which
 * takes its text from menu_text, which joins speaker and first line through speaker_line. A
 * missing first line travels back up that path as nullopt. block_text formats a whole block apart
 * from it.
 */
#include "presentation/screen.h"

#include <fmt/format.h>

namespace presentation {

std::string invalid_number_notice(std::size_t count) {
  return fmt::format(
      "You have to input a valid number from 1 to {}\n\nOther options:\nq: Quit\n"
      "r: Reverse play direction\n\n",
      count);
}

std::string speaker_line(std::string_view speaker, std::string_view text) {
  if (speaker.empty()) return std::string(text);
  return fmt::format("{}: {}", speaker, text);
}

std::optional<std::string> menu_text(const DialogTable& dialogs, world::Index event) {
  const auto first = dialogs.first_line(event);
  if (!first) return std::nullopt;
  return speaker_line(first->speaker, first->line);
}

std::optional<std::string> option_line(const DialogTable& dialogs, std::size_t position,
                                       world::Index event) {
  const auto text = menu_text(dialogs, event);
  if (!text) return std::nullopt;
  return fmt::format("{}: {}\n", position + 1, *text);
}

std::string option_lines(const DialogTable& dialogs, std::span<const world::Index> events) {
  std::string out;
  for (std::size_t position = 0; position < events.size(); ++position) {
    // Numbers come from the index in `events`, not from the lines written, so a shown number less
    // one is still the index of its event: three events with a silent second give 1 and 3.
    if (const auto line = option_line(dialogs, position, events[position])) out += *line;
  }
  return out;
}

std::string block_text(const story::DialogBlock& block) {
  std::string out;
  if (block.speaker.empty()) {
    for (const std::string& text : block.lines) out += fmt::format("{}\n", text);
  } else {
    out += fmt::format("{}:\n", block.speaker);
    for (const std::string& text : block.lines) out += fmt::format("  {}\n", text);
  }
  return out;
}

}  // namespace presentation
