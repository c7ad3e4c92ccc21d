/*
 * Drives the language server through whole conversations: a Session queues framed client messages
 * as one byte stream, run() feeds that stream to serve(), and the assertions read the Outcome that
 * comes back. Where a test needs a world, it writes one to a temporary directory first, so what is
 * saved on disk and what is typed into open buffers can be made to differ. The role test alone
 * skips the session and asks the path functions directly. The last test compares the server's
 * published findings with those of check_world, using the two shown() overloads to bring both into
 * one textual form.
 */
#include "lsp/server.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "check/findings.h"
#include "check/world_check.h"
#include "lsp/protocol.h"
#include "lsp/test_session.h"
#include "lsp/transport.h"
#include "lsp/workspace.h"
#include "testing/testing.h"

namespace lsp {
namespace {

using testing_support::TempDir;
using testing_support::WorkingDirectoryGuard;

TEST(Server, FollowsTheLifecycle) {
  const Outcome outcome =
      Session()
          .request(1, "textDocument/hover")  // before initialize
          .notify("textDocument/didOpen")    // dropped before initialize
          .request(2, "initialize",
                   Json{{"capabilities",
                         Json{{"general", Json{{"positionEncodings", {"utf-16", "utf-8"}}}}}}})
          .request(3, "initialize")
          .notify("initialized")
          .notify("$/setTrace", Json{{"value", "off"}})  // a notification not known: ignored
          .request(4, "orvel/unknown")
          .request(5, "shutdown")
          .request(6, "textDocument/hover")
          .notify("exit")
          .request(7, "shutdown")  // after exit nothing is read
          .run();
  // replies() skips messages without an id, so the notifications leave no trace here. The codes
  // are those of the protocol: -32002 for a request before initialize, -32600 for a second
  // initialize and for a request after shutdown, -32601 for an unknown method. Request 7 has no
  // entry because exit ended the reading.
  EXPECT_EQ("1:-32002 2:ok 3:-32600 4:-32601 5:ok 6:-32600", outcome.replies());
  const Json capabilities = outcome.reply(2)["result"]["capabilities"];
  // The client lists utf-16 first, so this shows that the server picks UTF-8 whenever it is
  // offered and does not follow the client's order.
  EXPECT_EQ("utf-8", capabilities["positionEncoding"]);
  EXPECT_EQ(2, capabilities["textDocumentSync"]["change"]);  // incremental
  EXPECT_TRUE(outcome.reply(5)["result"].is_null());
  EXPECT_EQ(0, outcome.status);

  // UTF-16 unless UTF-8 is offered; an exit without shutdown ends with status 1.
  const Outcome plain = Session().start().notify("exit").run();
  // start() sends its initialize with the id 0 and fills in empty capabilities, which is how this
  // session offers no encoding.
  EXPECT_EQ("utf-16", plain.reply(0)["result"]["capabilities"]["positionEncoding"]);
  EXPECT_EQ(1, plain.status);
}

TEST(Server, AnswersMalformedMessagesAndGoesOn) {
  const Outcome outcome =
      Session()
          .raw("Content-Lenght: 5\r\n\r\n")  // no length: the body cannot be told apart
          .raw("Content-Length: x\r\n\r\n")
          .raw(frame("{\"jsonrpc\": \"2.0\", \"id\": 1,"))
          .raw(frame("[1, 2]"))
          .raw(frame(std::string(100000, '[') + std::string(100000, ']')))
          .raw(frame(R"({"jsonrpc": "2.0", "id": 2, "method": 5})"))
          .raw(frame(R"({"jsonrpc": "2.0", "id": {"a": 1}, "method": "shutdown"})"))
          .raw(frame(R"({"jsonrpc": "2.0", "id": 3, "method": "initialize", "params": 3})"))
          .raw(frame(R"({"jsonrpc": "2.0", "id": 4, "result": null})"))  // a response: dropped
          .start()
          .notify("textDocument/didOpen", Json{{"textDocument", 3}})
          .notify("textDocument/didChange", Json{{"textDocument", Json{{"uri", 7}}}})
          .notify("textDocument/didOpen",
                  Json{{"textDocument", Json{{"uri", "file:///nowhere/x"}, {"text", 1}}}})
          .request(5, "shutdown")
          .raw("Content-Length: 1000000000\r\n\r\n{}")  // far more announced than comes
          .run();
  // The entries follow the order of the input. A message whose id cannot be read is answered with
  // a null id, while the numeric ids 2 and 3 are kept. The failed initialize (3) does not count as
  // one, since the start() after it still gets 0:ok and not -32600. The three malformed
  // notifications, the stray response and the truncated last message add no entry.
  EXPECT_EQ(
      "null:-32700 null:-32700 null:-32700 null:-32600 null:-32700 2:-32600 null:-32600 "
      "3:-32602 0:ok 5:ok",
      outcome.replies());
  EXPECT_EQ(0, outcome.status);  // the input ended after shutdown
}

// A world whose definition file names an aspect that its aspect file, called anything, lacks.
void write_world(const TempDir& dir, const std::string& config_name = "orvel") {
  // Tests count on this saved state: the header "Open" in defs/hall.vrd and the one in
  // story/hall.dlg both stand for "hall/Open", so event and dialog match, and `door` is declared.
  // Only the name of the configuration varies; the paths inside it stay the same.
  dir.write(config_name, "# Path\nvornet defs\nstory story\naspects names.list\n");
  dir.write("names.list", "door: shut\n");
  dir.write("defs/hall.vrd", "# Open\ndoor: shut>open\n");
  dir.write("story/hall.dlg", "# Open\nThe door opens.\n");
}

TEST(Server, FindsTheWorldFromTheOptionsTheRootOrTheFile) {
  TempDir dir;
  write_world(dir, "world.cfg");
  dir.write("orvel", "# Path\nvornet nowhere\n");  // not the world's: the option names another
  TempDir other;
  write_world(other);
  const std::string typo = "# Open\ndoor: shut>open\ndoro: x\n";
  const std::string expected =
      "2:0-7 2 undeclared-aspect: Aspect \"doro\" is not declared in the aspect file\n"
      "2:6-7 2 unwritten-value: Value \"x\" of aspect \"doro\" is required but is not the "
      "default and no event writes it: nothing that requires it can happen\n";

  // The root also holds the decoy `orvel`, which puts the definitions below "nowhere". Getting the
  // findings for defs/hall.vrd therefore shows that the option wins over the default name.
  const Outcome named = Session()
                            .start(Json{{"rootUri", uri_of_path(dir.path())},
                                        {"initializationOptions", Json{{"config", "world.cfg"}}}})
                            .open(dir.at("defs/hall.vrd"), typo)
                            .finish()
                            .run();
  EXPECT_EQ(expected, named.diagnostics()[dir.at("defs/hall.vrd")]);

  // The nearest configuration above the root, or above the file opened.
  for (const Json& params :
       {Json{{"rootUri", uri_of_path(other.at("story"))}},
        Json{{"workspaceFolders",
              Json::array({Json{{"uri", uri_of_path(other.path())}, {"name", "w"}}})}},
        Json{{"rootUri", nullptr}}}) {
    // The first case starts in the story directory, one level below the configuration; the second
    // gives the root as a workspace folder; the third has a null root, which leaves only the path
    // of the opened file to search from. The dumped params tell which case failed.
    const Outcome found =
        Session().start(params).open(other.at("defs/hall.vrd"), typo).finish().run();
    EXPECT_EQ(expected, found.diagnostics()[other.at("defs/hall.vrd")]) << params.dump();
  }
}

TEST(Server, TellsEachFilesRoleFromTheConfiguration) {
  TempDir dir;
  write_world(dir);
  const std::optional<WorldFiles> files = world_files(dir.at("orvel"));
  ASSERT_TRUE(files);
  // Place and extension both count: a .vrd file is a definition file only below defs, and a .dlg
  // file a story file only below story. What lies inside the world and fits no other role is a
  // test script. Several of these paths are never written, so a role must not depend on the file
  // existing.
  const struct {
    std::string path;
    FileRole role;
  } cases[] = {
      {dir.at("orvel"), FileRole::Configuration},
      {dir.at("names.list"), FileRole::Aspects},
      {dir.at("defs/hall.vrd"), FileRole::Definitions},
      {dir.at("defs/deep/er.vrd"), FileRole::Definitions},
      {dir.at("story/hall.dlg"), FileRole::Story},
      {dir.at("story/hall.vrd"), FileRole::TestScript},  // not below the definition path
      {dir.at("defs/hall.dlg"), FileRole::TestScript},   // not below the story path
      {dir.at("tests/open.test"), FileRole::TestScript},
      {"/elsewhere/hall.vrd", FileRole::Outside},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(test.role, role_of(*files, test.path)) << test.path;
  }
  // The directory defs/deep does not exist either; the search still climbs two levels to the
  // configuration. From the root of the file system there is nowhere to climb, and the result is
  // empty.
  EXPECT_EQ(dir.at("orvel"), find_config(dir.at("defs/deep")));
  EXPECT_FALSE(find_config("/"));
}

TEST(Server, ShowsWhatIsTypedNotWhatIsSaved) {
  TempDir dir;
  write_world(dir);
  const std::string hall = dir.at("defs/hall.vrd");
  const Outcome outcome = Session()
                              .start(Json{{"rootUri", uri_of_path(dir.path())}})
                              .open(hall, "# Open\ndoor: shut>open\n# Open\ndoor: open>shut\n")
                              .run();
  EXPECT_EQ(
      "2:0-6 2 duplicate-event: Event \"hall/Open\" is defined a second time: the two are "
      "separate events\n",
      outcome.diagnostics()[hall]);

  // Edits in place, counted in UTF-16 units; the last publication of the file is empty once
  // the text is right again, and the disk's text counts again once the file is closed.
  const std::string broken = "# Open\ndoor: shut>open\nété: x\n";
  // A Session only gathers input, and run() is const: each run below starts the server anew and
  // replays everything queued so far. The changes thus build on one another, and their version
  // numbers must go on rising.
  Session session;
  session.start(Json{{"rootUri", uri_of_path(dir.path())}}).open(hall, broken);
  // "été: x" is six units (and nine bytes).
  session.change(hall,
                 Json::array({Json{
                     {"range", Json{{"start", position_json(2, 0)}, {"end", position_json(2, 6)}}},
                     {"text", ""}}}),
                 2);
  const Outcome fixed = session.run();
  // diagnostics() keeps the last publication for each path, so the finding from the open is
  // replaced by an empty list here.
  EXPECT_EQ("", fixed.diagnostics()[hall]);
  // This relies on the session having no finish(): the reply to its shutdown request would be one
  // more message in the list. The publication carries the version of the change, not that of the
  // open.
  EXPECT_EQ(2, fixed.messages.back()["params"]["version"]);

  // A change without a range replaces the whole text.
  session.change(hall, Json::array({Json{{"text", broken}}}), 3);
  const Outcome full = session.run();
  // Only the first finding is pinned; others may follow for the same line.
  EXPECT_TRUE(full.diagnostics()[hall].starts_with(
      "2:0-6 2 undeclared-aspect: Aspect \"été\" is not declared in the aspect file\n"))
      << full.diagnostics()[hall];
  // The close is queued on a copy, leaving `session` as it was.
  EXPECT_EQ("", Session(session).close(hall).run().diagnostics()[hall]);

  // The configuration and the aspect file as typed.
  const Outcome config = Session()
                             .start(Json{{"rootUri", uri_of_path(dir.path())}})
                             .open(dir.at("orvel"), "# Path\nvornet defs\nstroy story\n")
                             .open(dir.at("names.list"), "door: shut\nbell: silent\n")
                             .run();
  // The line "stroy story" is eleven characters, hence 0-11. The key is reported with its section,
  // "Path", in front.
  EXPECT_EQ(
      "2:0-11 2 unknown-config-key: Configuration key \"Path:stroy\" is not one that orvel reads: "
      "it is ignored\n",
      config.diagnostics()[dir.at("orvel")]);
}

TEST(Server, WorksInAWorldReachedThroughALink) {
  TempDir dir;
  write_world(dir);
  TempDir other;
  std::filesystem::create_directory_symlink(dir.path(), other.at("link"));
  // The client knows the file only by its path through the link. The server must answer with that
  // spelling, as an editor would take the resolved path for another document.
  const std::string hall = other.at("link/defs/hall.vrd");
  const Outcome outcome =
      Session()
          .start(Json{{"rootUri", uri_of_path(other.at("link"))}})
          .open(hall, "# Open\ndoor: shut>open\n# Open\ndoor: open>shut\n")
          .request(
              1, "textDocument/definition",
              Json{{"textDocument", Json{{"uri", uri_of_path(other.at("link/story/hall.dlg"))}}},
                   {"position", position_json(0, 0)}})
          .run();
  // The lookup is by the linked path, so publishing under the resolved one would give an empty
  // string and fail.
  EXPECT_TRUE(outcome.diagnostics()[hall].find("duplicate-event") != std::string::npos)
      << outcome.diagnostics()[hall];
  EXPECT_EQ(Json(uri_of_path(hall)), outcome.reply(1)["result"]["uri"]) << outcome.reply(1).dump();
}

TEST(Server, CountsPositionsAsAgreed) {
  // Accents, right-to-left names and characters past U+FFFF before and after the places found.
  TempDir dir;
  dir.write("orvel", "# Path\nvornet defs\nstory story\naspects names.list\n");
  dir.write("names.list", "état: été\n");
  dir.write("defs/côte.vrd", "# Partir\nétat: été>hiver & מצב: פתוח   # 🌊 la mer\n");
  dir.write("story/côte.dlg", "# Partir\nLe soir 🌙: tout dort.\n");
  const std::string definitions = dir.at("defs/côte.vrd");
  // The same world is checked under both encodings; without capabilities in `params`, start() adds
  // empty ones and UTF-16 applies.
  for (const bool utf8 : {false, true}) {
    Json params{{"rootUri", uri_of_path(dir.path())}};
    if (utf8) {
      params["capabilities"] = Json{{"general", Json{{"positionEncodings", {"utf-8"}}}}};
    }
    const Outcome outcome =
        Session().start(params).open(definitions, testing_support::read_file(definitions)).run();
    std::map<std::string, std::string> found = outcome.diagnostics();
    // Before the undeclared aspect stands "état: été>hiver & ": 18 UTF-16 units, but 21 bytes
    // because each of the three accented letters takes two. The range runs to the end of the line,
    // comment included, where the emoji counts as two units or four bytes: 41 or 53.
    const std::string aspect = utf8 ? "1:21-53" : "1:18-41";
    // The value starts after the three Hebrew letters, a colon and a space: 18 + 5 = 23 units, or
    // 21 + 8 = 29 bytes.
    const std::string value = utf8 ? "1:29-53" : "1:23-41";
    EXPECT_TRUE(found[definitions].starts_with(aspect + " 2 undeclared-aspect: "))
        << found[definitions];
    // The leading newline ties the match to the start of a finding, so the range is compared as a
    // whole.
    EXPECT_NE(std::string::npos, found[definitions].find("\n" + value + " 2 unwritten-value: "))
        << found[definitions];
    EXPECT_TRUE(found[dir.at("story/côte.dlg")].starts_with(utf8 ? "1:0-24 2 prose-speaker"
                                                                 : "1:0-22 2 prose-speaker"))
        << found[dir.at("story/côte.dlg")];
  }
}

TEST(Server, PublishesNotesAsRelatedInformation) {
  TempDir dir;
  write_world(dir);
  const Outcome outcome = Session()
                              .start(Json{{"rootUri", uri_of_path(dir.path())}})
                              .open(dir.at("story/hall.dlg"), "# Opn\nThe door opens.\n")
                              .run();
  // The raw publication is needed, as Outcome::diagnostics() drops the version and the related
  // information. The loop keeps the last one for the file.
  Json story;
  for (const Json& message : outcome.messages) {
    // The method is tested first because replies have no "params" to look into.
    if (message.value("method", "") == "textDocument/publishDiagnostics" &&
        message["params"]["uri"] == uri_of_path(dir.at("story/hall.dlg"))) {
      story = message["params"];
    }
  }
  ASSERT_EQ(1u, story["diagnostics"].size()) << story.dump();
  const Json& finding = story["diagnostics"][0];
  EXPECT_EQ("dialog-without-event", finding["code"]);
  EXPECT_EQ(1, story["version"]);
  ASSERT_EQ(1u, finding["relatedInformation"].size());
  EXPECT_EQ("did you mean \"hall/Open\"?", finding["relatedInformation"][0]["message"]);
  EXPECT_EQ(Json(uri_of_path(dir.at("story/hall.dlg"))),
            finding["relatedInformation"][0]["location"]["uri"]);
}

TEST(Server, OutlinesFilesAndGoesFromADialogToItsEvent) {
  TempDir dir;
  write_world(dir);
  const std::string hall = dir.at("defs/hall.vrd");
  const std::string story = dir.at("story/hall.dlg");
  const auto symbols = [](const std::string& path) {
    return Json{{"textDocument", Json{{"uri", uri_of_path(path)}}}};
  };
  // Character 2 is the first letter of the name in a header such as "# Open", so a request need
  // not point at the start of the line.
  const auto at = [](const std::string& path, std::size_t line) {
    return Json{{"textDocument", Json{{"uri", uri_of_path(path)}}},
                {"position", position_json(line, 2)}};
  };
  const Outcome outcome =
      Session()
          .start(Json{{"rootUri", uri_of_path(dir.path())}})
          .open(hall, "# Door\n## Open ⌂\ndoor: shut>open\n")  // unsaved
          .request(1, "textDocument/documentSymbol", symbols(hall))
          .request(2, "textDocument/documentSymbol", symbols(dir.at("names.list")))
          .request(3, "textDocument/definition", at(hall, 1))
          .request(4, "textDocument/definition", at(story, 0))
          .request(5, "textDocument/documentSymbol", symbols("/elsewhere/x"))
          .request(6, "textDocument/definition", Json{{"position", 3}})
          .run();
  EXPECT_EQ(
      R"([{"name":"Door","kind":24,"range":{"start":{"line":0,"character":0},"end":{"line":2,"character":15}},"selectionRange":{"start":{"line":0,"character":0},"end":{"line":0,"character":6}},"children":[{"name":"Open ⌂","kind":24,"range":{"start":{"line":1,"character":0},"end":{"line":2,"character":15}},"selectionRange":{"start":{"line":1,"character":0},"end":{"line":1,"character":9}},"children":[]}]}])",
      outcome.reply(1)["result"].dump());
  EXPECT_EQ("door", outcome.reply(2)["result"][0]["name"]);
  // Kind 13 is the protocol's Variable, used for an aspect.
  EXPECT_EQ(13, outcome.reply(2)["result"][0]["kind"]);
  // "Door/Open ⌂" as typed has no dialog; the saved "Open" event is gone from the buffer.
  EXPECT_TRUE(outcome.reply(3)["result"].is_null());
  EXPECT_TRUE(outcome.reply(4)["result"].is_null());
  // A file outside the world gives an empty outline, not an error.
  EXPECT_EQ("[]", outcome.reply(5)["result"].dump());
  // The params lack a textDocument, and their position is a number where an object belongs.
  EXPECT_EQ(kInvalidParams, outcome.reply(6)["error"]["code"]);

  // Nothing is opened here, so the saved files count. The jump works both ways, from the dialog to
  // its event and from the event to its dialog.
  const Outcome saved = Session()
                            .start(Json{{"rootUri", uri_of_path(dir.path())}})
                            .request(1, "textDocument/definition", at(story, 0))
                            .request(2, "textDocument/definition", at(hall, 0))
                            .run();
  EXPECT_EQ(Json({{"uri", uri_of_path(hall)}, {"range", range_json(0, 0, 6)}}),
            saved.reply(1)["result"]);
  EXPECT_EQ(Json({{"uri", uri_of_path(story)}, {"range", range_json(0, 0, 6)}}),
            saved.reply(2)["result"]);
  const Json capabilities = saved.reply(0)["result"]["capabilities"];
  EXPECT_EQ(true, capabilities["documentSymbolProvider"]);
  EXPECT_EQ(true, capabilities["definitionProvider"]);
}

TEST(Server, GoesFromANameToItsDeclarationAndListsItsReferences) {
  TempDir dir;
  dir.write("orvel", "# Path\nvornet defs\nstory story\naspects names.list\n");
  dir.write("names.list", "état: été\n");
  dir.write("defs/hall.vrd", "# Look\nétat: été & מצב: פתוח\n# Close\nמצב: >פתוח\n");
  const std::string hall = dir.at("defs/hall.vrd");
  for (const bool utf8 : {false, true}) {
    Json params{{"rootUri", uri_of_path(dir.path())}};
    if (utf8) params["capabilities"] = Json{{"general", Json{{"positionEncodings", {"utf-8"}}}}};
    // "מצב" starts after "état: été & ", twelve UTF-16 units and fifteen bytes.
    const std::size_t at = utf8 ? 15 : 12;
    const auto where = [&](std::size_t line, std::size_t character) {
      return Json{{"textDocument", Json{{"uri", uri_of_path(hall)}}},
                  {"position", position_json(line, character)}};
    };
    // With UTF-8 this position, byte 16, falls inside the two-byte first letter; with UTF-16 it is
    // the second letter. The name must be found either way.
    Json references = where(1, at + 1);
    references["context"] = Json{{"includeDeclaration", false}};
    const Outcome outcome = Session()
                                .start(params)
                                .request(1, "textDocument/definition", where(1, at))
                                .request(2, "textDocument/references", references)
                                .request(3, "textDocument/definition", where(1, 1))
                                .run();
    const std::size_t end = utf8 ? 6 : 3;  // "מצב" is three units, six bytes
    EXPECT_EQ(Json({{"uri", uri_of_path(hall)}, {"range", range_json(3, 0, end)}}),
              outcome.reply(1)["result"]);
    EXPECT_EQ(Json::array({Json{{"uri", uri_of_path(hall)}, {"range", range_json(1, at, at + end)}},
                           Json{{"uri", uri_of_path(hall)}, {"range", range_json(3, 0, end)}}}),
              outcome.reply(2)["result"]);
    // A declared aspect: its line in the aspect file, however it is called.
    EXPECT_EQ(Json({{"uri", uri_of_path(dir.at("names.list"))},
                    {"range", range_json(0, 0, utf8 ? 12 : 9)}}),
              outcome.reply(3)["result"]);
  }
}

// The kinds of warnings that only the exploration finds.
constexpr std::string_view kExplorationKinds[] = {
    "never-callable",    "only-backwards", "revert-bypass",   "stuck-state",
    "unintended-ending", "soft-lock",      "unreached-ending"};

// "PATH:LINE: SEVERITY KIND: MESSAGE" of every finding, sorted.
std::vector<std::string> shown(const Outcome& outcome) {
  std::vector<std::string> out;
  for (const auto& [path, lines] : outcome.diagnostics()) {
    std::size_t start = 0;
    while (start < lines.size()) {
      // Each finding ends with a newline, which is what the split relies on; a message with a
      // newline inside would leave a piece with no line number for stoul to read.
      const std::size_t end = lines.find('\n', start);
      const std::string line = lines.substr(start, end - start);
      const std::size_t number = std::stoul(line.substr(0, line.find(':')));
      // Drops the columns and counts lines from 1: "2:0-7 2 undeclared-aspect: ..." becomes
      // "PATH:3: 2 undeclared-aspect: ...". The space found is kept as the separator.
      out.push_back(path + ":" + std::to_string(number + 1) + ":" + line.substr(line.find(' ')));
      start = end + 1;
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> shown(const check::Report& report) {
  std::vector<std::string> out;
  auto add = [&out](const diagnostics::Diagnostic& finding) {
    // Left out on this side only. If the server published one of these kinds, shown(Outcome) would
    // keep it and the comparison would fail.
    if (std::ranges::find(kExplorationKinds, finding.kind) != std::end(kExplorationKinds)) return;
    // Must give exactly the form of the other overload. A line of 0 becomes 1, and the severities
    // are written as the protocol's numbers, 1 for an error and 2 for the rest.
    out.push_back(base::normal_path(finding.where.file) + ":" +
                  std::to_string(std::max<std::size_t>(finding.where.line, 1)) + ": " +
                  (finding.severity == diagnostics::Severity::Error ? "1 " : "2 ") +
                  std::string(finding.kind) + ": " + finding.message);
  };
  for (const check::CheckError& error : report.errors) add(check::to_diagnostic(error));
  for (const check::CheckWarning& warning : report.warnings) {
    add(check::to_diagnostic(warning, diagnostics::Severity::Warning));
  }
  // Errors were added before warnings, whereas the server's findings come grouped by path; sorting
  // makes the order comparable.
  std::sort(out.begin(), out.end());
  return out;
}

TEST(Server, GivesTheCheckersFindingsOnTheExampleWorldAndABrokenCopy) {
  TempDir dir;
  std::filesystem::copy(ORVEL_EXAMPLE_WORLD, dir.path(), std::filesystem::copy_options::recursive);
  const std::string config = dir.at("orvel");
  const std::string cottage = dir.at("world/cottage.vrd");
  const std::string shore = dir.at("story/shore.dlg");
  const Json root{{"rootUri", uri_of_path(dir.path())}};

  const Outcome whole =
      Session().start(root).open(cottage, testing_support::read_file(cottage)).run();
  EXPECT_EQ(std::vector<std::string>{}, shown(whole));
  {
    WorkingDirectoryGuard guard;
    check::CheckOptions options;
    options.config_path = config;
    EXPECT_EQ(std::vector<std::string>{}, shown(check::check_world(options)));
  }

  // Broken in the buffers: a misspelt aspect, a misspelt dialog header, a key nothing reads, a
  // story file that does not load.
  auto replace = [](std::string text, const std::string& from, const std::string& to) {
    // Fails the test if the example world no longer holds the phrase, and returns the text
    // unchanged, as replace() would throw at npos. Only the first occurrence is changed.
    const std::size_t at = text.find(from);
    EXPECT_NE(std::string::npos, at) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
  };
  const std::map<std::string, std::string> broken = {
      {cottage,
       replace(testing_support::read_file(cottage), "kettle: hot>cold", "kettel: hot>cold")},
      {shore, replace(testing_support::read_file(shore), "# Feed the gull", "# Feed the gul")},
      {config, testing_support::read_file(config) + "listed 3\n"},
      {dir.at("story/cottage.dlg"),
       testing_support::read_file(dir.at("story/cottage.dlg")) + "### Below no header\n"},
  };
  Session session;
  session.start(root);
  for (const auto& [path, text] : broken) session.open(path, text);
  // Must run before the files are written below: at this point the disk still holds the intact
  // copy, so the findings can come only from the buffers.
  const Outcome typed = session.run();
  // The same files saved, and checked.
  for (const auto& [path, text] : broken) dir.write(path.substr(dir.path().size() + 1), text);
  WorkingDirectoryGuard guard;
  check::CheckOptions options;
  options.config_path = config;
  const std::vector<std::string> checked = shown(check::check_world(options));
  EXPECT_EQ(checked, shown(typed));
  // Keeps two equally empty lists from passing: four files were broken, and at least as many
  // findings are expected.
  EXPECT_GE(checked.size(), 4u);
}

}  // namespace
}  // namespace lsp
