// The language server on a change of a definition file: from the change to the findings published
// for the whole world (the world read again with the buffer laid over the disk, only the files
// that changed parsed again, and checked without exploration), and a request after a change
// (going to a definition, which reads the world as the change loaded it).
// ORVEL_BENCH_WORLD names a world's directory (one holding its configuration "orvel", as
// generate_world writes it); without it, the example world:
//   ORVEL_BENCH_WORLD=build-release/bench-worlds/mesh-10000 build-release/bench/lsp_bench
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include <benchmark/benchmark.h>

#include "base/text_input.h"
#include "lsp/protocol.h"
#include "lsp/server.h"
#include "lsp/workspace.h"

namespace {

// A server with the first definition file of the benchmark's world open.
class OpenWorld {
 public:
  // Nothing is set up when the world has no configuration or no definition file (error()).
  OpenWorld() {
    const char* directory = std::getenv("ORVEL_BENCH_WORLD");
    const std::string root = directory != nullptr && *directory != '\0'
                                 ? std::string(directory)
                                 : std::string(ORVEL_EXAMPLE_WORLD);
    const std::optional<lsp::WorldFiles> files = lsp::world_files(root + "/orvel");
    if (!files) {
      error_ = "no configuration \"orvel\" in the world's directory";
      return;
    }
    std::string edited;  // the first definition file of the world, by its path
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root, error)) {
      const std::string path = entry.path().lexically_normal().string();
      if (lsp::role_of(*files, path) == lsp::FileRole::Definitions &&
          (edited.empty() || path < edited)) {
        edited = path;
      }
    }
    if (edited.empty()) {
      error_ = "no definition file";
      return;
    }
    uri_ = lsp::uri_of_path(edited);
    auto input = base::TextInput::open(edited);
    const base::ByteSource source = input->source();
    char buffer[8192];
    while (auto got = source(buffer)) {
      if (*got == 0) break;
      text_.append(buffer, *got);
    }
    send(
        {{"jsonrpc", "2.0"},
         {"id", 0},
         {"method", "initialize"},
         {"params", {{"rootUri", lsp::uri_of_path(root)}, {"capabilities", lsp::Json::object()}}}});
    send({{"jsonrpc", "2.0"},
          {"method", "textDocument/didOpen"},
          {"params",
           {{"textDocument",
             {{"uri", uri_}, {"languageId", "x"}, {"version", 0}, {"text", text_}}}}}});
  }

  const char* error() const { return error_; }
  // A blank line added or taken away, in turn.
  void change() {
    ++version_;
    send({{"jsonrpc", "2.0"},
          {"method", "textDocument/didChange"},
          {"params",
           {{"textDocument", {{"uri", uri_}, {"version", version_}}},
            {"contentChanges", {{{"text", version_ % 2 == 0 ? text_ : text_ + "\n"}}}}}}});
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
  std::size_t publications() const { return publications_; }
  std::size_t locations() const { return locations_; }

 private:
  void send(const lsp::Json& message) { server_.handle(message.dump()); }

  const char* error_ = nullptr;
  std::string uri_;
  std::string text_;
  int version_ = 0;
  std::size_t publications_ = 0;
  std::size_t locations_ = 0;  // replies that gave a place
  lsp::Server server_{[this](const lsp::Json& message) {
    if (message.contains("method")) ++publications_;
    if (message.contains("result") && message["result"].contains("uri")) ++locations_;
  }};
};

void BM_ChangeToFindings(benchmark::State& bench) {
  OpenWorld world;
  if (world.error()) {
    bench.SkipWithError(world.error());
    return;
  }
  for (auto _ : bench) world.change();
  bench.counters["publications"] = benchmark::Counter(static_cast<double>(world.publications()));
}
BENCHMARK(BM_ChangeToFindings)->Unit(benchmark::kMillisecond)->UseRealTime();

// The request alone, after each change.
void BM_DefinitionAfterChange(benchmark::State& bench) {
  OpenWorld world;
  if (world.error()) {
    bench.SkipWithError(world.error());
    return;
  }
  for (auto _ : bench) {
    bench.PauseTiming();
    world.change();
    bench.ResumeTiming();
    world.definition();
  }
  bench.counters["found"] = benchmark::Counter(static_cast<double>(world.locations()),
                                               benchmark::Counter::kAvgIterations);
}
// The changes are not timed, so the run is bounded by its number of changes rather than its time.
BENCHMARK(BM_DefinitionAfterChange)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
