// What the player prints, as text: headings, option lines, dialog blocks, prompts and notices.
// The player writes these to the console; the checker's transcripts of story tests write the very
// same texts, so that a transcript reads exactly as a play-through would.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "presentation/dialog_table.h"
#include "story/story_file.h"
#include "world/event_system.h"

namespace presentation {

inline constexpr std::string_view kForwardHeading = "Choose your next action:\n";
inline constexpr std::string_view kBackwardHeading = "Revert action:\n";
// Printed before every read from the console; the console is flushed after it.
inline constexpr std::string_view kPrompt = "> ";
// Printed after every line read, as the line's own line feed stays with the input.
inline constexpr std::string_view kEchoBreak = "\n";
// Printed for an answer in a dialog pause that is none of the commands.
inline constexpr std::string_view kPauseOptions =
    "\nOptions:\nq: Quit\nr: Reverse play direction\ns: Skip to next decision\n";
// Printed when "s" skips the rest of a dialog.
inline constexpr std::string_view kSkipBreak = "\n";
inline constexpr std::string_view kReverseNotice = "Reverse play direction!\n\n";
inline constexpr std::string_view kNothingCanHappen = "Nothing can happen in either direction\n";
// Printed, when the world asks the player to stop at its endings, on reaching one, and then its
// options (again after an answer that is none of them).
inline constexpr std::string_view kStoryEnded = "The story has ended\n";
inline constexpr std::string_view kEndedOptions = "Options:\nq: Quit\nr: Go back\n";
inline constexpr std::string_view kInputError = "Input error\n";

// "You have to input a valid number from 1 to {count}" and the other options.
std::string invalid_number_notice(std::size_t count);

// A line of text as the player shows it in one line: "Speaker: text", or the text alone when
// the speaker is empty. Option lines show an event's first line so.
std::string speaker_line(std::string_view speaker, std::string_view text);

// The text of an event in menus: the first line of the first block of its dialog, with its
// speaker; nothing when the dialog has no block or its first block no line (the event's option
// then gets no line, but its number is used up all the same).
std::optional<std::string> menu_text(const DialogTable& dialogs, world::Index event);

// The option line of the event at `position` (from 0) of a menu, numbered from 1; nothing when
// the event has no menu text.
std::optional<std::string> option_line(const DialogTable& dialogs, std::size_t position,
                                       world::Index event);

// The option lines of a menu offering `events` in this order, numbered from 1.
std::string option_lines(const DialogTable& dialogs, std::span<const world::Index> events);

// A dialog block as shown: with a speaker, the speaker heading "Speaker:" and every line indented
// by two blanks; without one, every line as it is.
std::string block_text(const story::DialogBlock& block);

}  // namespace presentation
