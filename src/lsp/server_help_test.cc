// The server's help where the cursor is, driven as an editor drives it: hover, completion and
// code actions.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lsp/server.h"
#include "testing/testing.h"

namespace lsp {
namespace {

// An editor talking to a server, one message at a time.
class Editor {
 public:
  // The handshake runs in the constructor body, after every member is initialized, and takes id 1.
  // The capabilities are left empty, so the server keeps its default of counting positions in
  // UTF-16 units, which the places in these tests rely on.
  explicit Editor(const std::string& root) {
    request("initialize", Json{{"rootUri", uri_of_path(root)}, {"capabilities", Json::object()}});
    notify("initialized", Json::object());
  }
  Json request(const std::string& method, const Json& params) {
    const int id = next_id_++;
    server_.handle(
        Json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}}.dump());
    // The reply is already here, as handle() works on the calling thread. Notifications the server
    // sends meanwhile, such as published findings, carry no id and are passed over. A success
    // gives its bare result, which may be null, while an error gives the whole message, so that a
    // test can read its "error".
    for (const Json& message : sent_) {
      if (message.contains("id") && message["id"] == id) {
        return message.contains("result") ? message["result"] : message;
      }
    }
    // A string rather than null, since null is a valid result that some tests expect.
    return Json("no reply");
  }
  void notify(const std::string& method, const Json& params) {
    server_.handle(Json{{"jsonrpc", "2.0"}, {"method", method}, {"params", params}}.dump());
  }
  // Lays the text over the file for the server only; the file on disk keeps its content.
  void open(const std::string& path, const std::string& text) {
    notify("textDocument/didOpen", Json{{"textDocument", Json{{"uri", uri_of_path(path)},
                                                              {"languageId", "plaintext"},
                                                              {"version", 1},
                                                              {"text", text}}}});
  }
  // The params of a request at a place (from 0, as the protocol counts).
  static Json at(const std::string& path, std::size_t line, std::size_t character) {
    return Json{{"textDocument", Json{{"uri", uri_of_path(path)}}},
                {"position", Json{{"line", line}, {"character", character}}}};
  }
  const std::vector<Json>& sent() const { return sent_; }

 private:
  // Declared before the server so that it outlives it: the server's destructor waits for
  // exploration threads, which may still send. There is no lock, so a test that sends a save,
  // which starts an exploration, has to call wait_for_explorations() before it reads this.
  std::vector<Json> sent_;
  Server server_{[this](const Json& message) { sent_.push_back(message); }};
  int next_id_ = 1;
};

class ServerHelp : public ::testing::Test {
 protected:
  // One small world: the definition file and the story file share the stem "hall", which ties the
  // event to its dialog. "hiver" is written in the definition file alone and "été" in the aspects
  // file alone, so a test can tell where a name came from.
  void SetUp() override {
    dir.write("orvel", "# Path\nvornet defs\nstory story\naspects aspects\n");
    dir.write("aspects", "état: été\n");
    dir.write("defs/hall.vrd", "# Partir\nétat: 𝔞>hiver\n");
    dir.write("story/hall.dlg", "# Partir\nOn part.\n");
  }
  testing_support::TempDir dir;
  // Destroyed before `dir`, as members go in reverse order, so the directory still exists when the
  // guard ends.
  testing_support::WorkingDirectoryGuard guard;
};

