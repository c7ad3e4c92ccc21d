// The server's answers about names: definition from a step or a "# Check" line, references,
// workspace symbols, rename and code lenses, on the marked world of test_names_world.h.
#include <string>

#include <gtest/gtest.h>

#include "lsp/test_annotations.h"
#include "lsp/test_names_world.h"
#include "lsp/test_session.h"
#include "testing/testing.h"

namespace lsp {
namespace {

// GoogleTest builds a new fixture for each test, so a test may open documents or ask for renames
// without disturbing the files of another.
class NamesServer : public ::testing::Test {
 protected:
  NamesServer() : marks_(write_annotated(dir_, names_world())) {}

  Session started() const {
    Session session;
    // Sends no capabilities, so a rename asked for in this session is answered with "changes". A
    // test that needs "documentChanges" has to start its own session.
    session.start(Json{{"rootUri", uri_of_path(dir_.path())}});
    return session;
  }
  Json at(const std::string& file, std::size_t line, std::size_t character) const {
    return Json{{"textDocument", Json{{"uri", uri_of_path(dir_.at(file))}}},
                {"position", position_json(line, character)}};
  }
  // "FILE LINE:START-END" of a location, from 0 in UTF-16 units as the protocol counts.
  std::string shown(const Json& location) const {
    // Takes a location or a bare range; a bare range has no file to show, so it prints as
    // "3:13-23". The line of the end is not printed.
    const Json& range = location.contains("range") ? location["range"] : location;
    std::string file;
    if (location.contains("uri")) {
      // The extra 1 drops the slash after the directory, which leaves a path such as
      // "defs/hall.vrd".
      file = path_of_uri(location["uri"].get<std::string>())->substr(dir_.path().size() + 1) + " ";
    }
    return file + range["start"]["line"].dump() + ":" + range["start"]["character"].dump() + "-" +
           range["end"]["character"].dump();
  }
  std::string shown_all(const Json& locations) const {
    std::string out;
    for (const Json& location : locations) out += shown(location) + "\n";
    return out;
  }

