// The language server from a change of a definition file to the findings published for the whole
// world: the world read again with the buffer laid over the disk and checked without exploration;
// from a save to the findings of the whole check with its exploration; from a change during an
// exploration to the exploration stopped; and a request after a change (going to a definition,
// which reads the world as the change loaded it). After a change only the files that changed
// are parsed again.
// ORVEL_BENCH_WORLD names a world's directory (one holding its configuration "orvel", as
// generate_world writes it); without it, the example world:
//   ORVEL_BENCH_WORLD=build-release/bench-worlds/mesh-10000 build-release/bench/lsp_bench
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "base/text_input.h"
#include "lsp/protocol.h"
#include "lsp/server.h"
#include "lsp/workspace.h"

namespace {

// A server on the world that ORVEL_BENCH_WORLD names (or the example world) with the first
// definition file of the world, by its path, open.
class Session {
 public:
  explicit Session(benchmark::State& bench, lsp::ExplorationSettings settings = {}) {
    const char* directory = std::getenv("ORVEL_BENCH_WORLD");
    const std::string root = directory != nullptr && *directory != '\0'
                                 ? std::string(directory)
                                 : std::string(ORVEL_EXAMPLE_WORLD);
    const std::optional<lsp::WorldFiles> files = lsp::world_files(root + "/orvel");
    if (!files) {
      bench.SkipWithError("no configuration \"orvel\" in the world's directory");
      return;
    }
    std::string edited;
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root, error)) {
      const std::string path = entry.path().lexically_normal().string();
      if (lsp::role_of(*files, path) == lsp::FileRole::Definitions &&
          (edited.empty() || path < edited)) {
        edited = path;
      }
    }
    if (edited.empty()) {
      bench.SkipWithError("no definition file");
      return;
    }
    server_.emplace(
        [this](const lsp::Json& message) {
          if (message.value("method", "") == "textDocument/publishDiagnostics") ++published;
          if (message.contains("result") && message["result"].is_object() &&
              message["result"].contains("uri")) {
            ++locations;
          }
          if (message.value("method", "") == "$/progress" &&
              message["params"]["value"].value("message", "") == "cancelled") {
            ++cancelled;
          }
          // The progress token is granted at once.
          if (message.value("method", "") == "window/workDoneProgress/create") {
            const std::lock_guard<std::mutex> lock(mutex_);
            granted_.push_back(message["id"]);
          }
        },
        std::move(settings));
    send({{"jsonrpc", "2.0"},
          {"id", 0},
          {"method", "initialize"},
          {"params",
           {{"rootUri", lsp::uri_of_path(root)},
            {"capabilities", {{"window", {{"workDoneProgress", true}}}}}}}});
    uri_ = lsp::uri_of_path(edited);
    auto input = base::TextInput::open(edited);
    const base::ByteSource source = input->source();
    char buffer[8192];
    while (auto got = source(buffer)) {
      if (*got == 0) break;
      text_.append(buffer, *got);
    }
    send({{"jsonrpc", "2.0"},
          {"method", "textDocument/didOpen"},
          {"params",
           {{"textDocument",
             {{"uri", uri_}, {"languageId", "x"}, {"version", 0}, {"text", text_}}}}}});
  }
  bool ready() const { return server_.has_value(); }
  lsp::Server& server() { return *server_; }

  void send(const lsp::Json& message) {
    server_->handle(message.dump());
    std::vector<lsp::Json> granted;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      granted.swap(granted_);
    }
    for (const lsp::Json& id : granted) {
      server_->handle(lsp::Json{{"jsonrpc", "2.0"}, {"id", id}, {"result", nullptr}}.dump());
    }
  }
  // A blank line added and taken away in turn.
  void change() {
    ++version_;
    send({{"jsonrpc", "2.0"},
          {"method", "textDocument/didChange"},
          {"params",
           {{"textDocument", {{"uri", uri_}, {"version", version_}}},
            {"contentChanges", {{{"text", version_ % 2 == 0 ? text_ : text_ + "\n"}}}}}}});
  }
  void save() {
    send({{"jsonrpc", "2.0"},
          {"method", "textDocument/didSave"},
          {"params", {{"textDocument", {{"uri", uri_}}}}}});
  }

  // Asks where the name at the start of the first condition line of the file is declared.
  void definition() {
    std::size_t line = 0;
    for (std::size_t at = 0; at < text_.size();) {
      const std::size_t end = std::min(text_.find('\n', at), text_.size());
      if (text_[at] != '#' && text_.find(':', at) < end) break;
      ++line;
      at = end + 1;
    }
    send({{"jsonrpc", "2.0"},
          {"id", ++version_},
          {"method", "textDocument/definition"},
          {"params",
           {{"textDocument", {{"uri", uri_}}}, {"position", lsp::position_json(line, 0)}}}});
  }

  std::atomic<std::size_t> published{0};
  std::atomic<std::size_t> locations{0};  // replies that gave a place
  std::atomic<std::size_t> cancelled{0};

 private:
  std::mutex mutex_;
  std::vector<lsp::Json> granted_;
  std::string uri_;
  std::string text_;
  int version_ = 0;
  std::optional<lsp::Server> server_;  // last: its explorations end first
};

void BM_ChangeToFindings(benchmark::State& bench) {
  Session session(bench);
  if (!session.ready()) return;
  for (auto _ : bench) session.change();
  bench.counters["publications"] = benchmark::Counter(static_cast<double>(session.published));
}
BENCHMARK(BM_ChangeToFindings)->Unit(benchmark::kMillisecond)->UseRealTime();

// The request alone, after each change.
void BM_DefinitionAfterChange(benchmark::State& bench) {
  Session session(bench);
  if (!session.ready()) return;
  for (auto _ : bench) {
    bench.PauseTiming();
    session.change();
    bench.ResumeTiming();
    session.definition();
  }
  bench.counters["found"] = benchmark::Counter(static_cast<double>(session.locations),
                                               benchmark::Counter::kAvgIterations);
}
// The changes are not timed, so the run is bounded by its number of changes rather than its time.
BENCHMARK(BM_DefinitionAfterChange)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// From a save to the findings of the whole check published, the exploration's among them.
void BM_SaveToExploredFindings(benchmark::State& bench) {
  Session session(bench);
  if (!session.ready()) return;
  for (auto _ : bench) {
    session.change();
    session.save();
    session.server().wait_for_explorations();
  }
  bench.counters["cancelled"] = benchmark::Counter(static_cast<double>(session.cancelled));
}
BENCHMARK(BM_SaveToExploredFindings)->Unit(benchmark::kMillisecond)->UseRealTime();

// From a change while the world is being explored to the exploration ended: the change's own
// findings published, and the exploration stopped. The exploration has run for 50 ms, or has
// ended when it takes less; "cancelled" counts those stopped.
void BM_ChangeStopsTheExploration(benchmark::State& bench) {
  std::atomic<bool> exploring{false};
  lsp::ExplorationSettings settings;
  settings.exploring = [&exploring] { exploring = true; };
  Session session(bench, std::move(settings));
  if (!session.ready()) return;
  for (auto _ : bench) {
    bench.PauseTiming();
    exploring = false;
    session.change();
    session.save();
    while (!exploring) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    bench.ResumeTiming();
    session.change();
    session.server().wait_for_explorations();
  }
  bench.counters["cancelled"] = benchmark::Counter(static_cast<double>(session.cancelled));
}
BENCHMARK(BM_ChangeStopsTheExploration)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