TEST_F(ServerHelp, HoverShowsMarkdownAtThePlaceTheEditorCounts) {
  Editor editor(dir.path());
  const Json capabilities = editor.request("initialize", Json::object());  // refused: once only
  EXPECT_TRUE(capabilities.contains("error"));
  // "état: " is six UTF-16 units and the fraktur "a" two: "hiver" starts at 9.
  const Json value =
      editor.request("textDocument/hover", Editor::at(dir.at("defs/hall.vrd"), 1, 9));
  // Taken as a count of UTF-8 bytes, 9 would fall inside the fraktur letter, which fills bytes 7
  // to 10, and not in "hiver".
  ASSERT_TRUE(value.is_object()) << value.dump();
  EXPECT_EQ("markdown", value["contents"]["kind"]);
  EXPECT_NE(std::string::npos, value["contents"]["value"].get<std::string>().find("**`hiver`**"));
  const Json event =
      editor.request("textDocument/hover", Editor::at(dir.at("story/hall.dlg"), 0, 2));
  EXPECT_NE(std::string::npos, event["contents"]["value"].get<std::string>().find("> On part."));
  // What the editor types counts before it is saved.
  editor.open(dir.at("story/hall.dlg"), "# Partir\nOn reste.\n");
  const Json typed =
      editor.request("textDocument/hover", Editor::at(dir.at("story/hall.dlg"), 0, 2));
  EXPECT_NE(std::string::npos, typed["contents"]["value"].get<std::string>().find("> On reste."));
  EXPECT_EQ(Json(nullptr),
            editor.request("textDocument/hover", Editor::at(dir.at("story/hall.dlg"), 1, 2)));
  EXPECT_EQ(-32602, editor.request("textDocument/hover", Json::object())["error"]["code"]);
  // A test script's step that names an event.
  dir.write("tests/walk", "# a walk\nchoose Partir\n");
  // The script was written after the handshake and never opened or announced, so the server has to
  // find it on disk. Character 3 lies in "choose", before the event's name, and the step answers
  // there too.
  const Json step = editor.request("textDocument/hover", Editor::at(dir.at("tests/walk"), 1, 3));
  ASSERT_TRUE(step.is_object()) << step.dump();
  EXPECT_TRUE(step["contents"]["value"].get<std::string>().starts_with("**event** `hall/Partir`"));
  EXPECT_EQ(Json(nullptr),
            editor.request("textDocument/hover", Editor::at(dir.at("tests/walk"), 0, 3)));
}

TEST_F(ServerHelp, CompletionReplacesTheNameBeingTypedAndOffersNothingElsewhere) {
  Editor editor(dir.path());
  // "état: 𝔞>h" typed: the value starts at 9 in UTF-16 units.
  editor.open(dir.at("defs/hall.vrd"), "# Partir\nétat: 𝔞>h\n");
  const Json values =
      editor.request("textDocument/completion", Editor::at(dir.at("defs/hall.vrd"), 1, 10));
  ASSERT_TRUE(values.contains("items")) << values.dump();
  std::string labels;
  // Each item replaces just the "h", from 9 to the cursor at 10. "été" and "𝔞" are offered
  // although they don't begin with "h", so narrowing the list is left to the editor.
  for (const Json& item : values["items"]) {
    labels += item["label"].get<std::string>() + " ";
    EXPECT_EQ(9, item["textEdit"]["range"]["start"]["character"]);
    EXPECT_EQ(10, item["textEdit"]["range"]["end"]["character"]);
  }
  // The order counts, and each label is followed by a space. "h" is there because the open text
  // contains it, and "hiver" is missing because that text hides the file on disk, the one place
  // that had it.
  EXPECT_EQ("été 𝔞 h ", labels);
  const Json story =
      editor.request("textDocument/completion", Editor::at(dir.at("story/hall.dlg"), 1, 2));
  EXPECT_EQ(Json::array(), story["items"]);
}

