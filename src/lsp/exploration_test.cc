/*
 * Tests explorations through a whole server, through the message loop and by calling explore_world
 * directly. A client feeds the server protocol messages and records what comes back from any
 * thread; its findings are turned into the same strings as the checker's, so that the two can be
 * compared. Worlds are temporary copies of the example or are generated. Where the order of events
 * matters, a gate holds the exploration after loading while the test sends messages, and the test
 * must open it before it waits for the exploration to end.
 */
#include "lsp/exploration.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/fs.h"
#include "check/world_check.h"
#include "lsp/server.h"
#include "lsp/transport.h"
#include "testing/testing.h"

namespace lsp {
namespace {

using testing_support::TempDir;
using testing_support::WorkingDirectoryGuard;

// A server driven message by message, as an editor would, keeping what it sends from any
// thread.
class Client {
 public:
  // The callback may run on an exploring thread, hence the lock. It captures `this`, so a client
  // has to stay where it was built.
  explicit Client(ExplorationSettings settings = {})
      : server_(
            [this](const Json& message) {
              const std::lock_guard<std::mutex> lock(mutex_);
              messages_.push_back(message);
            },
            std::move(settings)) {}

  Server& server() { return server_; }
  void request(int id, const std::string& method, Json params = Json::object()) {
    server_.handle(
        Json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}}.dump());
  }
  void notify(const std::string& method, Json params = Json::object()) {
    server_.handle(Json{{"jsonrpc", "2.0"}, {"method", method}, {"params", params}}.dump());
  }
  // The handshake comes before the other messages; its request takes id 0.
  void start(const std::string& root, Json capabilities = Json::object()) {
    request(0, "initialize",
            Json{{"rootUri", uri_of_path(root)}, {"capabilities", std::move(capabilities)}});
    notify("initialized");
  }
  // Opens the document with the text on disk as version 1, so later calls of type() count on from
  // 2.
  void open(const std::string& path) {
    notify("textDocument/didOpen",
           Json{{"textDocument", Json{{"uri", uri_of_path(path)},
                                      {"languageId", "plaintext"},
                                      {"version", 1},
                                      {"text", testing_support::read_file(path)}}}});
  }
  // Only tells the server of a save; nothing is written. The disk keeps its old text even after
  // type().
  void save(const std::string& path) {
    notify("textDocument/didSave", Json{{"textDocument", Json{{"uri", uri_of_path(path)}}}});
  }
  // A change without a range replaces the whole document, as the protocol has it.
  void type(const std::string& path, const std::string& text, int version) {
    notify("textDocument/didChange",
           Json{{"textDocument", Json{{"uri", uri_of_path(path)}, {"version", version}}},
                {"contentChanges", Json::array({Json{{"text", text}}})}});
  }
  // Answers the server's request for a progress token.
  void answer_token_request() {
    // Works on a copy of the messages, so `mutex_` is free while the server handles the answer and
    // may send through the callback. Each call answers every token request recorded so far,
    // including ones already answered.
    for (const Json& message : messages()) {
      if (message.value("method", "") == "window/workDoneProgress/create") {
        server_.handle(Json{{"jsonrpc", "2.0"}, {"id", message["id"]}, {"result", nullptr}}.dump());
      }
    }
  }

