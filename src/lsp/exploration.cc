/*
 * Runs the checker over a world and turns its report into findings and a table of how near each
 * event is, and reports such a run as work-done progress. The two halves share no state: the
 * caller connects them by passing a callback that hands state counts on. A mutex orders the
 * progress messages, which may be caused by different threads.
 */
#include "lsp/exploration.h"

#include <utility>

#include <fmt/format.h>

#include "check/world_check.h"

namespace lsp {

std::optional<Explored> explore_world(const std::string& config,
                                      const ExplorationSettings& settings,
                                      const std::atomic<bool>& stop,
                                      const std::function<void()>& files_read,
                                      const std::function<void(std::uint64_t states)>& progress) {
  check::CheckOptions options;
  options.config_path = config;
  options.max_memory = settings.max_memory;
  // Half the workers but at least one: 8 give 4, while 1 / 2 gives 0 and is raised to 1.
  options.threads =
      settings.threads != 0
          ? settings.threads
          : static_cast<unsigned>(std::max<std::size_t>(1, base::worker_threads() / 2));
  options.stop = &stop;
  options.event_reach = true;
  options.files_read = files_read;
  options.progress = [&progress](std::uint64_t stored, std::uint64_t) { progress(stored); };
  const check::Report report = check::check_world(options);
  // `stop` is read again because it may be set after the check last looked, and the results would
  // then describe an outdated world.
  if (report.stopped || stop.load()) return std::nullopt;
  Explored out{.findings = check::findings_of(report), .reach = {}};
  out.explored = report.exploration.has_value();
  if (report.exploration) out.states = report.exploration->states;
  if (report.event_reach) {
    const bool complete = report.exploration && !report.exploration->bounded;
    for (const check::EventDistance& event : *report.event_reach) {
      // A later event of the same name is a separate one, which the first one's name means.
      const bool after_reverts = complete && !event.calls && event.moves;
      // Without a number of calls, the number of moves stands in, and `after_reverts` marks it if
      // the exploration was complete.
      out.reach.emplace(event.event, EventReach{.calls = event.calls ? event.calls : event.moves,
                                                .complete = complete,
                                                .after_reverts = after_reverts});
    }
  }
  return out;
}

namespace {

std::string states_explored(std::uint64_t states) {
  return fmt::format("{} {} explored", states, states == 1 ? "state" : "states");
}

}  // namespace

std::string explored_message(const Explored& explored) {
  return explored.explored ? states_explored(explored.states)
                           : std::string("not explored: the world does not load");
}

Progress::Progress(Send send, std::string token, bool enabled)
    : send_(std::move(send)), token_(std::move(token)), enabled_(enabled) {}

void Progress::answered(bool created) {
  base::sync::Guard lock(mutex_);
  if (!enabled_ || !created || begun_ || ended_) return;
  begun_ = true;
  Json begin{{"kind", "begin"}, {"title", "Exploring the world"}, {"cancellable", false}};
  // Reports that came before the answer were only stored, so the latest count goes out here.
  if (states_ != 0) begin["message"] = states_explored(states_);
  send_progress(std::move(begin));
}

void Progress::report(std::uint64_t states) {
  base::sync::Guard lock(mutex_);
  states_ = states;
  if (!begun_ || ended_) return;
  send_progress(Json{{"kind", "report"}, {"message", states_explored(states_)}});
}

void Progress::end(const std::string& message) {
  base::sync::Guard lock(mutex_);
  if (ended_) return;
  // Set even when nothing was begun, so that a late answer cannot begin a progress that has ended.
  ended_ = true;
  if (!begun_) return;
  send_progress(Json{{"kind", "end"}, {"message", message}});
}

// Its callers hold `mutex_` while it sends, which keeps the messages in order.
void Progress::send_progress(Json value) {
  send_(Json{{"jsonrpc", "2.0"},
             {"method", "$/progress"},
             {"params", Json{{"token", token_}, {"value", std::move(value)}}}});
}

}  // namespace lsp
