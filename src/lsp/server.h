// The language server: the protocol's lifecycle, the documents the editor has open (laid over
// the disk for every load), the worlds they belong to, and the findings published for every
// file of a world after each change. Messages are handled one at a time on the calling thread;
// what the server sends goes to one callback, and nothing else is written anywhere.
//
// A malformed message gets an error reply when it is a request (or when its id cannot be told,
// with a null id) and is dropped when it is a notification; the server goes on either way.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/line_reader.h"
#include "base/text_input.h"
#include "lsp/protocol.h"
#include "lsp/reach.h"
#include "lsp/transport.h"
#include "lsp/workspace.h"
#include "lsp/world_cache.h"

namespace lsp {

// The protocol's error codes this server replies with.
enum ErrorCode : int {
  kParseError = -32700,
  kInvalidRequest = -32600,
  kMethodNotFound = -32601,
  kInvalidParams = -32602,
  kServerNotInitialized = -32002,
};

class Server {
 public:
  // Told every message the server sends, in order.
  using Send = std::function<void(const Json&)>;

  explicit Server(Send send);
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Handles one message's body.
  void handle(std::string_view body);
  // Answers a message whose framing was wrong: a parse error without an id.
  void framing_failed(FramingError error);

  // Whether "exit" came, and the status the program then ends with: 0 after "shutdown", 1
  // without.
  bool exited() const { return exited_; }
  int exit_status() const { return shut_down_ ? 0 : 1; }

 private:
  struct Document {
    std::string uri;
    std::shared_ptr<const std::string> text;
    std::optional<long long> version;
  };
  struct World {
    std::string config;               // absolute, normal
    std::set<std::string> published;  // the files last given findings
    // What the last exploration of the world found, while the files are as it saw them.
    std::optional<Reachability> reach;
    // The world as last loaded and what each file made; every change of a file reloads it.
    mutable WorldCache cache = {};
  };
  using Handler = void (Server::*)(const Json& id, const Json& params);

  void request(const Json& id, std::string_view method, const Json& params);
  void notification(std::string_view method, const Json& params);
  void reply(const Json& id, Json result);
  void reply_error(const Json& id, int code, std::string message);

  void initialize(const Json& id, const Json& params);
  void shutdown(const Json& id, const Json& params);
  void document_symbol(const Json& id, const Json& params);
  void definition(const Json& id, const Json& params);
  void references(const Json& id, const Json& params);

  void initialized(const Json& params);
  void exit(const Json& params);
  void did_open(const Json& params);
  void did_change(const Json& params);
  void did_save(const Json& params);
  void did_close(const Json& params);

  // The absolute normal path of a document's URI, if it names a file.
  std::optional<std::string> document_path(const Json& params) const;
  // Lays `text` over the file at `path` (absolute, normal), or lifts what lies over it (null).
  void lay_over(const std::string& path, std::shared_ptr<const std::string> text);
  // The first known world that has the file at `path`, with the world's files.
  std::optional<std::pair<const World*, WorldFiles>> world_of(const std::string& path) const;
  // Adds the world the file at `path` belongs to when no known world has it.
  void add_world_of(const std::string& path);
  // Loads every world that has the file at `path` (or all of them) and publishes its findings.
  void check_worlds(const std::optional<std::string>& path);
  void check(World& world);
  // The file and the place of a request's textDocument and position (line from 0, column from 1
  // in characters), replying with an error to a request without them.
  struct At {
    std::string path;
    std::size_t line;
    std::size_t column;
  };
  std::optional<At> position_of(const Json& id, const Json& params);
  // {"uri", "range"} of a place, its file's text read into `texts` once.
  Json location_json(const diagnostics::Location& place,
                     std::map<std::string, std::string>& texts) const;
  // The world as last loaded, which requests share, loaded now when a change dropped it.
  std::shared_ptr<const LoadedSources> loaded(const World& world) const;
  // The text of a file as the loaders see it: the open document's, else the disk's.
  std::string text_of(const std::string& path) const;

  Send send_;
  bool initialized_ = false;
  bool shut_down_ = false;
  bool exited_ = false;
  Encoding encoding_ = Encoding::Utf16;
  std::optional<std::string> root_;            // the workspace's root directory
  std::map<std::string, Document> documents_;  // by absolute normal path
  base::TextOverlay overlay_;                  // the documents' texts (lay_over)
  std::vector<World> worlds_;
};

// Runs a server on the framed messages of `in`, writing its framed messages to `out`, until
// "exit" or the end of the input (taken as "exit"); the exit status, or 1 when `out` failed.
int serve(base::ByteSource in, const std::function<bool(std::string_view)>& out);

}  // namespace lsp