  std::vector<Json> messages() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
  }
  // The methods of what the server sent that it sent unasked, in order, with the kind of each
  // progress report and its message: "window/workDoneProgress/create $/progress:begin:".
  std::string unasked() {
    std::string out;
    for (const Json& message : messages()) {
      const std::string method = message.value("method", "");
      // Replies carry no method, so they are left out along with the published diagnostics.
      if (method.empty() || method == "textDocument/publishDiagnostics") continue;
      out += (out.empty() ? "" : " ") + method;
      if (method == "$/progress") {
        // A progress without a message leaves nothing after the last colon, as in
        // "$/progress:begin:".
        out += ":" + message["params"]["value"]["kind"].get<std::string>() + ":" +
               message["params"]["value"].value("message", "");
      }
    }
    return out;
  }
  // "PATH:LINE: SEVERITY KIND: MESSAGE (NOTES)" of every finding last published, sorted.
  std::vector<std::string> findings() {
    // A later publication for a file replaces the earlier one, so an empty list clears what the
    // file had.
    std::map<std::string, Json> last;
    for (const Json& message : messages()) {
      if (message.value("method", "") != "textDocument/publishDiagnostics") continue;
      last[*path_of_uri(message["params"]["uri"].get<std::string>())] =
          message["params"]["diagnostics"];
    }
    std::vector<std::string> out;
    for (const auto& [path, diagnostics] : last) {
      for (const Json& d : diagnostics) {
        // Protocol lines start at 0 and the checker's at 1, hence the + 1. The severity is the
        // protocol's number, 1 for an error and 2 for a warning, and the last number counts the
        // related notes.
        out.push_back(path + ":" + std::to_string(d["range"]["start"]["line"].get<int>() + 1) +
                      ": " + d["severity"].dump() + " " + d.value("code", "") + ": " +
                      d["message"].get<std::string>() + " (" +
                      std::to_string(d.value("relatedInformation", Json::array()).size()) + ")");
      }
    }
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  // Before the server, which may send until it is gone.
  std::mutex mutex_;
  std::vector<Json> messages_;
  Server server_;
};

// The same of a list of findings as the checker gives them.
std::vector<std::string> shown(const std::vector<diagnostics::Diagnostic>& findings) {
  std::vector<std::string> out;
  for (const diagnostics::Diagnostic& d : findings) {
    out.push_back(base::normal_path(d.where.file) + ":" +
                  std::to_string(std::max<std::size_t>(d.where.line, 1)) + ": " +
                  (d.severity == diagnostics::Severity::Error ? "1 " : "2 ") + std::string(d.kind) +
                  ": " + d.message + " (" + std::to_string(d.notes.size()) + ")");
  }
  std::sort(out.begin(), out.end());
  return out;
}

// What orvel-check finds in the world as the disk holds it, within the editor's bound.
std::vector<std::string> checked(const std::string& config) {
  // The check changes the working directory, which the guard gives back to the test.
  WorkingDirectoryGuard guard;
  check::CheckOptions options;
  options.config_path = config;
  // The same bound as a client's default settings; with another one, the two explorations could
  // stop at different points and find different things.
  options.max_memory = kEditorMaxMemory;
  return shown(check::findings_of(check::check_world(options)));
}

// Replaces the first occurrence only. If `from` is missing, the test fails but goes on with the
// text unchanged.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(std::string::npos, at) << from;
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// A copy of the example world, with the change of a file.
struct World {
  TempDir dir;
  // Without a `file` the copy stays as the example is. Otherwise `from` has to occur in that file.
  explicit World(const std::string& file = "", const std::string& from = "",
                 const std::string& to = "") {
    std::filesystem::copy(ORVEL_EXAMPLE_WORLD, dir.path(),
                          std::filesystem::copy_options::recursive);
    if (!file.empty())
      dir.write(file, replaced(testing_support::read_file(dir.at(file)), from, to));
  }
};

