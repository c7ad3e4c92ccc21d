// Transcripts: what a player would have seen of a play-through, written to a file as it is played
// (story tests, random games). A turn is written exactly as the player prints it: the heading, the
// menu when there is a choice, the answer typed at the prompt as a terminal echoes it, and,
// forwards, the event's dialog with the pause after each block.
#pragma once

#include <cstddef>
#include <cstdio>
#include <expected>
#include <optional>
#include <string>

#include "base/file_writer.h"
#include "presentation/dialog_table.h"
#include "simulation/simulation.h"

namespace playtest {

// The heading of the turn and, when more than one event is offered, its menu, written a line at a
// time however long the menu.
void write_offer(base::FileWriter& out, const presentation::DialogTable& dialogs,
                 const simulation::ChoiceList& choices, bool forwards);

// The answer that picks `position` of `choices` (none when it is the only one) and, forwards, the
// dialog of its event, with the empty answer to each pause.
void write_pick(base::FileWriter& out, const presentation::DialogTable& dialogs,
                const simulation::ChoiceList& choices, std::size_t position, bool forwards);

// The directory that transcripts are written to. A transcript that cannot be created or written
// is reported on `out` ("DIR/NAME: error: Cannot write the transcript: REASON"), and no later one
// is made; what was written before a failure stays in its file.
class TranscriptDirectory {
 public:
  // Creates `path` when it is missing; a failure is reported at once. `shown` is the directory as
  // messages name it.
  TranscriptDirectory(std::string path, std::string shown, std::FILE* out);

  // Whether transcripts are still being made: nothing has failed yet.
  bool open() const { return !failed_; }
  bool failed() const { return failed_; }

  // Starts the transcript `name` in the directory; the errno when it cannot be created, for
  // end(). Call only while open().
  std::expected<base::FileWriter, int> start(const std::string& name) const;
  // Ends the transcript `name`: finishes `writer` when there is one, and reports `error` (or the
  // one the finish returns) when it is not 0.
  void end(const std::string& name, std::optional<base::FileWriter>& writer, int error);

 private:
  std::string path_;
  std::string shown_;
  std::FILE* out_;
  bool failed_ = false;
};

}  // namespace playtest
