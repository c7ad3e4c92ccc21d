// The language server's help where the cursor is, with the first definition file open (so that
// the world is loaded and checked once, as an editor's first file makes it), each request
// answered from the world as that load left it: hover over the first condition of that file,
// completion at its start, and the code actions of its first header.
// ORVEL_BENCH_WORLD names a world's directory (one holding its configuration "orvel", as
// generate_world writes it); without it, the example world:
//   ORVEL_BENCH_WORLD=build-release/bench-worlds/mesh-10000 build-release/bench/lsp_help_bench
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>

#include <benchmark/benchmark.h>

#include "lsp/protocol.h"
#include "lsp/server.h"
#include "lsp/workspace.h"

namespace {

struct Session {
  std::string root;
  std::string edited;  // the first definition file, by its path
  std::size_t replies = 0;
  lsp::Server server{[this](const lsp::Json& message) { replies += message.contains("id"); }};
};

// A server started on the world, or the reason there is none.
std::optional<std::string> start(Session& session) {
  const char* directory = std::getenv("ORVEL_BENCH_WORLD");
  session.root = directory != nullptr && *directory != '\0' ? std::string(directory)
                                                            : std::string(ORVEL_EXAMPLE_WORLD);
  const std::optional<lsp::WorldFiles> files = lsp::world_files(session.root + "/orvel");
  if (!files) return "no configuration \"orvel\" in the world's directory";
  std::error_code error;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(session.root, error)) {
    const std::string path = entry.path().lexically_normal().string();
    if (lsp::role_of(*files, path) == lsp::FileRole::Definitions &&
        (session.edited.empty() || path < session.edited)) {
      session.edited = path;
    }
  }
  if (session.edited.empty()) return "no definition file";
  session.server.handle(lsp::Json{
      {"jsonrpc", "2.0"},
      {"id", 0},
      {"method", "initialize"},
      {"params",
       {{"rootUri", lsp::uri_of_path(session.root)}, {"capabilities", lsp::Json::object()}}}}
                            .dump());
  std::ifstream file(session.edited, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  session.server.handle(lsp::Json{{"jsonrpc", "2.0"},
                                  {"method", "textDocument/didOpen"},
                                  {"params",
                                   {{"textDocument",
                                     {{"uri", lsp::uri_of_path(session.edited)},
                                      {"languageId", "x"},
                                      {"version", 0},
                                      {"text", text}}}}}}
                            .dump());
  return std::nullopt;
}

void run(benchmark::State& bench, const std::string& method, const lsp::Json& where) {
  Session session;
  if (auto failed = start(session)) {
    bench.SkipWithError(failed->c_str());
    return;
  }
  lsp::Json params = where;
  params["textDocument"] = {{"uri", lsp::uri_of_path(session.edited)}};
  const std::string request =
      lsp::Json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", method}, {"params", params}}.dump();
  for (auto _ : bench) session.server.handle(request);
  bench.counters["replies"] = benchmark::Counter(static_cast<double>(session.replies));
}

void BM_Hover(benchmark::State& bench) {
  run(bench, "textDocument/hover", {{"position", {{"line", 1}, {"character", 1}}}});
}
BENCHMARK(BM_Hover)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Completion(benchmark::State& bench) {
  run(bench, "textDocument/completion", {{"position", {{"line", 1}, {"character", 0}}}});
}
BENCHMARK(BM_Completion)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CodeActions(benchmark::State& bench) {
  run(bench, "textDocument/codeAction",
      {{"range", lsp::range_json(0, 0, 0)}, {"context", {{"diagnostics", lsp::Json::array()}}}});
}
BENCHMARK(BM_CodeActions)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