// Follows one document through opening, saving, changing and saving again, and compares the
// findings after each save with a separate check of the disk. The edits only add a line break at
// the end, so the disk's findings stay the right answer for the editor's text too.
TEST(Exploration, FindingsFollowASaveAsTheCheckerGivesThem) {
  const struct {
    std::string file, from, to;
    std::string kind;  // a kind that only the exploration finds, if any
  } cases[] = {
      {"", "", "", ""},
      // Drinking the tea needs a value that only reverting it writes.
      {"world/cottage.vrd", "kettle: hot>cold", "kettle: boiling>cold", "only-backwards"},
      // Lost at sea is no longer an intended ending: play can get locked there.
      {"orvel", "ending boat: ashore | boat: lost", "ending boat: ashore", "soft-lock"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file + ": " + c.to);
    World world(c.file, c.from, c.to);
    const std::string cottage = world.dir.at("world/cottage.vrd");
    Client client;
    client.start(world.dir.path());
    client.open(cottage);
    // Looks for the kind between the severity and the message, as in "2 soft-lock: ". Cases
    // without a kind skip it.
    auto has_kind = [&](const std::vector<std::string>& findings) {
      return std::ranges::any_of(findings, [&](const std::string& finding) {
        return finding.find(" " + c.kind + ": ") != std::string::npos;
      });
    };
    // While typing, the findings without the exploration.
    if (!c.kind.empty()) {
      EXPECT_FALSE(has_kind(client.findings()));
    }

    client.save(cottage);
    // The save starts the exploration on another thread where there are threads, so the findings
    // are complete only after this wait.
    client.server().wait_for_explorations();
    const std::vector<std::string> expected = checked(world.dir.at("orvel"));
    EXPECT_EQ(expected, client.findings());
    if (!c.kind.empty()) {
      EXPECT_TRUE(has_kind(expected));
    }
    const Reachability* reach = client.server().reach(world.dir.at("orvel"));
    ASSERT_NE(nullptr, reach);
    EXPECT_EQ(25u, reach->size());
    // Zero calls are needed before this event, so it can be called from the start.
    EXPECT_EQ(0u, reach->at("cottage/Read the letter").calls);
    EXPECT_TRUE(reach->at("cottage/Read the letter").complete);

    // A change drops them until the next save.
    client.type(cottage, testing_support::read_file(cottage) + "\n", 2);
    if (!c.kind.empty()) {
      EXPECT_FALSE(has_kind(client.findings()));
    }
    // The reach belongs to the explored version, so it is gone as soon as the text changes, like
    // the findings.
    EXPECT_EQ(nullptr, client.server().reach(world.dir.at("orvel")));
    client.save(cottage);
    client.server().wait_for_explorations();
    EXPECT_EQ(expected, client.findings());

    // Changed while it may still run, it ends with what the last save explored.
    client.type(cottage, testing_support::read_file(cottage), 3);
    // The first of these saves may still be exploring when the next change comes, or may have
    // finished. Both ways must lead to the same findings, so the test does not depend on timing.
    client.save(cottage);
    client.type(cottage, testing_support::read_file(cottage) + "\n", 4);
    client.save(cottage);
    client.server().wait_for_explorations();
    EXPECT_EQ(expected, client.findings());
  }
}

// Sends a whole session as one input, so that saves, changes and the shutdown follow each other
// without pause while explorations may be running.
TEST(Exploration, EndsWithTheServerAndEveryMessageGoesOutWhole) {
  World world("orvel", "ending boat: ashore | boat: lost", "ending boat: ashore");
  const std::string cottage = world.dir.at("world/cottage.vrd");
  // Adds the version field and the framing that serve expects around each message.
  auto message = [](Json body) {
    body["jsonrpc"] = "2.0";
    return frame(body.dump());
  };
  std::string input =
      message(Json{{"id", 0},
                   {"method", "initialize"},
                   {"params", Json{{"rootUri", uri_of_path(world.dir.path())},
                                   {"capabilities", Json::object()}}}}) +
      message(Json{{"method", "initialized"}}) +
      message(Json{{"method", "textDocument/didOpen"},
                   {"params", Json{{"textDocument", Json{{"uri", uri_of_path(cottage)},
                                                         {"languageId", "plaintext"},
                                                         {"version", 0},
                                                         {"text", "# Tea\nkettle: hot\n"}}}}}});
  // Each round changes the text before it saves, so an exploration still running from the round
  // before is out of date.
  for (int version = 1; version <= 3; ++version) {
    input += message(
        Json{{"method", "textDocument/didChange"},
             {"params",
              Json{{"textDocument", Json{{"uri", uri_of_path(cottage)}, {"version", version}}},
                   {"contentChanges", Json::array({Json{{"text", "# Late\nkettle: cold\n"}}})}}}});
    input += message(Json{{"method", "textDocument/didSave"},
                          {"params", Json{{"textDocument", Json{{"uri", uri_of_path(cottage)}}}}}});
  }
  // Under the protocol, an exit that follows a shutdown request ends with code 0, which the call
  // of serve below expects.
  input += message(Json{{"id", 1}, {"method", "shutdown"}}) + message(Json{{"method", "exit"}});
  std::string output;
  WorkingDirectoryGuard guard;
  // The sink appends without a lock, so it relies on serve to write from one thread at a time.
  // `output` is read only after serve has returned.
  EXPECT_EQ(0, serve(testing_support::string_source(input), [&output](std::string_view bytes) {
              output += bytes;
              return true;
            }));
  MessageReader reader(testing_support::string_source(output));
  std::size_t messages = 0;
  for (;;) {
    auto next = reader.next();
    ASSERT_TRUE(next);
    // An empty result without an error is the end of the output. A message cut short or mixed with
    // another would fail the assertion above or the parse below.
    if (!*next) break;
    // With exceptions turned off, the parser returns a discarded value for malformed text.
    EXPECT_FALSE(Json::parse(**next, nullptr, false).is_discarded());
    ++messages;
  }
  // The replies to initialize and shutdown are certain; how many other messages go out depends on
  // how far the explorations get.
  EXPECT_GE(messages, 2u);  // the replies at least
}

