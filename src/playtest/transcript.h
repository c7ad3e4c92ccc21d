// Transcripts: what a player would have seen of a play-through, written to a file as it is played
// (story tests, random games). A turn is written exactly as the player prints it: the heading, the
// menu when there is a choice, the answer typed at the prompt as a terminal echoes it, and,
// forwards, the event's dialog with the pause after each block.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "base/file_writer.h"
#include "diagnostics/diagnostic.h"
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
// is reported ("DIR/NAME: error: Cannot write the transcript: REASON"), and no later one is made;
// what was written before a failure stays in its file.
class TranscriptDirectory {
 public:
  using Report = std::function<void(diagnostics::Diagnostic)>;

  // Creates `path` when it is missing; a failure is reported at once. `shown` is the directory as
  // messages name it.
  TranscriptDirectory(std::string path, std::string shown, Report report);

  // Whether a transcript could not be created or written.
  bool failed() const { return failed_; }

  // Starts the transcript `name` in the directory: its writer, valid until end(); nothing once a
  // transcript has failed, or when this one cannot be created (reported by end()).
  base::FileWriter* begin(const std::string& name);
  // Ends the transcript begun last, reporting a failure to create or to write it.
  void end();

 private:
  std::string path_;
  std::string shown_;
  Report report_;
  bool failed_ = false;
  // The transcript begun last: its name, its writer, and the errno if it could not be created.
  std::string name_;
  std::optional<base::FileWriter> writer_;
  int error_ = 0;
};

}  // namespace playtest
