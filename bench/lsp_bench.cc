// The language server from a change of a definition file to the findings published for the whole
// world: the world read again with the buffer laid over the disk and checked without exploration.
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

void BM_ChangeToFindings(benchmark::State& bench) {
  const char* directory = std::getenv("ORVEL_BENCH_WORLD");
  const std::string root = directory != nullptr && *directory != '\0'
                               ? std::string(directory)
                               : std::string(ORVEL_EXAMPLE_WORLD);
  const std::optional<lsp::WorldFiles> files = lsp::world_files(root + "/orvel");
  if (!files) {
    bench.SkipWithError("no configuration \"orvel\" in the world's directory");
    return;
  }
  // The first definition file of the world, by its path.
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
  std::size_t published = 0;
  lsp::Server server([&published](const lsp::Json& message) {
    if (message.contains("method")) ++published;
  });
  const auto send = [&server](const lsp::Json& message) { server.handle(message.dump()); };
  send({{"jsonrpc", "2.0"},
        {"id", 0},
        {"method", "initialize"},
        {"params", {{"rootUri", lsp::uri_of_path(root)}, {"capabilities", lsp::Json::object()}}}});
  const std::string uri = lsp::uri_of_path(edited);
  std::string text;
  {
    auto input = base::TextInput::open(edited);
    const base::ByteSource source = input->source();
    char buffer[8192];
    while (auto got = source(buffer)) {
      if (*got == 0) break;
      text.append(buffer, *got);
    }
  }
  send({{"jsonrpc", "2.0"},
        {"method", "textDocument/didOpen"},
        {"params",
         {{"textDocument", {{"uri", uri}, {"languageId", "x"}, {"version", 0}, {"text", text}}}}}});
  int version = 0;
  for (auto _ : bench) {
    ++version;
    // A blank line added and taken away in turn.
    send({{"jsonrpc", "2.0"},
          {"method", "textDocument/didChange"},
          {"params",
           {{"textDocument", {{"uri", uri}, {"version", version}}},
            {"contentChanges", {{{"text", version % 2 == 0 ? text : text + "\n"}}}}}}});
  }
  bench.counters["publications"] = benchmark::Counter(static_cast<double>(published));
}
BENCHMARK(BM_ChangeToFindings)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