// Holds the exploration once its world is loaded until the test lets it go on.
struct Gate {
  // Each promise can be set only once, so a gate serves a single exploration.
  std::promise<void> reached;
  std::promise<void> opened;
  ExplorationSettings settings() {
    ExplorationSettings out;
    // Captures `this`, so the gate must outlive the server that holds these settings. The tests
    // declare it before the client, which is then destroyed first.
    out.exploring = [this] {
      reached.set_value();
      opened.get_future().wait();
    };
    return out;
  }
};

TEST(Exploration, AChangeStopsItAndNothingOfItIsPublished) {
  // Without threads the exploration would run inside save(), and the gate would wait for a test
  // that cannot go on.
  if (!base::kHaveThreads) GTEST_SKIP() << "explored before the next message without threads";
  World world("world/cottage.vrd", "kettle: hot>cold", "kettle: boiling>cold");
  const std::string cottage = world.dir.at("world/cottage.vrd");
  Gate gate;
  Client client(gate.settings());
  client.start(world.dir.path(), Json{{"window", Json{{"workDoneProgress", true}}}});
  client.open(cottage);
  // What is published before the save; the stopped exploration must leave exactly this.
  const std::vector<std::string> typing = client.findings();
  client.save(cottage);
  // From here until the gate opens the world is loaded but not explored, so the next messages
  // arrive at a known point.
  gate.reached.get_future().wait();
  // Answered while no states are counted yet, so the begin message has no text.
  client.answer_token_request();
  // The text equals the one on disk: the change message alone is enough to stop the exploration.
  // It is sent before the gate opens, so the stop is already set when the exploration goes on.
  client.type(cottage, testing_support::read_file(cottage), 2);
  gate.opened.set_value();
  client.server().wait_for_explorations();
  EXPECT_EQ(typing, client.findings());
  EXPECT_EQ(nullptr, client.server().reach(world.dir.at("orvel")));
  EXPECT_EQ("window/workDoneProgress/create $/progress:begin: $/progress:end:cancelled",
            client.unasked());
}

// The token is answered while the gate is closed, so the begin always comes before the end. The
// expected text has no report between them, so the 8640 states must be explored before a report is
// due.
TEST(Exploration, ReportsProgressOnlyWhenTheEditorCreatesTokens) {
  if (!base::kHaveThreads) GTEST_SKIP() << "explored before the next message without threads";
  const struct {
    Json capabilities;
    std::string unasked;
  } cases[] = {
      {Json::object(), ""},
      {Json{{"window", Json{{"workDoneProgress", true}}},
            {"workspace", Json{{"codeLens", Json{{"refreshSupport", true}}}}}},
       "window/workDoneProgress/create $/progress:begin: workspace/codeLens/refresh "
       "$/progress:end:8640 states explored"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.capabilities.dump());
    World world;
    const std::string cottage = world.dir.at("world/cottage.vrd");
    Gate gate;
    Client client(gate.settings());
    client.start(world.dir.path(), c.capabilities);
    client.open(cottage);
    client.save(cottage);
    gate.reached.get_future().wait();
    client.answer_token_request();
    gate.opened.set_value();
    client.server().wait_for_explorations();
    EXPECT_EQ(c.unasked, client.unasked());
  }
}