TEST_F(ServerHelp, CodeActionsFixMisspeltNamesAndCreateDialogs) {
  dir.write("defs/hall.vrd", "# Partir\nétat: 𝔞>hiver\n# Rester\nétat:  hivre\n");
  Editor editor(dir.path());
  const std::string defs = dir.at("defs/hall.vrd");
  const Json shown{{"range", range_json(3, 7, 12)},
                   {"code", "unwritten-value"},
                   {"message", "Value \"hivre\" ..."}};
  // The range is empty and at the start of the line, outside the misspelt name, yet the fix is
  // offered. These params are changed step by step below.
  Json params{{"textDocument", Json{{"uri", uri_of_path(defs)}}},
              {"range", range_json(3, 0, 0)},
              {"context", Json{{"diagnostics", {shown}}}}};
  const Json fixes = editor.request("textDocument/codeAction", params);
  ASSERT_TRUE(fixes.is_array()) << fixes.dump();
  ASSERT_EQ(1u, fixes.size()) << fixes.dump();
  EXPECT_EQ("Change to \"hiver\"", fixes[0]["title"]);
  EXPECT_EQ("quickfix", fixes[0]["kind"]);
  EXPECT_EQ(Json::array({shown}), fixes[0]["diagnostics"]);
  // "état:  " is seven UTF-16 units.
  EXPECT_EQ(
      (Json{{uri_of_path(defs), {Json{{"range", range_json(3, 7, 12)}, {"newText", "hiver"}}}}}),
      fixes[0]["edit"]["changes"]);

  // "# Rester" has no dialog: the story file gets it.
  params["range"] = range_json(2, 0, 0);
  const Json create = editor.request("textDocument/codeAction", params);
  ASSERT_EQ(1u, create.size()) << create.dump();
  EXPECT_FALSE(create[0].contains("diagnostics"));
  EXPECT_EQ((Json{{uri_of_path(dir.at("story/hall.dlg")),
                   {Json{{"range", range_json(2, 0, 0)},
                         {"newText", "# Rester\nWrite the dialog here.\n"}}}}}),
            create[0]["edit"]["changes"]);
  // A story file that does not exist is created.
  std::filesystem::remove(dir.at("story/hall.dlg"));
  const Json created = editor.request("textDocument/codeAction", params);
  ASSERT_EQ(1u, created.size()) << created.dump();
  const Json& changes = created[0]["edit"]["documentChanges"];
  // The order matters: the file has to be created before the edit that fills it can apply.
  EXPECT_EQ((Json{{"kind", "create"}, {"uri", uri_of_path(dir.at("story/hall.dlg"))}}), changes[0]);
  EXPECT_EQ("# Rester\nWrite the dialog here.\n", changes[1]["edits"][0]["newText"]);
  // Nothing where nothing applies, and nothing of other kinds.
  params["range"] = range_json(1, 0, 0);
  EXPECT_EQ(Json::array(), editor.request("textDocument/codeAction", params));
  params["range"] = range_json(3, 0, 0);
  params["context"]["only"] = {"refactor"};
  EXPECT_EQ(Json::array(), editor.request("textDocument/codeAction", params));
}

TEST_F(ServerHelp, AStoryFileOfNoDefinitionFileIsRenamed) {
  std::filesystem::rename(dir.at("story/hall.dlg"), dir.at("story/hal.dlg"));
  Editor editor(dir.path());
  // No finding is passed in, so the server works out by itself that "hal" has no definition file
  // while "hall" has no story file. The title shows the path relative to the root, the edit
  // absolute URIs.
  const Json actions =
      editor.request("textDocument/codeAction",
                     Json{{"textDocument", Json{{"uri", uri_of_path(dir.at("story/hal.dlg"))}}},
                          {"range", range_json(0, 0, 0)},
                          {"context", Json{{"diagnostics", Json::array()}}}});
  ASSERT_EQ(1u, actions.size()) << actions.dump();
  EXPECT_EQ("Rename to \"story/hall.dlg\"", actions[0]["title"]);
  EXPECT_EQ(Json::array({Json{{"kind", "rename"},
                              {"oldUri", uri_of_path(dir.at("story/hal.dlg"))},
                              {"newUri", uri_of_path(dir.at("story/hall.dlg"))}}}),
            actions[0]["edit"]["documentChanges"]);
}

TEST_F(ServerHelp, TheServerSaysWhatHelpItGives) {
  testing_support::WorkingDirectoryGuard here;
  std::vector<Json> sent;
  // Declared after `sent`, which its callback fills, so that it is destroyed first.
  Server server([&sent](const Json& message) { sent.push_back(message); });
  server.handle(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})");
  ASSERT_EQ(1u, sent.size());
  // A reference into `sent`, valid as long as no further message is sent: another push_back could
  // move the elements.
  const Json& capabilities = sent[0]["result"]["capabilities"];
  EXPECT_EQ(true, capabilities["hoverProvider"]);
  EXPECT_TRUE(capabilities["completionProvider"]["triggerCharacters"].is_array());
  EXPECT_EQ(Json::array({"quickfix"}), capabilities["codeActionProvider"]["codeActionKinds"]);
}

}  // namespace
}  // namespace lsp
