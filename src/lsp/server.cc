/*
 * Answers an editor's Language Server Protocol messages about worlds, each known by its config
 * file, and publishes their diagnostics. serve hands each framed message to Server::handle, which
 * checks and dispatches it under mutex_, while everything sent goes through send_, which has a
 * lock of its own. Open documents live in documents_ and are laid over the disk by Overlay while
 * the loaders read, so answers match unsaved text. Document notifications recheck the worlds they
 * touch, and a save may queue an exploration, which after_message starts once mutex_ is free. An
 * exploration publishes only if its world's version has not moved since it was queued.
 */
#include "lsp/server.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <filesystem>
#include <system_error>
#include <utility>

#include "base/fs.h"
#include "check/world_check.h"
#include "lsp/code_actions.h"
#include "lsp/code_lens.h"
#include "lsp/completion.h"
#include "lsp/features.h"
#include "lsp/hover.h"
#include "lsp/rename.h"
#include "lsp/workspace_symbols.h"

namespace lsp {
namespace {

// Deeper nesting than this is refused before it is parsed, so that no input can make the
// parser recurse without bound.
constexpr std::size_t kMaxNesting = 128;

// Scans the bytes in a loop, without recursion, so it can run ahead of the parser on input of any
// depth. It does not match brackets by kind: malformed text may pass here and is then rejected by
// the parser.
bool nesting_within(std::string_view body, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (in_string) {
      if (c == '\\') {
        // Skips the escaped character, so that the quote in \" does not end the string and
        // brackets after it are not counted.
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // With a limit of 2, "[[[" fails at its third bracket, where depth becomes 3, while
      // "[[],[]]" passes because each closing bracket gives its level back.
      if (++depth > limit) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

// The member `key` of `value` when `value` is an object that has it.
const Json* member(const Json& value, std::string_view key) {
  // Anything but an object yields null, so callers may look into params of any shape, arrays
  // included, without checking the type first.
  if (!value.is_object()) return nullptr;
  const auto found = value.find(key);
  return found == value.end() ? nullptr : &*found;
}

// A member of another type counts as absent: callers can't tell a missing string from, say, a
// number in its place.
std::optional<std::string> string_member(const Json& value, std::string_view key) {
  const Json* found = member(value, key);
  if (!found || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// Lays the open documents over the disk while it lives, and then what lay there before, so that
// one may be laid within another.
class Overlay {
 public:
  // Keeps only the address of the texts, so they must outlive the Overlay. Lifetimes must nest,
  // the inner ending first, or the destructor would put back the wrong overlay.
  explicit Overlay(const base::TextOverlay& texts) : before_(base::set_text_overlay(&texts)) {}
  ~Overlay() { base::set_text_overlay(before_); }
  Overlay(const Overlay&) = delete;
  Overlay& operator=(const Overlay&) = delete;

 private:
  const base::TextOverlay* before_;
};

// Maps to the protocol's severities, where 1 is error, 2 warning and 3 information. The last
// return is reached only by a value outside the enumeration.
int severity_code(diagnostics::Severity severity) {
  switch (severity) {
    case diagnostics::Severity::Error:
      return 1;
    case diagnostics::Severity::Warning:
      return 2;
    case diagnostics::Severity::Note:
      return 3;
  }
  return 1;
}

}  // namespace

// Wraps the given sender so that one message is written at a time, whichever thread sends it. The
// wrapper captures this, so the server must stay at one address for as long as send_ or a copy of
// it is in use; exploration jobs are given such a copy.
Server::Server(Send send, ExplorationSettings exploration)
    : send_([this, send = std::move(send)](const Json& message) {
        const base::sync::Guard lock(send_mutex_);
        send(message);
      }),
      exploration_(std::move(exploration)) {}

// The exploration threads use this server's members, so they are joined before any member is
// destroyed.
Server::~Server() { stop_explorations(); }

// No id could be read from a broken frame, so the error goes out with a null id, as JSON-RPC asks.
void Server::framing_failed(FramingError error) {
  reply_error(Json(nullptr), kParseError, describe(error));
}

// The inner block ends the lock before after_message runs. That call may join exploration threads
// or explore on this thread, and both need mutex_: held here, it would deadlock.
void Server::handle(std::string_view body) {
  {
    const base::sync::Guard lock(mutex_);
    receive(body);
  }
  after_message();
}

void Server::receive(std::string_view body) {
  if (!nesting_within(body, kMaxNesting)) {
    reply_error(Json(nullptr), kParseError, "nested too deeply");
    return;
  }
  // With exceptions turned off, a syntax error gives a discarded value instead of throwing.
  const Json message = Json::parse(body.begin(), body.end(), nullptr, false);
  if (message.is_discarded()) {
    reply_error(Json(nullptr), kParseError, "not JSON");
    return;
  }
  const Json* id = member(message, "id");
  // Only integers and strings serve as ids. An id of another type, such as null or 1.5, makes the
  // message an invalid request rather than a notification.
  const bool good_id = id && (id->is_number_integer() || id->is_string());
  const Json* method = member(message, "method");
  if (!message.is_object() || !method || !method->is_string() || (id && !good_id)) {
    // A message without a usable method may still be the client's answer to a request of this
    // server; it is known by its id together with a result or an error.
    if (good_id && (member(message, "result") || member(message, "error"))) {
      response(*id, message);
      return;
    }
    reply_error(good_id ? *id : Json(nullptr), kInvalidRequest, "not a request");
    return;
  }
  const Json* params = member(message, "params");
  static const Json kNoParams = Json::object();
  if (params && !params->is_object() && !params->is_array()) {
    // A notification with bad params is dropped in silence, since without an id there is nothing
    // to answer to.
    if (id) reply_error(*id, kInvalidParams, "params is neither an object nor an array");
    return;
  }
  const std::string name = method->get<std::string>();
  if (id) {
    request(*id, name, params ? *params : kNoParams);
  } else {
    notification(name, params ? *params : kNoParams);
  }
}

void Server::request(const Json& id, std::string_view method, const Json& params) {
  static const std::map<std::string_view, Handler> kRequests = {
      {"initialize", &Server::initialize},
      {"shutdown", &Server::shutdown},
      {"textDocument/documentSymbol", &Server::document_symbol},
      {"textDocument/definition", &Server::definition},
      {"textDocument/references", &Server::references},
      {"workspace/symbol", &Server::workspace_symbol},
      {"textDocument/prepareRename", &Server::prepare_rename},
      {"textDocument/rename", &Server::rename},
      {"textDocument/codeLens", &Server::code_lens},
      {"textDocument/hover", &Server::hover},
      {"textDocument/completion", &Server::completion},
      {"textDocument/codeAction", &Server::code_action},
  };
  // This test comes before the others, so after a shutdown every request is refused, even another
  // initialize or an unknown method.
  if (shut_down_) {
    reply_error(id, kInvalidRequest, "the server was shut down");
    return;
  }
  if (!initialized_ && method != "initialize") {
    reply_error(id, kServerNotInitialized, "initialize comes first");
    return;
  }
  const auto handler = kRequests.find(method);
  if (handler == kRequests.end()) {
    reply_error(id, kMethodNotFound, "unknown method " + diagnostics::quote(method));
    return;
  }
  (this->*handler->second)(id, params);
}

void Server::notification(std::string_view method, const Json& params) {
  using NotificationHandler = void (Server::*)(const Json& params);
  static const std::map<std::string_view, NotificationHandler> kNotifications = {
      {"initialized", &Server::initialized},       {"exit", &Server::exit},
      {"textDocument/didOpen", &Server::did_open}, {"textDocument/didChange", &Server::did_change},
      {"textDocument/didSave", &Server::did_save}, {"textDocument/didClose", &Server::did_close},
  };
  const auto handler = kNotifications.find(method);
  // A notification has no id to send an error for, so unknown ones are ignored.
  if (handler == kNotifications.end()) return;
  // Outside the span between initialize and shutdown only "exit" takes effect, so that the editor
  // can end the server at any time.
  if ((!initialized_ || shut_down_) && method != "exit") return;
  (this->*handler->second)(params);
}

void Server::reply(const Json& id, Json result) {
  send_(Json{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}});
}

void Server::response(const Json& id, const Json& message) {
  // The key is the id as JSON text, the same form after_message stores. A string keeps its quotes
  // there, so the id "7" and the number 7 stay distinct.
  const auto found = progress_requests_.find(id.dump());
  if (found == progress_requests_.end()) return;  // one whose answer tells nothing
  // The table does not keep a job alive: if the job is gone by the time the answer comes, only the
  // entry is removed.
  if (const auto job = found->second.lock())
    job->progress.answered(member(message, "result") != nullptr);
  progress_requests_.erase(found);
}

// Draws its id from requests_sent_, which exploration threads advance too, so the caller must hold
// mutex_. The returned id is what a caller needs to recognize the answer in response.
Json Server::send_request(std::string method, Json params) {
  Json id = "orvel-" + std::to_string(++requests_sent_);
  Json message{{"jsonrpc", "2.0"}, {"id", id}, {"method", std::move(method)}};
  // Null stands for "no params", and the member is then left out of the message.
  if (!params.is_null()) message["params"] = std::move(params);
  send_(message);
  return id;
}

void Server::reply_error(const Json& id, int code, std::string message) {
  send_(Json{{"jsonrpc", "2.0"},
             {"id", id},
             {"error", Json{{"code", code}, {"message", std::move(message)}}}});
}

// Reads the client's capabilities and options, finds the root and the first world, and only then
// replies, so that the reply can name the encoding chosen. Optional members that are missing or of
// the wrong type are passed over without an error.
void Server::initialize(const Json& id, const Json& params) {
  if (initialized_) {
    reply_error(id, kInvalidRequest, "initialize came twice");
    return;
  }
  initialized_ = true;
  if (const Json* capabilities = member(params, "capabilities")) {
    const Json* window = member(*capabilities, "window");
    const Json* progress = window ? member(*window, "workDoneProgress") : nullptr;
    work_done_progress_ = progress && progress->is_boolean() && progress->get<bool>();
    const Json* workspace = member(*capabilities, "workspace");
    const Json* lens = workspace ? member(*workspace, "codeLens") : nullptr;
    const Json* refresh = lens ? member(*lens, "refreshSupport") : nullptr;
    code_lens_refresh_ = refresh && refresh->is_boolean() && refresh->get<bool>();
  }
  if (const Json* general = member(params, "capabilities")) {
    general = member(*general, "general");
    const Json* offered = general ? member(*general, "positionEncodings") : nullptr;
    if (offered && offered->is_array() &&
        std::find(offered->begin(), offered->end(), Json("utf-8")) != offered->end()) {
      // UTF-8 is taken only when the client offers it; otherwise encoding_ keeps the value it had.
      encoding_ = Encoding::Utf8;
    }
  }
  if (const Json* capabilities = member(params, "capabilities")) {
    const Json* workspace = member(*capabilities, "workspace");
    const Json* edit = workspace ? member(*workspace, "workspaceEdit") : nullptr;
    const Json* changes = edit ? member(*edit, "documentChanges") : nullptr;
    document_changes_ = changes && changes->is_boolean() && changes->get<bool>();
  }
  // The root is looked for in three places, and the first that gives a path wins: rootUri, then
  // the first workspace folder, then rootPath. The later two are skipped once root_ is set.
  if (auto uri = string_member(params, "rootUri")) {
    if (auto path = path_of_uri(*uri)) root_ = base::normal_path(*path);
  }
  if (const Json* folders = member(params, "workspaceFolders");
      !root_ && folders && folders->is_array() && !folders->empty()) {
    if (auto uri = string_member(folders->front(), "uri")) {
      if (auto path = path_of_uri(*uri)) root_ = base::normal_path(*path);
    }
  }
  if (auto path = string_member(params, "rootPath"); !root_ && path && path->starts_with('/')) {
    root_ = base::normal_path(*path);
  }
  std::optional<std::string> config;
  if (const Json* options = member(params, "initializationOptions")) {
    // The most memory an exploration may hold for its states, in MiB.
    if (const Json* memory = member(*options, "explorationMemory");
        memory && memory->is_number_unsigned() && memory->get<std::uint64_t>() > 0 &&
        memory->get<std::uint64_t>() < (std::uint64_t{1} << 40)) {
      // Turns MiB into bytes: 512 becomes 512 * 1048576 = 536870912. The bound of 2^40 above keeps
      // the shifted value below 2^60, so it can't overflow 64 bits; a value outside the bounds
      // leaves the setting as it was.
      exploration_.max_memory = memory->get<std::uint64_t>() << 20;
    }
    if (auto given = string_member(*options, "config")) {
      // The config may be a file URI, an absolute path or a path relative to the root. With the
      // root /w, "a/b" becomes /w/a/b; without a root it is only normalized.
      if (auto path = path_of_uri(*given)) {
        config = base::normal_path(*path);
      } else if (given->starts_with('/') || !root_) {
        config = base::normal_path(*given);
      } else {
        config = base::normal_path(base::join_path(*root_, *given));
      }
    }
  }
  // A config named in the options wins over one found from the root. With neither, there is no
  // world until a document is opened and add_world_of finds one.
  if (!config && root_) config = find_config(*root_);
  if (config) worlds_.push_back(World{.config = *config});

  reply(id, Json{{"capabilities",
                  Json{{"positionEncoding", encoding_name(encoding_)},
                       {"textDocumentSync", Json{{"openClose", true},
                                                 {"change", 2},  // incremental
                                                 {"save", Json{{"includeText", false}}}}},
                       {"documentSymbolProvider", true},
                       {"definitionProvider", true},
                       {"referencesProvider", true},
                       {"workspaceSymbolProvider", true},
                       {"renameProvider", Json{{"prepareProvider", true}}},
                       {"codeLensProvider", Json{{"resolveProvider", false}}},
                       {"hoverProvider", true},
                       {"completionProvider",
                        Json{{"triggerCharacters", {":", ";", ">", "&", "|", "(", " "}}}},
                       {"codeActionProvider", Json{{"codeActionKinds", {"quickfix"}}}}}},
                 {"serverInfo", Json{{"name", "orvel-lsp"}}}});
}

void Server::shutdown(const Json& id, const Json&) {
  // Only marks the state and answers; the explorations are stopped in after_message, once mutex_
  // is released.
  shut_down_ = true;
  reply(id, Json(nullptr));
}

void Server::document_symbol(const Json& id, const Json& params) {
  const std::optional<std::string> path = document_path(params);
  if (!path) {
    reply_error(id, kInvalidParams, "no textDocument.uri of a file");
    return;
  }
  const auto world = world_of(*path);
  if (!world) {
    reply(id, Json::array());
    return;
  }
  // Both the symbols and their ranges come from this text, the editor's buffer when the file is
  // open, so the positions fit what the user sees.
  const std::string text = text_of(*path);
  const Lines lines(text);
  // The protocol's kinds: 3 namespace, 13 variable, 24 event.
  switch (role_of(world->second, *path)) {
    case FileRole::Configuration:
      reply(id, symbols_json(header_symbols(text), lines, encoding_, 3));
      return;
    case FileRole::Aspects: {
      const Overlay overlay(overlay_);
      reply(id, symbols_json(aspect_symbols(*path), lines, encoding_, 13));
      return;
    }
    case FileRole::Definitions:
    case FileRole::Story:
      reply(id, symbols_json(header_symbols(text), lines, encoding_, 24));
      return;
    case FileRole::TestScript:
    case FileRole::Outside:
      break;
  }
  reply(id, Json::array());
}

// Reads a document and a position from params. On bad input it sends the error reply itself, so a
// caller that gets nullopt must return without replying again.
std::optional<Server::At> Server::position_of(const Json& id, const Json& params) {
  const std::optional<std::string> path = document_path(params);
  const Json* position = member(params, "position");
  const Json* line = position ? member(*position, "line") : nullptr;
  const Json* character = position ? member(*position, "character") : nullptr;
  if (!path || !line || !line->is_number_unsigned() || !character ||
      !character->is_number_unsigned()) {
    reply_error(id, kInvalidParams, "no textDocument.uri of a file and position");
    return std::nullopt;
  }
  const std::string text = text_of(*path);
  // A position's character counts units of the agreed encoding, so it takes the line's text to
  // turn it into the column that the lookups use.
  const std::string_view line_text = Lines(text).line(line->get<std::size_t>());
  return At{*path, line->get<std::size_t>(),
            column_at(line_text, character->get<std::size_t>(), encoding_)};
}

Json Server::location_json(const diagnostics::Location& place,
                           std::map<std::string, std::string>& texts) const {
  // The caller's map keeps each file's text for the length of one reply, so that many places in
  // one file cost one read.
  auto text = texts.find(place.file);
  if (text == texts.end()) text = texts.emplace(place.file, text_of(place.file)).first;
  return Json{{"uri", uri_of_path(place.file)},
              {"range", location_range(place, Lines(text->second), encoding_)}};
}

void Server::definition(const Json& id, const Json& params) {
  const std::optional<At> at = position_of(id, params);
  if (!at) return;
  const auto world = world_of(at->path);
  std::optional<diagnostics::Location> target;
  if (world) {
    if (const std::shared_ptr<const LoadedSources> sources = loaded(*world->first)) {
      if (auto header = header_partner(*sources, at->path, at->line)) {
        target = diagnostics::Location{header->path, header->line + 1};
      } else if (auto name = name_at(*sources, at->path, at->line, at->column)) {
        target = declaration_of(*sources, *name);
      }
    }
    // A test script's step or a line under "# Check": to what it names.
    if (!target) {
      if (const auto names = names_of(*world->first)) {
        if (auto subject = subject_at(*names, at->path, at->line, at->column)) {
          target = declaration_place(*names, *subject);
        }
      }
    }
  }
  std::map<std::string, std::string> texts;
  // A position with nothing to go to is no error: the result is null.
  reply(id, target ? location_json(*target, texts) : Json(nullptr));
}

void Server::references(const Json& id, const Json& params) {
  const std::optional<At> at = position_of(id, params);
  if (!at) return;
  bool with_declaration = false;
  if (const Json* context = member(params, "context")) {
    const Json* declaration = member(*context, "includeDeclaration");
    with_declaration = declaration && declaration->is_boolean() && declaration->get<bool>();
  }
  // Stays an empty array when there is no world, no names or no subject at the position, so the
  // request still succeeds.
  Json out = Json::array();
  std::map<std::string, std::string> texts;
  if (const auto world = world_of(at->path)) {
    if (const auto names = names_of(*world->first)) {
      if (auto subject = subject_at(*names, at->path, at->line, at->column)) {
        for (const diagnostics::Location& place :
             references_to(*names, *subject, with_declaration)) {
          out.push_back(location_json(place, texts));
        }
      }
    }
  }
  reply(id, std::move(out));
}

void Server::workspace_symbol(const Json& id, const Json& params) {
  const std::string query = string_member(params, "query").value_or("");
  std::vector<WorldSymbol> symbols;
  {
    // names_of lays the overlay only for its own duration; this one covers world_symbols as well.
    const Overlay overlay(overlay_);
    for (const World& world : worlds_) {
      if (const auto names = names_of(world)) {
        std::vector<WorldSymbol> found = world_symbols(*names, query);
        symbols.insert(symbols.end(), std::make_move_iterator(found.begin()),
                       std::make_move_iterator(found.end()));
      }
    }
  }
  // Enough to choose from while typing, few enough to send at every key.
  constexpr std::size_t kLimit = 200;
  Json out = Json::array();
  std::map<std::string, std::string> texts;
  // The symbols of all worlds are ranked together and cut to the limit before any location is
  // built, so files are read only for symbols that are sent.
  for (const WorldSymbol& symbol : best_symbols(std::move(symbols), query, kLimit)) {
    // The protocol's kinds: 13 variable, 24 event.
    out.push_back(Json{{"name", symbol.name},
                       {"kind", symbol.event ? 24 : 13},
                       {"location", location_json(symbol.place, texts)}});
  }
  reply(id, std::move(out));
}

void Server::prepare_rename(const Json& id, const Json& params) {
  const std::optional<At> at = position_of(id, params);
  if (!at) return;
  std::optional<diagnostics::Location> range;
  if (const auto world = world_of(at->path)) {
    const Overlay overlay(overlay_);
    if (const auto names = names_of(*world->first)) {
      range = rename_range(*names, at->path, at->line, at->column);
    }
  }
  std::map<std::string, std::string> texts;
  // Only the range is wanted, but it goes through location_json so that columns are converted in
  // the same way as everywhere else.
  reply(id, range ? location_json(*range, texts)["range"] : Json(nullptr));
}

void Server::rename(const Json& id, const Json& params) {
  const std::optional<At> at = position_of(id, params);
  if (!at) return;
  const std::optional<std::string> new_name = string_member(params, "newName");
  if (!new_name) {
    reply_error(id, kInvalidParams, "no newName");
    return;
  }
  // Starts out as the error and is replaced only when a subject is found, so every way of finding
  // nothing ends in the same message. lsp::rename may put an error of its own in its place.
  std::expected<std::vector<TextEdit>, std::string> edits =
      std::unexpected(std::string("Nothing that can be renamed is here"));
  if (const auto world = world_of(at->path)) {
    const Overlay overlay(overlay_);
    if (const auto names = names_of(*world->first)) {
      if (auto subject = subject_at(*names, at->path, at->line, at->column)) {
        edits = lsp::rename(*names, *subject, *new_name);
      }
    }
  }
  if (!edits) {
    reply_error(id, kRequestFailed, std::move(edits.error()));
    return;
  }
  // By file, in the order of the edits.
  std::vector<std::pair<std::string, Json>> files;
  std::map<std::string, std::string> texts;
  for (const TextEdit& edit : *edits) {
    // Compares with the last group only, so the edits of one file must stand next to each other.
    // Edits in files a, a, b give two groups; in the order a, b, a there would be three, and under
    // "changes" the second group for a would replace the first.
    if (files.empty() || files.back().first != edit.place.file) {
      files.emplace_back(edit.place.file, Json::array());
    }
    files.back().second.push_back(
        Json{{"range", location_json(edit.place, texts)["range"]}, {"newText", edit.text}});
  }
  // Clients that did not announce documentChanges get the plain map from URI to edits, which has
  // no room for versions.
  if (!document_changes_) {
    Json changes = Json::object();
    for (auto& [path, file_edits] : files) changes[uri_of_path(path)] = std::move(file_edits);
    reply(id, Json{{"changes", std::move(changes)}});
    return;
  }
  // Each open document's edits are for the version the server last saw, so that the editor
  // refuses them should the text have changed since.
  Json changes = Json::array();
  for (auto& [path, file_edits] : files) {
    // A file that is not open, or was opened without a version, gets a null version, which the
    // protocol reads as the content on disk.
    const auto open = documents_.find(path);
    const Json version =
        open != documents_.end() && open->second.version ? Json(*open->second.version) : Json();
    changes.push_back(Json{{"textDocument", Json{{"uri", uri_of_path(path)}, {"version", version}}},
                           {"edits", std::move(file_edits)}});
  }
  reply(id, Json{{"documentChanges", std::move(changes)}});
}

void Server::code_lens(const Json& id, const Json& params) {
  const std::optional<std::string> path = document_path(params);
  if (!path) {
    reply_error(id, kInvalidParams, "no textDocument.uri of a file");
    return;
  }
  Json out = Json::array();
  std::map<std::string, std::string> texts;
  // Lenses are given for definition files only; any other file, or one in no world, gets an empty
  // array.
  if (const auto world = world_of(*path);
      world && role_of(world->second, *path) == FileRole::Definitions) {
    const Overlay overlay(overlay_);
    if (const auto names = names_of(*world->first)) {
      // Null until an exploration of the present text has finished, because check_worlds drops the
      // reachability at each change.
      const Reachability* reach = world->first->reach ? &*world->first->reach : nullptr;
      for (const Lens& lens : code_lenses(*names, *path, reach)) {
        // The title is all a lens says: the empty command runs nothing.
        out.push_back(Json{{"range", location_json(lens.place, texts)["range"]},
                           {"command", Json{{"title", lens.title}, {"command", ""}}}});
      }
    }
  }
  reply(id, std::move(out));
}

void Server::hover(const Json& id, const Json& params) {
  const std::optional<At> at = position_of(id, params);
  if (!at) return;
  std::optional<std::string> shown;
  if (const auto world = world_of(at->path)) {
    const Overlay overlay(overlay_);
    if (const std::shared_ptr<const LoadedSources> sources = loaded(*world->first)) {
      const std::optional<Reachability>& reach = world->first->reach;
      const Reachability* known = reach ? &*reach : nullptr;
      // The view taken on the next line points into this string, which therefore has to be a named
      // variable that lives until the hover is built.
      const std::string text = text_of(at->path);
      const std::string_view line = Lines(text).line(at->line);
      // For a test script the whole line decides what is shown; elsewhere the column within it
      // matters too.
      if (role_of(world->second, at->path) == FileRole::TestScript) {
        shown = script_hover(*sources, line, known);
      } else {
        shown = hover_at(*sources, at->path, line, at->line, at->column, known);
      }
    }
  }
  reply(id,
        shown ? Json{{"contents", Json{{"kind", "markdown"}, {"value", *shown}}}} : Json(nullptr));
}

void Server::completion(const Json& id, const Json& params) {
  const std::optional<At> at = position_of(id, params);
  if (!at) return;
  Json items = Json::array();
  if (const auto world = world_of(at->path)) {
    const Overlay overlay(overlay_);
    if (const std::shared_ptr<const LoadedSources> sources = loaded(*world->first)) {
      const std::string text = text_of(at->path);
      const Completions found = completions_at(
          *sources, world->second, role_of(world->second, at->path), text, at->line, at->column);
      const std::string_view line = Lines(text).line(at->line);
      // The range runs from where the completed word begins to the cursor, so accepting an item
      // replaces the part already typed. If the word begins at column 4 and the cursor is at 7,
      // those three columns are replaced.
      const Json range = range_json(at->line, protocol_character(line, found.column, encoding_),
                                    protocol_character(line, at->column, encoding_));
      for (const std::string& name : found.names) {
        items.push_back(Json{{"label", name},
                             {"kind", found.kind},
                             {"textEdit", Json{{"range", range}, {"newText", name}}}});
      }
    }
  }
  reply(id, Json{{"isIncomplete", false}, {"items", std::move(items)}});
}

void Server::code_action(const Json& id, const Json& params) {
  const std::optional<std::string> path = document_path(params);
  const Json* range = member(params, "range");
  const Json* start = range ? member(*range, "start") : nullptr;
  const Json* end = range ? member(*range, "end") : nullptr;
  const Json* first = start ? member(*start, "line") : nullptr;
  const Json* last = end ? member(*end, "line") : nullptr;
  if (!path || !first || !first->is_number_unsigned() || !last || !last->is_number_unsigned()) {
    reply_error(id, kInvalidParams, "no textDocument.uri of a file and range");
    return;
  }
  const std::size_t from = first->get<std::size_t>();
  // A range that ends before it starts shrinks to its first line: from 5 to 3 is treated as 5 to
  // 5.
  const std::size_t to = std::max(from, last->get<std::size_t>());
  // The editor's diagnostics that an action fixes: those of its kind on the line.
  const Json* context = member(params, "context");
  const Json* shown = context ? member(*context, "diagnostics") : nullptr;
  // Kinds are hierarchical, and a client that limits them wants the named kind and those below it.
  // "quickfix" lets the actions through, whereas "refactor" alone gives an empty reply without any
  // check being run.
  if (const Json* only = context ? member(*context, "only") : nullptr;
      only && only->is_array() && std::none_of(only->begin(), only->end(), [](const Json& kind) {
        return kind.is_string() &&
               std::string_view("quickfix").starts_with(kind.get<std::string>());
      })) {
    reply(id, Json::array());
    return;
  }
  Json out = Json::array();
  if (const auto world = world_of(*path)) {
    std::vector<Action> actions;
    {
      const Overlay overlay(overlay_);
      // The findings published last are those of the files as they are; a world asked about
      // before any of its files was opened is checked now.
      const World& known = *world->first;
      std::vector<diagnostics::Diagnostic> checked;
      // Checked into a local variable: this const World is not updated, so the result serves this
      // request only.
      if (!known.explored && !known.findings) {
        const KeepWorkingDirectory keep;
        checked = check::findings_without_exploration(known.config);
      }
      // The findings of an exploration come first, then those of the last check, then those just
      // made. Each branch names an existing vector, so the reference copies nothing; checked is
      // declared outside the if so that it lives long enough.
      const std::vector<diagnostics::Diagnostic>& findings = known.explored   ? *known.explored
                                                             : known.findings ? *known.findings
                                                                              : checked;
      if (const std::shared_ptr<const LoadedSources> sources = loaded(*world->first)) {
        actions = actions_at(
            findings, *sources, world->second, *path, from, to, [this](const std::string& file) {
              // An open document counts as existing even if it was never saved to disk.
              return documents_.contains(file) || base::path_info(file).has_value();
            });
      }
    }
    const auto text_of = [this](const std::string& file) { return this->text_of(file); };
    for (const Action& action : actions) {
      out.push_back(action_json(action, text_of, encoding_, shown ? *shown : Json(), from, to));
    }
  }
  reply(id, std::move(out));
}

// Gathers the test scripts on disk and the open ones not yet saved, then asks the world's cache
// for the names. It lays its own overlay, so callers need one only for what they do with the
// result.
std::shared_ptr<const WorldNames> Server::names_of(const World& world) const {
  std::vector<std::string> scripts =
      world.cache.scripts_on_disk(std::string(base::parent_of(world.config)));
  if (const std::optional<WorldFiles> files = world_files(world.config)) {
    for (const auto& [path, document] : documents_) {
      // An open script that is not saved yet.
      if (role_of(*files, path) == FileRole::TestScript && path.ends_with(".test") &&
          std::find(scripts.begin(), scripts.end(), path) == scripts.end()) {
        scripts.push_back(path);
      }
    }
  }
  const KeepWorkingDirectory keep;
  const Overlay overlay(overlay_);
  return world.cache.names(world.config, scripts);
}

void Server::initialized(const Json&) {}

void Server::exit(const Json&) { exited_ = true; }

// Returns the normalized path, the form in which documents_ is keyed, so every lookup by document
// has to start from here.
std::optional<std::string> Server::document_path(const Json& params) const {
  const Json* document = member(params, "textDocument");
  if (!document) return std::nullopt;
  auto uri = string_member(*document, "uri");
  if (!uri) return std::nullopt;
  auto path = path_of_uri(*uri);
  if (!path) return std::nullopt;
  return base::normal_path(*path);
}

// The order matters: the text is stored and laid over first, then the document's world is added,
// and check_worlds comes last so that a world just added is checked as well.
void Server::did_open(const Json& params) {
  const std::optional<std::string> path = document_path(params);
  const Json* document = member(params, "textDocument");
  auto text = document ? string_member(*document, "text") : std::nullopt;
  if (!path || !text) return;
  // The world changes when the text is not the one the loaders read so far.
  const bool changed = text_of(*path) != *text;
  Document& opened = documents_[*path];
  // The editor's own spelling of the URI is kept, and publish sends it back, because one rebuilt
  // from the path might be written differently.
  opened.uri = *string_member(*document, "uri");
  opened.text = std::make_shared<const std::string>(std::move(*text));
  opened.version = std::nullopt;
  if (const Json* version = member(*document, "version"); version && version->is_number_integer()) {
    opened.version = version->get<long long>();
  }
  lay_over(*path, opened.text);
  add_world_of(*path);
  check_worlds(path, changed);
}

void Server::did_change(const Json& params) {
  const std::optional<std::string> path = document_path(params);
  if (!path) return;
  const auto open = documents_.find(*path);
  const Json* changes = member(params, "contentChanges");
  if (open == documents_.end() || !changes || !changes->is_array()) return;
  // The changes are applied to a copy. If one of them is malformed, the function returns with the
  // document, its version and the overlay untouched, so no message is half applied.
  std::string text = *open->second.text;
  for (const Json& change : *changes) {
    auto replacement = string_member(change, "text");
    if (!replacement) return;
    const Json* range = member(change, "range");
    // A change without a range carries the whole new text.
    if (!range) {
      text = std::move(*replacement);
      continue;
    }
    // Built anew for each change, because a change's positions refer to the text as the changes
    // before it left it. In "abc", replacing 1 to 2 with "XY" gives "aXYc", and the next change
    // counts in that.
    const Lines lines(text);
    std::array<std::size_t, 2> offsets{};
    for (std::size_t end = 0; end < 2; ++end) {
      const Json* position = member(*range, end == 0 ? "start" : "end");
      const Json* line = position ? member(*position, "line") : nullptr;
      const Json* character = position ? member(*position, "character") : nullptr;
      if (!line || !character || !line->is_number_unsigned() || !character->is_number_unsigned()) {
        return;
      }
      offsets[end] =
          lines.offset(line->get<std::size_t>(), character->get<std::size_t>(), encoding_);
    }
    if (offsets[1] < offsets[0]) return;
    text.replace(offsets[0], offsets[1] - offsets[0], *replacement);
  }
  // A new string is put in place of the old one instead of editing it, so whoever still shares the
  // old text keeps it unaltered.
  open->second.text = std::make_shared<const std::string>(std::move(text));
  if (const Json* document = member(params, "textDocument")) {
    if (const Json* version = member(*document, "version");
        version && version->is_number_integer()) {
      open->second.version = version->get<long long>();
    }
  }
  lay_over(*path, open->second.text);
  check_worlds(path);
}

void Server::did_save(const Json& params) {
  // A file open in the editor is read from its buffer, another one may have changed on the disk.
  if (const std::optional<std::string> path = document_path(params)) {
    // Saving an open document does not change what the loaders read, so earlier exploration
    // results survive and check_worlds queues nothing if the world is already explored. For a file
    // that is not open the content is assumed to have changed, and the results are dropped.
    check_worlds(path, !documents_.contains(*path), true);
  }
}

void Server::did_close(const Json& params) {
  const std::optional<std::string> path = document_path(params);
  if (!path || !documents_.contains(*path)) return;
  // Shares the text before the entry is erased, so that it can still be compared below.
  const std::shared_ptr<const std::string> text = documents_.at(*path).text;
  documents_.erase(*path);
  lay_over(*path, nullptr);
  // With the document gone, text_of reads the disk. The texts differ when edits were thrown away
  // on closing, and only then does the world count as changed.
  check_worlds(path, text_of(*path) != *text);
}

// Puts the text into the overlay, or takes the path out of it when text is null.
void Server::lay_over(const std::string& path, std::shared_ptr<const std::string> text) {
  // The loaders open files from the working directory, which the system gives with every link
  // resolved: the text stands under both forms of the path.
  std::error_code error;
  const std::string resolved = std::filesystem::weakly_canonical(path, error).string();
  // If the path can't be resolved, both keys are the path itself. Doing the same key twice does no
  // harm, nor does it when the path has no links.
  for (const std::string& key : {path, error ? path : resolved}) {
    if (text) {
      overlay_[key] = text;
    } else {
      overlay_.erase(key);
    }
  }
}

// Picks the first world, in the order they were added, in which the file has a role. The pointer
// leads into worlds_ and owns nothing; the files are returned along with it so that callers can
// ask for the role without reading the config again.
std::optional<std::pair<const Server::World*, WorldFiles>> Server::world_of(
    const std::string& path) const {
  const Overlay overlay(overlay_);
  for (const World& world : worlds_) {
    std::optional<WorldFiles> files = world_files(world.config);
    if (files && role_of(*files, path) != FileRole::Outside) {
      return std::pair<const World*, WorldFiles>{&world, std::move(*files)};
    }
  }
  return std::nullopt;
}

// Adds nothing when a known world already covers the file, when no config is found from its
// directory, or when the config found is already listed, so each config has one world at most.
void Server::add_world_of(const std::string& path) {
  for (const World& world : worlds_) {
    if (path == world.config) return;
    if (const std::optional<WorldFiles> files = world_files(world.config)) {
      if (const Overlay overlay(overlay_); role_of(*files, path) != FileRole::Outside) return;
    }
  }
  const std::optional<std::string> config = find_config(std::string(base::parent_of(path)));
  if (!config) return;
  for (const World& world : worlds_) {
    if (world.config == *config) return;
  }
  worlds_.push_back(World{.config = *config});
}

// Rechecks and publishes the worlds that the path belongs to, or all of them without a path. A
// change first makes older results invalid, and explore queues an exploration for after_message to
// start.
void Server::check_worlds(const std::optional<std::string>& path, bool changed, bool explore) {
  for (World& world : worlds_) {
    bool has = !path || *path == world.config;
    if (!has) {
      const Overlay overlay(overlay_);
      const std::optional<WorldFiles> files = world_files(world.config);
      // When the config can't be read, roles are unknown, and a file anywhere under the config's
      // directory counts as part of the world. Errors are then still published and refreshed while
      // the config is broken.
      has = files ? role_of(*files, *path) != FileRole::Outside
                  : is_within(base::parent_of(world.config), *path);
    }
    if (!has) continue;
    const auto running = explorations_.find(world.config);
    if (changed) {
      // What the exploration found no longer matches the text: it is dropped until the next
      // save, and an exploration of the old text is stopped and never published.
      ++world.version;
      world.explored.reset();
      world.reach.reset();
      if (running != explorations_.end()) running->second->stop = true;
    }
    check(world);
    // An exploration already under way for the same version will bring the wanted result, so a
    // second save does not start it over. One for an older version does not count.
    const bool exploring = running != explorations_.end() && !running->second->done &&
                           running->second->version == world.version;
    if (explore && !world.explored && !exploring) {
      to_explore_.emplace_back(world.config, world.version);
    }
  }
}

// Exploration results are published again if the world still has them, since a plain check would
// replace them with less. check_worlds must therefore drop them before calling this for a changed
// text.
void Server::check(World& world) {
  if (world.explored) {
    publish(world, *world.explored);
    return;
  }
  {
    const Overlay overlay(overlay_);
    world.findings = world.cache.check(world.config);
  }
  publish(world, *world.findings);
}

Server::World* Server::world_by_config(const std::string& config) {
  for (World& world : worlds_) {
    if (world.config == config) return &world;
  }
  return nullptr;
}

// Runs on the thread that reads messages, with mutex_ free. It starts the queued explorations or,
// after a shutdown or exit, stops the running ones.
void Server::after_message() {
  if (shut_down_ || exited_) {
    stop_explorations();
    return;
  }
  std::vector<std::pair<std::string, std::uint64_t>> wanted;
  wanted.swap(to_explore_);
  for (const auto& [config, version] : wanted) {
    std::shared_ptr<ExplorationJob>& slot = explorations_[config];
    if (slot) {
      // Stopped, it ends soon (an analysis it is in finishes first) without being waited for.
      slot->stop = true;
      // The old job moves to stopped_, which keeps it alive until its thread has been joined,
      // since that thread works on the job by reference.
      stopped_.push_back(std::move(slot));
    }
    std::erase_if(stopped_, [](const std::shared_ptr<ExplorationJob>& job) {
      // Only jobs that are done are joined, so this does not hold up the messages; the rest wait
      // for a later round or for wait_for_explorations.
      if (!job->done) return false;
      job->thread.join();
      return true;
    });
    {
      // Needed because requests_sent_ is advanced by exploration threads as well. The token and
      // the request for it take successive numbers: if the token gets 1, the request gets 2.
      const base::sync::Guard lock(mutex_);
      slot = std::make_shared<ExplorationJob>(
          config, version, send_, "orvel-exploration-" + std::to_string(++requests_sent_),
          work_done_progress_);
      if (work_done_progress_) {
        progress_requests_[send_request("window/workDoneProgress/create",
                                        Json{{"token", slot->progress.token()}})
                               .dump()] = slot;
      }
    }
    ExplorationJob& job = *slot;
    // Without a thread the exploration is done here, before the next message is read.
    if (!job.thread.start([this, &job] { explore(job); })) explore(job);
  }
}

// Loads under mutex_, explores without it, and takes it again to store and publish. Edits can thus
// arrive in between, and the version has to be compared at the end.
void Server::explore(ExplorationJob& job) {
  std::optional<Explored> found;
  {
    // The world is loaded as the handling of messages loads it, between two messages; then the
    // messages go on while it is explored.
    base::sync::Lock lock(mutex_);
    std::optional<Overlay> overlay(std::in_place, overlay_);
    std::optional<KeepWorkingDirectory> keep(std::in_place);
    // Called by explore_world once the files are read, and again below in case that never
    // happened; an empty keep makes the second call do nothing.
    auto files_read = [&] {
      if (!keep) return;
      // The working directory and the overlay are given back before the unlock, so that the next
      // message handled does not find them still set.
      keep.reset();
      overlay.reset();
      lock.unlock();
      if (exploration_.exploring) exploration_.exploring();
    };
    if (!job.stop) {
      found = explore_world(job.config, exploration_, job.stop, files_read,
                            [&job](std::uint64_t states) { job.progress.report(states); });
    }
    files_read();
  }
  bool published = false;
  if (found) {
    const base::sync::Guard lock(mutex_);
    World* world = world_by_config(job.config);
    // The result is kept only if the world still exists, its text is the one explored and nobody
    // asked to stop. If the world was at version 3 when queued and an edit made it 4, the result
    // is dropped.
    if (world && world->version == job.version && !job.stop) {
      world->reach = std::move(found->reach);
      world->explored = std::move(found->findings);
      publish(*world, *world->explored);
      // Lenses show reachability, which has just changed without an edit, so the editor is told to
      // ask for them again.
      if (code_lens_refresh_) send_request("workspace/codeLens/refresh", Json(nullptr));
      published = true;
    }
  }
  // Progress is ended whatever the outcome, so that the editor does not show it forever.
  job.progress.end(published ? explored_message(*found) : std::string("cancelled"));
  // Set last: after_message joins the thread as soon as it sees this, and must not have to wait
  // for work still to come.
  job.done = true;
}

// Every job is told to stop before the first is joined, so they wind down side by side. mutex_
// must not be held, since a job may be waiting for it.
void Server::stop_explorations() {
  to_explore_.clear();
  for (const auto& [config, job] : explorations_) job->stop = true;
  wait_for_explorations();
}

void Server::wait_for_explorations() {
  for (const auto& [config, job] : explorations_) job->thread.join();
  for (const std::shared_ptr<ExplorationJob>& job : stopped_) job->thread.join();
  stopped_.clear();
}

// Null when the config is unknown or its world has no exploration result for the present text. The
// pointer leads into the world and holds only until that result is replaced or dropped.
const Reachability* Server::reach(const std::string& config) const {
  for (const World& world : worlds_) {
    if (world.config == config && world.reach) return &*world.reach;
  }
  return nullptr;
}

// Sends one notification per file. The findings may belong to the world itself, as they do in
// check, so this must not alter world.explored or world.findings while it runs.
void Server::publish(World& world, const std::vector<diagnostics::Diagnostic>& findings) {
  // The findings by file, each file's text read once.
  std::map<std::string, std::vector<const diagnostics::Diagnostic*>> by_file;
  for (const diagnostics::Diagnostic& finding : findings) {
    // Without a file there is no document to attach the finding to, so it is left out.
    if (finding.where.file.empty()) continue;
    by_file[base::normal_path(finding.where.file)].push_back(&finding);
  }
  std::map<std::string, Lines> texts;
  // Holds the texts for as long as the Lines built from them are used. Map entries do not move
  // when others are added, so references to both stay good.
  std::map<std::string, std::string> contents;
  auto lines_of = [&](const std::string& path) -> const Lines& {
    auto found = texts.find(path);
    if (found != texts.end()) return found->second;
    const std::string& text = contents.emplace(path, text_of(path)).first->second;
    return texts.emplace(path, Lines(text)).first->second;
  };
  // Files that had findings last time are included even if they have none now; an empty list is
  // what clears them in the editor. After {a, b}, findings in {b, c} send a an empty list and b
  // and c their own, and {b, c} is remembered.
  std::set<std::string> files = world.published;
  for (const auto& [path, unused] : by_file) files.insert(path);
  for (const std::string& path : files) {
    Json published = Json::array();
    if (const auto found = by_file.find(path); found != by_file.end()) {
      for (const diagnostics::Diagnostic* finding : found->second) {
        Json out{{"range", location_range(finding->where, lines_of(path), encoding_)},
                 {"severity", severity_code(finding->severity)},
                 {"source", "orvel"},
                 {"message", finding->message}};
        if (!finding->kind.empty()) out["code"] = finding->kind;
        if (!finding->notes.empty()) {
          Json related = Json::array();
          for (const diagnostics::Note& note : finding->notes) {
            // A note without a file is placed in the file of its finding.
            const std::string note_path =
                note.where.file.empty() ? path : base::normal_path(note.where.file);
            related.push_back(
                Json{{"location",
                      Json{{"uri", uri_of_path(note_path)},
                           {"range", location_range(note.where, lines_of(note_path), encoding_)}}},
                     {"message", note.text}});
          }
          out["relatedInformation"] = std::move(related);
        }
        published.push_back(std::move(out));
      }
    }
    Json notification{{"uri", uri_of_path(path)}};
    if (const auto open = documents_.find(path); open != documents_.end()) {
      notification["uri"] = open->second.uri;
      // The version tells the editor which state of the text the findings belong to.
      if (open->second.version) notification["version"] = *open->second.version;
    }
    notification["diagnostics"] = std::move(published);
    send_(Json{{"jsonrpc", "2.0"},
               {"method", "textDocument/publishDiagnostics"},
               {"params", std::move(notification)}});
  }
  world.published.clear();
  for (const auto& [path, unused] : by_file) world.published.insert(path);
}

// The overlay covers the loading only; a caller whose later steps also read files lays one of its
// own around them.
std::shared_ptr<const LoadedSources> Server::loaded(const World& world) const {
  const Overlay overlay(overlay_);
  return world.cache.loaded(world.config);
}

// The open document's text if there is one, otherwise the file from disk. A file that can't be
// opened gives an empty text, and a read that fails midway gives what was read until then.
std::string Server::text_of(const std::string& path) const {
  if (const auto open = documents_.find(path); open != documents_.end()) return *open->second.text;
  auto input = base::TextInput::open(path);
  if (!input) return {};
  const base::ByteSource source = input->source();
  std::string text;
  std::array<char, 8192> buffer;
  // Tested before each read, so the text may pass the limit by less than one buffer: at most 8191
  // bytes.
  while (text.size() < kMaxMessageLength) {
    auto got = source(buffer);
    if (!got || *got == 0) break;
    text.append(buffer.data(), *got);
  }
  return text;
}

// Reads and handles messages until exit, the end of the input, or a failed read or write. A failed
// write gives 1; otherwise the server decides the status.
int serve(base::ByteSource in, const std::function<bool(std::string_view)>& out) {
  // Set by whichever thread sends when the output fails.
  std::atomic<bool> out_failed{false};
  // Declared after out_failed so that it is destroyed first: its destructor waits for
  // explorations, which may still send through this lambda.
  Server server([&](const Json& message) {
    if (out_failed) return;
    // Bytes that are not valid UTF-8, which may come from a file's text, are replaced; by default
    // dump would throw on them.
    const std::string body = message.dump(-1, ' ', false, Json::error_handler_t::replace);
    if (!out(frame(body))) out_failed = true;
  });
  MessageReader reader(std::move(in));
  while (!server.exited() && !out_failed) {
    auto message = reader.next();
    if (!message) {
      // A failed read can't be recovered from. Other framing errors are reported to the client,
      // and reading goes on with the next message.
      if (message.error() == FramingError::ReadFailed) break;
      server.framing_failed(message.error());
      continue;
    }
    // An empty value without an error means that the input has ended.
    if (!*message) break;
    server.handle(**message);
  }
  // An input that ends without "exit" is taken as an exit.
  return out_failed ? 1 : server.exit_status();
}

}  // namespace lsp
