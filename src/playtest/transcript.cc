/*
 * Writes play-throughs as a terminal would show them, and manages the files they go to. A turn is
 * a call of write_offer followed by write_pick with the same choices and direction, so that the
 * typed number fits the menu. TranscriptDirectory hands out one writer at a time between begin()
 * and end(); errors wait in error_ until end() reports them, and the first one sets failed_, which
 * stops later transcripts.
 */
#include "playtest/transcript.h"

#include <utility>

#include <fmt/format.h>

#include "base/file.h"
#include "base/fs.h"
#include "diagnostics/diagnostic.h"
#include "presentation/screen.h"

namespace playtest {
namespace {

constexpr std::string_view kTranscriptFailed = "transcript-failed";

// What a terminal shows for an answer typed at the prompt: the prompt, the answer and its line
// feed as the terminal echoes them, and the player's own line break after the read.
std::string typed(std::string_view answer) {
  return fmt::format("{}{}\n{}", presentation::kPrompt, answer, presentation::kEchoBreak);
}

}  // namespace

void write_offer(base::FileWriter& out, const presentation::DialogTable& dialogs,
                 const simulation::ChoiceList& choices, bool forwards) {
  out.append(forwards ? presentation::kForwardHeading : presentation::kBackwardHeading);
  // The size test is in the loop condition, so a single choice writes no menu; write_pick leaves
  // out the number by the same test.
  for (std::size_t position = 0; choices.size() > 1 && position < choices.size(); ++position) {
    if (const auto option =
            presentation::option_line(dialogs, position, choices.event_at(position))) {
      out.append(*option);
    }
  }
}

void write_pick(base::FileWriter& out, const presentation::DialogTable& dialogs,
                const simulation::ChoiceList& choices, std::size_t position, bool forwards) {
  // Positions count from 0 and answers from 1: position 1 is typed as "2".
  if (choices.size() > 1) out.append(typed(fmt::format("{}", position + 1)));
  if (!forwards) return;
  for (const story::DialogBlock& block : dialogs.dialog(choices.event_at(position)).blocks) {
    out.append(presentation::block_text(block));
    out.append(typed(""));
  }
}

TranscriptDirectory::TranscriptDirectory(std::string path, std::string shown, Report report)
    : path_(std::move(path)), shown_(std::move(shown)), report_(std::move(report)) {
  const auto made = base::make_directories(path_);
  if (made) return;
  report_(
      diagnostics::Diagnostic{.kind = kTranscriptFailed,
                              .where = diagnostics::Location{shown_},
                              .message = fmt::format("Cannot create the transcript directory: {}",
                                                     base::error_text(made.error()))});
  failed_ = true;
}

base::FileWriter* TranscriptDirectory::begin(const std::string& name) {
  if (failed_) return nullptr;
  name_ = name;
  error_ = 0;
  auto created = base::FileWriter::create(base::join_path(path_, name));
  if (!created) {
    error_ = created.error();
    return nullptr;
  }
  writer_ = std::move(*created);
  return &*writer_;
}

void TranscriptDirectory::end() {
  // After a failed create there is no writer, so the error kept by begin() stands. When begin()
  // refused because of an earlier failure, error_ is still 0 and nothing is reported twice.
  if (writer_) error_ = writer_->finish();
  writer_.reset();
  if (error_ == 0) return;
  report_(diagnostics::Diagnostic{
      .kind = kTranscriptFailed,
      .where = diagnostics::Location{base::join_path(shown_, name_)},
      .message = fmt::format("Cannot write the transcript: {}", base::error_text(error_))});
  error_ = 0;
  failed_ = true;
}

}  // namespace playtest