// Each of the 20 toggles is off or on on its own, which makes 2^20 = 1048576 states. Every event
// can be called at the start, so the bound changes `complete` but not the number of calls.
TEST(Exploration, TakesItsMemoryBoundFromTheEditor) {
  // Twenty toggles: about a million states, more than 1 MiB holds.
  TempDir dir;
  dir.write("orvel", "# Path\nvornet defs\nstory story\naspects aspects.txt\n");
  std::string aspects;
  std::string toggles;
  for (int t = 0; t < 20; ++t) {
    // One aspect and one event per toggle: t0 starts off, and event T0 turns it on.
    aspects += fmt::format("t{}: off\n", t);
    toggles += fmt::format("# T{}\nt{}: off>on\n", t, t);
  }
  dir.write("aspects.txt", aspects);
  dir.write("defs/all.vrd", toggles);
  dir.write("story/all.dlg", "");
  // A null `memory` leaves the option out, so the default bound applies; 1 asks for 1 MiB.
  for (const auto& [memory, complete] : {std::pair{Json(), true}, std::pair{Json(1), false}}) {
    Client client;
    Json params{{"rootUri", uri_of_path(dir.path())}, {"capabilities", Json::object()}};
    if (!memory.is_null()) params["initializationOptions"] = Json{{"explorationMemory", memory}};
    client.request(0, "initialize", params);
    client.notify("initialized");
    client.save(dir.at("defs/all.vrd"));
    client.server().wait_for_explorations();
    const Reachability* reach = client.server().reach(dir.at("orvel"));
    ASSERT_NE(nullptr, reach);
    EXPECT_EQ(complete, reach->at("all/T19").complete);
    EXPECT_EQ(0u, reach->at("all/T19").calls);
  }
}

TEST(Exploration, StopsAtOnceWhenAskedAndTellsHowNearEachEventIs) {
  World world;
  WorkingDirectoryGuard guard;  // the check works in the world's directory
  // Already set before the call, so the run must return nothing.
  std::atomic<bool> stop{true};
  auto none = [](std::uint64_t) {};
  EXPECT_FALSE(explore_world(world.dir.at("orvel"), {}, stop, [] {}, none));
  stop = false;
  // Set by the callback that says the files and the working directory are no longer needed.
  bool read = false;
  const std::optional<Explored> explored =
      explore_world(world.dir.at("orvel"), {}, stop, [&read] { read = true; }, none);
  ASSERT_TRUE(explored);
  EXPECT_TRUE(read);
  EXPECT_EQ(8640u, explored->states);
  EXPECT_EQ(0u, explored->reach.at("cottage/Read the letter").calls);
  // The kettle must be put on first; reverting the tea would be one move, not a call.
  EXPECT_EQ(1u, explored->reach.at("cottage/Drink the tea").calls);
  // One call leads to it, so the number is not one that relies on reverting.
  EXPECT_FALSE(explored->reach.at("cottage/Drink the tea").after_reverts);

  // Bounded, an event that no state reached may be callable beyond them.
  ExplorationSettings small;
  // 64 << 10 is 65536 bytes, too few for the 8640 states of this world.
  small.max_memory = 64 << 10;
  const std::optional<Explored> bounded =
      explore_world(world.dir.at("orvel"), small, stop, [] {}, none);
  ASSERT_TRUE(bounded);
  EXPECT_FALSE(bounded->reach.at("cottage/Read the letter").complete);
  // The event is possible in the starting state, which even a bounded exploration reaches.
  EXPECT_EQ(0u, bounded->reach.at("cottage/Read the letter").calls);
}

}  // namespace
}  // namespace lsp
