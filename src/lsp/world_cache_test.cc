/*
 * Tests that caching never shows in the answers. The cache's findings are compared with those of a
 * plain check after each edit, its loads are compared by pointer to prove sharing, and a whole
 * server is driven through opening, changing and closing a document. Edits are laid over the disk
 * in memory, so the files themselves stay as first written and lifting an edit brings their text
 * back.
 */
#include "lsp/world_cache.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/text_input.h"
#include "check/world_check.h"
#include "lsp/protocol.h"
#include "lsp/server.h"
#include "testing/testing.h"

namespace lsp {
namespace {

// Every finding as one line, in order.
std::string lines(const std::vector<diagnostics::Diagnostic>& findings) {
  std::string out;
  for (const diagnostics::Diagnostic& finding : findings) out += diagnostics::text(finding) + "\n";
  return out;
}

// Lays texts over the disk while it lives.
struct LaidTexts {
  // The overlay is registered by the address of this object's own `texts`, which is why copying is
  // deleted: the destructor of a copy would also take away the overlay of the original.
  LaidTexts() { base::set_text_overlay(&texts); }
  ~LaidTexts() { base::set_text_overlay(nullptr); }
  LaidTexts(const LaidTexts&) = delete;
  LaidTexts& operator=(const LaidTexts&) = delete;
  base::TextOverlay texts;
};

// Runs one cache through a series of edits, so each check meets whatever earlier ones left in it.
// Edits to different files overlap: the second cottage text is laid while the shore one still
// stands.
TEST(WorldCache, GivesTheCheckersFindingsAfterEveryEdit) {
  testing_support::TempDir dir;
  testing_support::WorkingDirectoryGuard guard;
  std::filesystem::copy(ORVEL_EXAMPLE_WORLD, dir.path(), std::filesystem::copy_options::recursive);
  const std::string config = dir.at("orvel");
  const std::string cottage = dir.at("world/cottage.vrd");
  const std::string shore = dir.at("story/shore.dlg");
  LaidTexts laid;
  WorldCache cache;
  const struct {
    std::string path;
    std::string added;  // to the file's text on the disk; none lifts what was laid over it
  } edits[] = {
      {cottage, "# Kettle again\nkettel: hot>cold\n"},
      {shore, "# Feed the gul\nA gull.\n"},
      {cottage, "# Unclosed\nkettle: hot & (lamp: lit\n"},
      {shore, "### Below no header\n"},
      {cottage, ""},
      {config, "listed 3\n"},
      {shore, ""},
      {config, ""},
  };
  // Compares the unedited world first, which also gives the cache its first load before the edits
  // begin.
  EXPECT_EQ(lines(check::findings_without_exploration(config)), lines(cache.check(config)));
  for (const auto& edit : edits) {
    SCOPED_TRACE(edit.path + " + " + edit.added);
    if (edit.added.empty()) {
      laid.texts.erase(edit.path);
    } else {
      // Built from the disk's text each time, so a later edit of the same file replaces the
      // earlier one instead of adding to it.
      laid.texts[edit.path] =
          std::make_shared<const std::string>(testing_support::read_file(edit.path) + edit.added);
    }
    // No changed() is needed before this: check() drops what was loaded and loads again by itself.
    const std::string findings = lines(cache.check(config));
    EXPECT_EQ(lines(check::findings_without_exploration(config)), findings);
  }
}

TEST(WorldCache, SharesOneLoadUntilAChange) {
  testing_support::TempDir dir;
  testing_support::WorkingDirectoryGuard guard;
  dir.write("orvel", "# Path\nvornet defs\nstory story\n");
  const std::string hall = dir.write("defs/hall.vrd", "# Door\ndoor: shut>open\n");
  LaidTexts laid;
  WorldCache cache;
  (void)cache.check(dir.at("orvel"));
  // check() has already kept its load, so this call only hands it out.
  const std::shared_ptr<const LoadedSources> first = cache.loaded(dir.at("orvel"));
  ASSERT_TRUE(first && first->definitions);
  // Equal pointers show that no second load was made; equal contents would not prove that.
  EXPECT_EQ(first, cache.loaded(dir.at("orvel")));
  EXPECT_EQ(1u, first->definitions->system.event_count());

  // A change drops the load; the next request loads the files as they are now.
  laid.texts[hall] =
      std::make_shared<const std::string>("# Door\ndoor: shut>open\n# Bell\nbell: a\n");
  // Laying a text does not reach the cache by itself. Without this call loaded() would still
  // return the first load, with its single event.
  cache.changed();
  const std::shared_ptr<const LoadedSources> second = cache.loaded(dir.at("orvel"));
  ASSERT_TRUE(second && second->definitions);
  EXPECT_EQ(2u, second->definitions->system.event_count());
  EXPECT_EQ(second, cache.loaded(dir.at("orvel")));
  EXPECT_EQ(1u, first->definitions->system.event_count());  // a load once shared stays as it was

  // A configuration that cannot be read has no world.
  cache.changed();
  // The failed load replaces nothing by accident: changed() had already dropped the second world,
  // and the null is what loaded() now keeps.
  EXPECT_EQ(nullptr, cache.loaded(dir.at("missing/orvel")));
}

// Asks the same question, where the lamp is declared, before, during and after an edit in the
// editor. The answer moves only if each notification makes the server drop the world it had
// loaded.
TEST(WorldCache, RequestsAfterAChangeReadTheWorldAsChanged) {
  testing_support::TempDir dir;
  testing_support::WorkingDirectoryGuard guard;
  dir.write("orvel", "# Path\nvornet defs\nstory story\n");
  const std::string before = "# Look\nlamp: lit\n# Light\nlamp: dark>lit\n";
  const std::string hall = dir.write("defs/hall.vrd", before);
  std::vector<Json> sent;
  Server server([&sent](const Json& message) { sent.push_back(message); });
  // Messages go in as serialized text, so the server's own parsing is part of the test.
  const auto send = [&server](const Json& message) { server.handle(message.dump()); };
  const Json document{{"uri", uri_of_path(hall)}};
  // Where the aspect named at the start of `line` is declared: its first change.
  const auto definition = [&](int id, std::size_t line) {
    send(Json{{"jsonrpc", "2.0"},
              {"id", id},
              {"method", "textDocument/definition"},
              {"params", Json{{"textDocument", document}, {"position", position_json(line, 0)}}}});
    // Takes the newest message as the reply, which holds only if the server answers before
    // handle() returns and sends nothing after it.
    return sent.back()["result"];
  };
  send(Json{
      {"jsonrpc", "2.0"},
      {"id", 0},
      {"method", "initialize"},
      {"params", Json{{"rootUri", uri_of_path(dir.path())}, {"capabilities", Json::object()}}}});
  EXPECT_EQ(range_json(3, 0, 4), definition(1, 1)["range"]);  // loaded for the request
  send(Json{{"jsonrpc", "2.0"},
            {"method", "textDocument/didOpen"},
            {"params", Json{{"textDocument", Json{{"uri", uri_of_path(hall)},
                                                  {"languageId", "plaintext"},
                                                  {"version", 1},
                                                  {"text", before}}}}}});
  // The opened text equals the disk's, so the answer must stay the same.
  EXPECT_EQ(range_json(3, 0, 4), definition(2, 1)["range"]);
  // The events swapped in the buffer: the first change now stands on the second line.
  send(Json{{"jsonrpc", "2.0"},
            {"method", "textDocument/didChange"},
            {"params",
             Json{{"textDocument", Json{{"uri", uri_of_path(hall)}, {"version", 2}}},
                  {"contentChanges", Json::array({Json{{"text",
                                                        "# Light\nlamp: dark>lit\n# Look\nlamp: "
                                                        "lit\n"}}})}}}});
  EXPECT_EQ(range_json(1, 0, 4), definition(3, 3)["range"]);
  EXPECT_EQ(range_json(1, 0, 4), definition(4, 1)["range"]);
  // Closed, the disk's text counts again.
  send(Json{{"jsonrpc", "2.0"},
            {"method", "textDocument/didClose"},
            {"params", Json{{"textDocument", document}}}});
  EXPECT_EQ(range_json(3, 0, 4), definition(5, 1)["range"]);
}

}  // namespace
}  // namespace lsp