  // Has to stay declared before marks_: members are built in this order, and the initializer of
  // marks_ writes the world into this directory.
  testing_support::TempDir dir_;
  std::map<std::string, std::vector<Marked>> marks_;
};

TEST_F(NamesServer, GoesFromAStepOrACheckLineToTheEventsHeader) {
  const Outcome outcome = started()
                              .request(1, "textDocument/definition", at("tests/lamp.test", 3, 20))
                              .request(2, "textDocument/definition", at("orvel", 7, 8))
                              .request(3, "textDocument/definition", at("tests/lamp.test", 5, 13))
                              .finish()
                              .run();
  // "Allumer 𝒜" is ten UTF-16 units: 𝒜 takes two.
  EXPECT_EQ("defs/tower.vrd 0:2-12", shown(outcome.reply(1)["result"]));
  EXPECT_EQ("defs/hall.vrd 2:2-7", shown(outcome.reply(2)["result"]));
  EXPECT_TRUE(outcome.reply(3)["result"].is_null());  // a text names nothing
}

TEST_F(NamesServer, ListsTheReferencesOfAnEventInEveryFileAndAnOpenScript) {
  // Character 0 lies before the name, which starts at 2. On a header line the whole line stands
  // for its event, so the request still finds "Close".
  Json references = at("story/hall.dlg", 0, 0);
  references["context"] = Json{{"includeDeclaration", true}};
  // "expect offered" is 14 characters and two spaces follow, so "Close" stands at 16 to 21 in the
  // answer. The text comes from the open buffer.
  const Outcome outcome = started()
                              .open(dir_.at("tests/new.test"), "expect offered  Close\n")
                              .request(1, "textDocument/references", references)
                              .finish()
                              .run();
  // The places cover the name as written: "Close" takes five units in the headers, "hall/Close"
  // ten in the configuration and in lamp.test. The first entry is the declaration, listed because
  // the request asks for it.
  EXPECT_EQ(
      "defs/hall.vrd 2:2-7\norvel 7:7-17\nstory/hall.dlg 0:2-7\ntests/lamp.test 4:19-29\n"
      "tests/new.test 0:16-21\n",
      shown_all(outcome.reply(1)["result"]));
}

TEST_F(NamesServer, FindsEventsAndAspectsOfTheWorkspace) {
  // The query differs from "Close" in case and is only its beginning, yet it has to find the
  // event.
  const Outcome outcome =
      started().request(1, "workspace/symbol", Json{{"query", "CLo"}}).finish().run();
  const Json result = outcome.reply(1)["result"];
  ASSERT_EQ(1u, result.size());
  EXPECT_EQ("hall/Close", result[0]["name"]);
  EXPECT_EQ(24, result[0]["kind"]);
  EXPECT_EQ("defs/hall.vrd 2:2-7", shown(result[0]["location"]));
}

TEST_F(NamesServer, RenamesInEveryFileOrSaysWhyNot) {
  // Both renames start from the same position, on the aspect "door". Only the new name differs:
  // "gate" is free, "lamp" is taken.
  Json to_gate = at("names.list", 0, 1);
  to_gate["newName"] = "gate";
  Json to_lamp = to_gate;
  to_lamp["newName"] = "lamp";
  // The name in the first request starts at 7, so character 8 is inside "tower/". The answer still
  // covers only the last part, from 7 + 6 = 13.
  const Outcome outcome = started()
                              .request(1, "textDocument/prepareRename", at("tests/lamp.test", 3, 8))
                              .request(2, "textDocument/rename", to_gate)
                              .request(3, "textDocument/rename", to_lamp)
                              .request(4, "textDocument/prepareRename", at("tests/lamp.test", 0, 3))
                              .finish()
                              .run();
  // Of "tower/Allumer 𝒜", the event's own name.
  EXPECT_EQ("3:13-23", shown(outcome.reply(1)["result"]));
  const Json changes = outcome.reply(2)["result"]["changes"];
  std::size_t edits = 0;
  for (const auto& [uri, file_edits] : changes.items()) {
    for (const Json& edit : file_edits) {
      EXPECT_EQ("gate", edit["newText"]);
      ++edits;
    }
  }
  EXPECT_EQ(4u, changes.size());  // the configuration, the aspect file, a definition file, a script
  // Compares with the places marked "door" in the world, so a place missed and a place edited
  // without a mark both show up as a different count.
  EXPECT_EQ(marks_.at("door").size(), edits);
  EXPECT_EQ(kRequestFailed, outcome.reply(3)["error"]["code"]);
  EXPECT_EQ("Aspect \"lamp\" exists already", outcome.reply(3)["error"]["message"]);
  EXPECT_TRUE(outcome.reply(4)["result"].is_null());
}

TEST_F(NamesServer, GivesTheEditsOfOpenDocumentsTheirVersionsWhenTheEditorTakesThem) {
  Json to_gate = at("names.list", 0, 1);
  to_gate["newName"] = "gate";
  const std::string script = dir_.at("tests/lamp.test");
  // The client's capabilities are given when the session starts, so started() cannot serve here.
  Session session;
  const Outcome outcome =
      session
          .start(Json{{"rootUri", uri_of_path(dir_.path())},
                      {"capabilities",
                       Json{{"workspace", Json{{"workspaceEdit", {{"documentChanges", true}}}}}}}})
          .open(script, Annotated("", names_world().back().second).text(), 7)
          .request(1, "textDocument/rename", to_gate)
          .finish()
          .run();
  std::string versions;
  const Json changes = outcome.reply(1)["result"]["documentChanges"];
  for (const Json& change : changes) {
    const Json& document = change["textDocument"];
    versions += path_of_uri(document["uri"].get<std::string>())->substr(dir_.path().size() + 1) +
                " " + document["version"].dump() + " " + std::to_string(change["edits"].size()) +
                "\n";
  }
  // Only the opened script has a version, the 7 it was opened with; files known from disk alone
  // have null. The last number is the count of edits, 3 + 1 + 3 + 1 = 8 in all.
  EXPECT_EQ("defs/hall.vrd null 3\nnames.list null 1\norvel null 3\ntests/lamp.test 7 1\n",
            versions);
}

TEST_F(NamesServer, PutsALensAboveEachEventHeader) {
  const Json document{{"textDocument", Json{{"uri", uri_of_path(dir_.at("defs/hall.vrd"))}}}};
  const Outcome outcome =
      started()
          .request(1, "textDocument/codeLens", document)
          .request(2, "textDocument/codeLens",
                   Json{{"textDocument", Json{{"uri", uri_of_path(dir_.at("story/hall.dlg"))}}}})
          .finish()
          .run();
  std::string lenses;
  const Json result = outcome.reply(1)["result"];
  for (const Json& lens : result) {
    lenses += shown(lens["range"]) + " " + lens["command"]["title"].get<std::string>() + "\n";
  }
  // The declaration is not counted. "Close" has three references: the "# Check" line, its dialog
  // header and the step in lamp.test. An event nobody names still gets a lens, with 0.
  EXPECT_EQ("0:2-6 2 references\n2:2-7 3 references\n4:2-5 0 references\n", lenses);
  // Dialog headers get no lens, and the answer is then an empty array, not null.
  EXPECT_EQ(Json::array(), outcome.reply(2)["result"]);
}

}  // namespace
}  // namespace lsp
