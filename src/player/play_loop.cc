/*
 * Plays the world turn by turn at the console. run() asks forward_turn or backward_turn for one
 * turn and acts on the result: save, flip the direction or stop. The turns get their choices from
 * the simulation, read answers through prompt_and_read, which leaves the text in line_, and change
 * the values by calling or reverting one choice. offer_empty_ and the unwinding fields carry over
 * what run() and later turns need to notice that play would go on forever without reading input.
 */
#include "player/play_loop.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "base/file.h"
#include "base/hash.h"
#include "base/quote.h"
#include "loading/save_file.h"
#include "presentation/screen.h"
#include "world/direction.h"

namespace player {
namespace {

constexpr auto kReversePause = std::chrono::nanoseconds(500'000'000);

enum class ReadOutcome { Line, Failed, Ended };

// `position` counts from 0 and means something only when `kind` is Position.
struct MenuAnswer {
  enum class Kind { None, Quit, Reverse, Position, Ended } kind;
  std::size_t position = 0;
};

// An unsigned decimal number: an optional "+", then one or more digits and nothing else, fitting
// in 64 bits. Leading zeros are allowed.
std::optional<std::uint64_t> parse_number(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so that `value` never wraps. With value 1844674407370955161 a
    // digit 5 still passes and gives UINT64_MAX; for a digit 6 the bound is one lower and the
    // number is refused.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// Stands in for the values themselves in seen_values_. Two different lists with the same hash
// would pass for a repeat, which only makes play turn forwards early.
std::uint64_t hash_values(const std::vector<world::Index>& values) {
  std::uint64_t hash = 0x9e3779b97f4a7c15ULL ^ values.size();
  for (world::Index value : values) hash = base::combine_hash(hash, value);
  return hash;
}

class PlayLoop {
 public:
  PlayLoop(simulation::Simulation& simulation, const DialogTable& dialogs,
           const std::optional<std::string>& save_path, const loading::StateNames& names,
           loading::SaveMode save_mode, const StoryEnded& ended, Console& console)
      : simulation_(simulation),
        dialogs_(dialogs),
        save_path_(save_path),
        names_(names),
        save_mode_(save_mode),
        ended_(ended),
        console_(console),
        reader_(console.input) {}

  void run() {
    world::Direction direction = world::Direction::Forwards;
    bool previous_turn_empty = false;
    for (;;) {
      // A turn that reads no input, such as a single revert, does not notice a failed write
      // itself; this keeps another from following it.
      if (console_.out_error != 0) return;
      offer_empty_ = false;
      const TurnResult result =
          direction == world::Direction::Forwards ? forward_turn() : backward_turn();
      switch (result) {
        case TurnResult::Continue:
          if (save_path_) save();
          break;
        case TurnResult::Reverse:
          // When neither direction offers anything, nothing can ever happen again: flipping on
          // would print the notice every half second without reading any input.
          if (offer_empty_ && previous_turn_empty) {
            print(presentation::kNothingCanHappen);
            console_.flush_out();
            return;
          }
          print(presentation::kReverseNotice);
          // The notice is still buffered; without the flush it would not be seen until after the
          // pause.
          if (!console_.flush_out()) return;
          console_.pause(kReversePause);
          direction = world::opposite(direction);
          unwinding_ = false;
          break;
        case TurnResult::Quit:
          console_.flush_out();
          return;
      }
      // Only two empty turns in a row stop play. After an "r" from the user this is false, so an
      // empty turn that follows just flips the direction back.
      previous_turn_empty = offer_empty_;
    }
  }

 private:
  void print(std::string_view text) { console_.write_out(text); }

  // Saves the values; a failing save is told once, and again only after one has succeeded.
  void save() {
    loading::encode_saved_state(simulation::values(simulation_), names_, save_bytes_);
    auto saved = loading::save_values(*save_path_, save_bytes_, save_mode_);
    // When saves fail, fail, succeed and fail again, the warning comes at the first and the
    // fourth.
    if (!saved && !save_failing_) {
      console_.write_err(fmt::format("Warning: the state could not be saved to \"{}\": {}\n",
                                     base::safe_text(*save_path_),
                                     base::error_text(saved.error())));
    }
    save_failing_ = !saved;
  }

  // Once standard output cannot be written, play cannot go on: the prompt is not seen.
  ReadOutcome prompt_and_read() {
    print(presentation::kPrompt);
    if (!console_.flush_out()) return ReadOutcome::Ended;
    auto got = reader_.next(line_);
    if (!got) {
      console_.flush_out();
      console_.write_err(presentation::kInputError);
      return ReadOutcome::Failed;
    }
    // The outer result tells a failed read, the inner one the end of the input. line_ is to be
    // used only after Line is returned.
    if (!*got) return ReadOutcome::Ended;
    print(presentation::kEchoBreak);
    return ReadOutcome::Line;
  }

  // Keeps the order of `choices`, so that the number n typed by the user stands for position n - 1
  // in it.
  void print_option_lines(const simulation::ChoiceList& choices) {
    offered_.clear();
    for (std::size_t position = 0; position < choices.size(); ++position) {
      offered_.push_back(choices.event_at(position));
    }
    print(presentation::option_lines(dialogs_, offered_));
  }

  MenuAnswer read_menu_answer(std::size_t count) {
    switch (prompt_and_read()) {
      case ReadOutcome::Ended:
        return {MenuAnswer::Kind::Ended};
      case ReadOutcome::Failed:
        return {MenuAnswer::Kind::None};
      case ReadOutcome::Line:
        break;
    }
    if (line_.empty()) return {MenuAnswer::Kind::None};
    // Only the first character counts, so "quit" works like "q". The empty line is sorted out
    // above because front() needs a character.
    if (line_.front() == 'q') return {MenuAnswer::Kind::Quit};
    if (line_.front() == 'r') return {MenuAnswer::Kind::Reverse};
    const auto number = parse_number(line_);
    // With a count of 2, "2" gives position 1 and "+1" gives position 0, while "0", "3" and "x"
    // get the notice.
    if (number && *number >= 1 && *number <= count) {
      return {MenuAnswer::Kind::Position, static_cast<std::size_t>(*number - 1)};
    }
    print(presentation::invalid_number_notice(count));
    return {MenuAnswer::Kind::None};
  }

  // The story has ended: only going back or quitting is offered, until one is chosen.
  TurnResult ended_turn() {
    print(presentation::kStoryEnded);
    for (;;) {
      print(presentation::kEndedOptions);
      switch (prompt_and_read()) {
        case ReadOutcome::Ended:
          return TurnResult::Quit;
        case ReadOutcome::Failed:
          continue;
        case ReadOutcome::Line:
          break;
      }
      // starts_with also holds for an empty line, which simply shows the options again.
      if (line_.starts_with('q')) return TurnResult::Quit;
      if (line_.starts_with('r')) return TurnResult::Reverse;
    }
  }

  // The event is called only once its dialog has been read through or skipped; quitting, reversing
  // or the end of input before that leaves the values as they were. A single choice is taken
  // without a menu, and an event without blocks is called without reading any input.
  TurnResult forward_turn() {
    unwinding_ = false;
    if (ended_ && ended_(simulation::values(simulation_))) return ended_turn();
    simulation::ChoiceList choices = simulation::callable_choices(simulation_);
    if (choices.empty()) {
      offer_empty_ = true;
      return TurnResult::Reverse;
    }
    print(presentation::kForwardHeading);
    std::size_t position = 0;
    if (choices.size() > 1) {
      print_option_lines(choices);
      const MenuAnswer answer = read_menu_answer(choices.size());
      if (answer.kind != MenuAnswer::Kind::Position) return turn_result(answer);
      position = answer.position;
    }
    const story::Dialog dialog = dialogs_.dialog(choices.event_at(position));
    for (const story::DialogBlock& block : dialog.blocks) {
      print(presentation::block_text(block));
      bool next_block = false;
      // Repeats the prompt for the same block until an answer moves on; an unknown one shows the
      // options first.
      while (!next_block) {
        switch (prompt_and_read()) {
          case ReadOutcome::Ended:
            return TurnResult::Quit;
          case ReadOutcome::Failed:
            next_block = true;
            // Goes back to the test of the inner loop, which now ends: a failed read counts as an
            // empty line.
            continue;
          case ReadOutcome::Line:
            break;
        }
        if (line_.empty()) {
          next_block = true;
        } else if (line_.front() == 'q') {
          return TurnResult::Quit;
        } else if (line_.front() == 'r') {
          return TurnResult::Reverse;
        } else if (line_.front() == 's') {
          print(presentation::kSkipBreak);
          simulation::call_choice(std::move(choices), position);
          return TurnResult::Continue;
        } else {
          print(presentation::kPauseOptions);
        }
      }
    }
    // The list is moved away and must not be read afterwards; the next turn asks for a new one.
    simulation::call_choice(std::move(choices), position);
    return TurnResult::Continue;
  }

  // Reverts at most one event. A single offer is taken without asking, and run() saves after it as
  // after any other Continue.
  TurnResult backward_turn() {
    // A run of single offers reverts without reading input; once it comes back to values it has
    // already produced it would go round forever, so play turns forwards instead.
    if (unwinding_ && unwinding_repeats_) {
      unwinding_ = false;
      offer_empty_ = true;
      return TurnResult::Reverse;
    }
    simulation::ChoiceList choices = simulation::revertable_choices(simulation_);
    if (choices.empty()) {
      unwinding_ = false;
      offer_empty_ = true;
      return TurnResult::Reverse;
    }
    print(presentation::kBackwardHeading);
    if (choices.size() == 1) {
      // The starting values go into the set as well, so that coming back to them counts as a
      // repeat.
      if (!unwinding_) {
        unwinding_ = true;
        unwinding_repeats_ = false;
        seen_values_.clear();
        seen_values_.insert(hash_values(simulation::values(simulation_)));
      }
      simulation::revert_choice(std::move(choices), 0);
      // With events 0→1 and 1→0 on one aspect at 1, the first revert gives 0, which is new, and
      // the second gives 1, which is already in the set. This turn still counts as ordinary; the
      // next backward turn flips the direction.
      if (!seen_values_.insert(hash_values(simulation::values(simulation_))).second) {
        unwinding_repeats_ = true;
      }
      return TurnResult::Continue;
    }
    // A menu waits for input and so cannot go round by itself. Later single offers start a new run
    // with an empty set.
    unwinding_ = false;
    print_option_lines(choices);
    const MenuAnswer answer = read_menu_answer(choices.size());
    if (answer.kind != MenuAnswer::Kind::Position) return turn_result(answer);
    simulation::revert_choice(std::move(choices), answer.position);
    return TurnResult::Continue;
  }

  // How a menu answer other than a position ends the turn.
  static TurnResult turn_result(const MenuAnswer& answer) {
    switch (answer.kind) {
      case MenuAnswer::Kind::None:
        // The values are unchanged, so the next turn makes the same offer again.
        return TurnResult::Continue;
      case MenuAnswer::Kind::Quit:
      case MenuAnswer::Kind::Ended:
        return TurnResult::Quit;
      case MenuAnswer::Kind::Reverse:
        return TurnResult::Reverse;
      case MenuAnswer::Kind::Position:
        break;
    }
    std::abort();  // not reached: positions are handled by the turns themselves
  }

  simulation::Simulation& simulation_;
  const DialogTable& dialogs_;
  const std::optional<std::string>& save_path_;
  const loading::StateNames& names_;
  loading::SaveMode save_mode_;
  const StoryEnded& ended_;
  std::string save_bytes_;  // reused by every save
  Console& console_;
  base::LineReader reader_;
  std::string line_;
  std::vector<world::Index> offered_;  // the events of the menu being shown
  // Set by a turn that had nothing to offer or that broke off a repeating run; run() clears it
  // before each turn.
  bool offer_empty_ = false;
  bool save_failing_ = false;  // the last save failed and was told
  // The run of backward turns that each revert a single offered event.
  bool unwinding_ = false;
  // Valid only while unwinding_ is set, as is seen_values_; both are reset when a run starts.
  bool unwinding_repeats_ = false;
  std::unordered_set<std::uint64_t> seen_values_;
};

}  // namespace

bool run_play_loop(simulation::Simulation& simulation, const DialogTable& dialogs,
                   const std::optional<std::string>& save_path, Console& console,
                   const loading::StateNames& names, loading::SaveMode save_mode,
                   const StoryEnded& ended) {
  PlayLoop(simulation, dialogs, save_path, names, save_mode, ended, console).run();
  // Also false when an earlier write failed, since flush_out reports the failure kept in
  // out_error. Quitting and the end of input both give true if all output was written.
  return console.flush_out();
}

}  // namespace player
