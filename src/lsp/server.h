// The language server: the protocol's lifecycle, the documents the editor has open (laid over
// the disk for every load), the worlds they belong to, and the findings published for every
// file of a world after each change. Messages are handled one at a time on the calling thread;
// a save also starts the world's exploration on a thread of its own (exploration.h), whose
// findings follow when it is done, unless the world changed meanwhile. What the server sends
// goes to one callback, one message at a time, and nothing else is written anywhere.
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
#include "base/threads.h"
#include "lsp/exploration.h"
#include "lsp/occurrences.h"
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
  kRequestFailed = -32803,
};

class Server {
 public:
  // Told every message the server sends, in order.
  using Send = std::function<void(const Json&)>;

  explicit Server(Send send, ExplorationSettings exploration = {});
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  // Stops the explorations and waits for their threads.
  ~Server();

  // Handles one message's body.
  void handle(std::string_view body);
  // Answers a message whose framing was wrong: a parse error without an id.
  void framing_failed(FramingError error);

  // Whether "exit" came, and the status the program then ends with: 0 after "shutdown", 1
  // without.
  bool exited() const { return exited_; }
  int exit_status() const { return shut_down_ ? 0 : 1; }

  // Waits until the explorations started so far have ended (and published what they found).
  void wait_for_explorations();
  // What the last exploration of the world configured at `config` (absolute, normal) found,
  // while its files are as it saw them; null otherwise. Only between messages.
  const Reachability* reach(const std::string& config) const;

 private:
  struct Document {
    std::string uri;
    std::shared_ptr<const std::string> text;
    std::optional<long long> version;
  };
  struct World {
    std::string config;                    // absolute, normal
    std::set<std::string> published = {};  // the files last given findings
    // What the last exploration of the world found, while the files are as it saw them.
    std::optional<Reachability> reach = {};
    // Every finding of that exploration's check, while the files are as it saw them.
    std::optional<std::vector<diagnostics::Diagnostic>> explored = {};
    // The number of changes of its files so far.
    std::uint64_t version = 0;
    // The world as last loaded and what each file made; every change of a file reloads it.
    mutable WorldCache cache = {};
    // The findings without exploration of its files as they are, once they were checked (while
    // `explored` is set, those are the ones published).
    std::optional<std::vector<diagnostics::Diagnostic>> findings = {};
  };
  using Handler = void (Server::*)(const Json& id, const Json& params);

  void receive(std::string_view body);
  void request(const Json& id, std::string_view method, const Json& params);
  // A response to a request of the server's.
  void response(const Json& id, const Json& message);
  // Sends a request of the server's; its id.
  Json send_request(std::string method, Json params);
  void notification(std::string_view method, const Json& params);
  void reply(const Json& id, Json result);
  void reply_error(const Json& id, int code, std::string message);

  void initialize(const Json& id, const Json& params);
  void shutdown(const Json& id, const Json& params);
  void document_symbol(const Json& id, const Json& params);
  void definition(const Json& id, const Json& params);
  void references(const Json& id, const Json& params);
  void workspace_symbol(const Json& id, const Json& params);
  void prepare_rename(const Json& id, const Json& params);
  void rename(const Json& id, const Json& params);
  void code_lens(const Json& id, const Json& params);
  void hover(const Json& id, const Json& params);
  void completion(const Json& id, const Json& params);
  void code_action(const Json& id, const Json& params);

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
  // Every place the world's files name its events, aspects and values, with its test scripts:
  // those on disk and the open ones, read with the documents laid over the disk.
  std::shared_ptr<const WorldNames> names_of(const World& world) const;
  // Loads every world that has the file at `path` (or all of them) and publishes its findings;
  // with `changed`, the world changed: what its exploration found holds no more, and an
  // exploration of it that runs is stopped; with `explore`, its exploration is started once the
  // message is handled, unless what it found holds or one of the world as it is runs.
  void check_worlds(const std::optional<std::string>& path, bool changed = true,
                    bool explore = false);
  void check(World& world);
  // Publishes `findings` for every file of the world, and an empty list for each file that had
  // findings and has none now.
  void publish(World& world, const std::vector<diagnostics::Diagnostic>& findings);
  World* world_by_config(const std::string& config);
  // Once a message is handled, without the lock: starts the explorations asked for, or stops
  // them all after shutdown.
  void after_message();
  // The work of an exploration's thread.
  void explore(ExplorationJob& job);
  void stop_explorations();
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

  // Held while a message is handled, and by an exploration while it loads its world and while
  // it publishes what it found: the documents, the worlds, the working directory and the files
  // as the loaders see them are one thread's at a time.
  base::sync::Mutex mutex_;
  base::sync::Mutex send_mutex_;  // held while a message is sent
  Send send_;
  ExplorationSettings exploration_;
  bool work_done_progress_ = false;  // the editor creates progress tokens when asked
  bool code_lens_refresh_ = false;   // the editor asks for code lenses again when asked
  long long requests_sent_ = 0;
  // By the id of the request that creates its progress token.
  std::map<std::string, std::weak_ptr<ExplorationJob>> progress_requests_;
  // The worlds to explore once the message is handled: configuration and version.
  std::vector<std::pair<std::string, std::uint64_t>> to_explore_;
  // The last exploration started of each world, by configuration, and those stopped that may
  // still be ending; the handling thread's alone.
  std::map<std::string, std::shared_ptr<ExplorationJob>> explorations_;
  std::vector<std::shared_ptr<ExplorationJob>> stopped_;
  bool initialized_ = false;
  bool shut_down_ = false;
  bool exited_ = false;
  Encoding encoding_ = Encoding::Utf16;
  bool document_changes_ = false;              // the client takes a rename's edits with versions
  std::optional<std::string> root_;            // the workspace's root directory
  std::map<std::string, Document> documents_;  // by absolute normal path
  base::TextOverlay overlay_;                  // the documents' texts (lay_over)
  std::vector<World> worlds_;
};

// Runs a server on the framed messages of `in`, writing its framed messages to `out`, until
// "exit" or the end of the input (taken as "exit"); the exit status, or 1 when `out` failed.
int serve(base::ByteSource in, const std::function<bool(std::string_view)>& out);

}  // namespace lsp
