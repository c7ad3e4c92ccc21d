// A session with the language server for its tests: the messages a client sends, sent as one
// stream, and what the server sent back.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "lsp/protocol.h"
#include "lsp/server.h"
#include "lsp/transport.h"
#include "testing/testing.h"

namespace lsp {

// What a run of the server sent.
struct Outcome {
  int status = -1;
  std::vector<Json> messages;

  // The reply to the request `id`.
  Json reply(int id) const {
    for (const Json& message : messages) {
      if (message.contains("id") && message["id"] == id) return message;
    }
    return Json();
  }
  // The error code of each reply, "id:code" or "id:ok", in the order sent.
  std::string replies() const {
    std::string out;
    for (const Json& message : messages) {
      if (!message.contains("id")) continue;
      out += (out.empty() ? "" : " ") + message["id"].dump() + ":" +
             (message.contains("error") ? message["error"]["code"].dump() : "ok");
    }
    return out;
  }
  // The diagnostics last published for each path, one line each: "LINE:START-END SEVERITY
  // CODE: MESSAGE" (from 0, as the protocol counts).
  std::map<std::string, std::string> diagnostics() const {
    std::map<std::string, std::string> out;
    for (const Json& message : messages) {
      if (message.value("method", "") != "textDocument/publishDiagnostics") continue;
      const Json& params = message["params"];
      std::string text;
      for (const Json& d : params["diagnostics"]) {
        const Json& range = d["range"];
        text += range["start"]["line"].dump() + ":" + range["start"]["character"].dump() + "-" +
                range["end"]["character"].dump() + " " + d["severity"].dump() + " " +
                d.value("code", "") + ": " + d["message"].get<std::string>() + "\n";
      }
      out[*path_of_uri(params["uri"].get<std::string>())] = text;
    }
    return out;
  }
};

// The messages of one session with the server, sent together as one stream and read back as
// one, in parts of a few bytes so that no message comes whole.
class Session {
 public:
  Session& raw(std::string bytes) {
    input_ += bytes;
    return *this;
  }
  Session& send(const Json& message) { return raw(frame(message.dump())); }
  Session& request(int id, std::string method, Json params = Json::object()) {
    return send(Json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}});
  }
  Session& notify(std::string method, Json params = Json::object()) {
    return send(Json{{"jsonrpc", "2.0"}, {"method", method}, {"params", params}});
  }
  // initialize (with the id 0) and initialized.
  Session& start(Json params = Json::object()) {
    if (!params.contains("capabilities")) params["capabilities"] = Json::object();
    return request(0, "initialize", params).notify("initialized");
  }
  Session& open(const std::string& path, const std::string& text, int version = 1) {
    return notify("textDocument/didOpen", Json{{"textDocument", Json{{"uri", uri_of_path(path)},
                                                                     {"languageId", "plaintext"},
                                                                     {"version", version},
                                                                     {"text", text}}}});
  }
  Session& change(const std::string& path, Json changes, int version) {
    return notify("textDocument/didChange",
                  Json{{"textDocument", Json{{"uri", uri_of_path(path)}, {"version", version}}},
                       {"contentChanges", changes}});
  }
  Session& close(const std::string& path) {
    return notify("textDocument/didClose",
                  Json{{"textDocument", Json{{"uri", uri_of_path(path)}}}});
  }
  // shutdown (with the id 999) and exit.
  Session& finish() { return request(999, "shutdown").notify("exit"); }

  Outcome run() const {
    testing_support::WorkingDirectoryGuard guard;
    Outcome outcome;
    std::string output;
    outcome.status =
        serve(testing_support::string_source(input_, 7), [&output](std::string_view bytes) {
          output += bytes;
          return true;
        });
    // Everything written is framed messages: read back and framed again, it is the same bytes.
    MessageReader reader(testing_support::string_source(output));
    std::string again;
    for (;;) {
      auto next = reader.next();
      EXPECT_TRUE(next);
      if (!next || !*next) break;
      again += frame(**next);
      outcome.messages.push_back(Json::parse(**next));
    }
    EXPECT_EQ(output, again);
    return outcome;
  }

 private:
  std::string input_;
};

}  // namespace lsp
