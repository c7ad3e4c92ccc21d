// The exploration of a world that the editor asks for by saving: the checker's whole check, run
// on a thread of its own while the server goes on with the messages, its progress reported to
// the editor, and stopped when the world changes again.
//
// The check reads the files and works in the configuration's directory while it loads the world;
// the server lets it do so only while it handles no message (the caller's `files_read` is told
// when that part is over), and then it explores on its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/threads.h"
#include "diagnostics/diagnostic.h"
#include "lsp/protocol.h"
#include "lsp/reach.h"

namespace lsp {

// The bytes an exploration in the editor may hold for its states by default: less than the
// checker's, as the editor and the author's other programs run beside it.
inline constexpr std::uint64_t kEditorMaxMemory = std::uint64_t{256} << 20;

struct ExplorationSettings {
  std::uint64_t max_memory = kEditorMaxMemory;
  // Threads to explore with; 0 for half the processors, so that the editor keeps some.
  unsigned threads = 0;
  // Told on the exploring thread once the world is loaded, as the exploration begins (tests
  // hold it there to change the world meanwhile).
  std::function<void()> exploring = {};
};

// What a whole check of a world found.
struct Explored {
  // Every error and warning, as orvel-check reports them, errors first.
  std::vector<diagnostics::Diagnostic> findings;
  Reachability reach;
  bool explored = false;     // the check got as far as the exploration
  std::uint64_t states = 0;  // explored
};

// Checks the world configured at `config` (absolute) with its exploration, as orvel-check does
// within `settings.max_memory`; nothing when `stop` became true meanwhile. `files_read` is told
// once the check needs the files and the working directory no more (it changes the working
// directory as the checker does, and the caller gives it back then); `progress` the states
// stored now and then.
std::optional<Explored> explore_world(const std::string& config,
                                      const ExplorationSettings& settings,
                                      const std::atomic<bool>& stop,
                                      const std::function<void()>& files_read,
                                      const std::function<void(std::uint64_t states)>& progress);

// The work-done progress of one exploration, as the protocol reports it: the token is the
// server's to use once the editor has answered the request that created it, so the report begins
// then (with what is known so far) or never, when the exploration ended first. Any thread may
// tell it anything; its messages go out one at a time, in order.
class Progress {
 public:
  using Send = std::function<void(const Json&)>;
  // Sends nothing unless `enabled` (the editor creates tokens).
  Progress(Send send, std::string token, bool enabled);

  const std::string& token() const { return token_; }
  // The editor answered the request that created the token; `created` false when with an error.
  void answered(bool created);
  // The states stored so far.
  void report(std::uint64_t states);
  // The exploration ended: `message` says how.
  void end(const std::string& message);

 private:
  void send_progress(Json value);

  Send send_;
  std::string token_;
  bool enabled_;
  base::sync::Mutex mutex_;
  bool begun_ = false;
  bool ended_ = false;
  std::uint64_t states_ = 0;
};

// How an exploration ended, for its progress: "1 state explored", "8640 states explored", or
// that the world was not explored (as it does not load).
std::string explored_message(const Explored& explored);

// One exploration of a world, started for the world as it was at `version` of its changes.
struct ExplorationJob {
  ExplorationJob(std::string config, std::uint64_t version, Progress::Send send, std::string token,
                 bool progress)
      : config(std::move(config)),
        version(version),
        progress(std::move(send), std::move(token), progress) {}

  const std::string config;
  const std::uint64_t version;
  std::atomic<bool> stop{false};  // set when the world changed or the server ends
  std::atomic<bool> done{false};  // set last, as its thread ends
  Progress progress;
  base::ThreadGroup thread;  // its thread, when one could be started
};

}  // namespace lsp
