#include "lsp/server.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>
#include <utility>

#include "base/fs.h"
#include "lsp/features.h"

namespace lsp {
namespace {

// Deeper nesting than this is refused before it is parsed, so that no input can make the
// parser recurse without bound.
constexpr std::size_t kMaxNesting = 128;

bool nesting_within(std::string_view body, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

// The member `key` of `value` when `value` is an object that has it.
const Json* member(const Json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  const auto found = value.find(key);
  return found == value.end() ? nullptr : &*found;
}

std::optional<std::string> string_member(const Json& value, std::string_view key) {
  const Json* found = member(value, key);
  if (!found || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// Lays the open documents over the disk while it lives.
class Overlay {
 public:
  explicit Overlay(const base::TextOverlay& texts) { base::set_text_overlay(&texts); }
  ~Overlay() { base::set_text_overlay(nullptr); }
  Overlay(const Overlay&) = delete;
  Overlay& operator=(const Overlay&) = delete;
};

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

Server::Server(Send send) : send_(std::move(send)) {}

void Server::framing_failed(FramingError error) {
  reply_error(Json(nullptr), kParseError, describe(error));
}

void Server::handle(std::string_view body) {
  if (!nesting_within(body, kMaxNesting)) {
    reply_error(Json(nullptr), kParseError, "nested too deeply");
    return;
  }
  const Json message = Json::parse(body.begin(), body.end(), nullptr, false);
  if (message.is_discarded()) {
    reply_error(Json(nullptr), kParseError, "not JSON");
    return;
  }
  const Json* id = member(message, "id");
  const bool good_id = id && (id->is_number_integer() || id->is_string());
  const Json* method = member(message, "method");
  if (!message.is_object() || !method || !method->is_string() || (id && !good_id)) {
    // A response to a request of the server's (it sends none) is not an error.
    if (good_id && (member(message, "result") || member(message, "error"))) return;
    reply_error(good_id ? *id : Json(nullptr), kInvalidRequest, "not a request");
    return;
  }
  const Json* params = member(message, "params");
  static const Json kNoParams = Json::object();
  if (params && !params->is_object() && !params->is_array()) {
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
  };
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
  if (handler == kNotifications.end()) return;
  if ((!initialized_ || shut_down_) && method != "exit") return;
  (this->*handler->second)(params);
}

void Server::reply(const Json& id, Json result) {
  send_(Json{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}});
}

void Server::reply_error(const Json& id, int code, std::string message) {
  send_(Json{{"jsonrpc", "2.0"},
             {"id", id},
             {"error", Json{{"code", code}, {"message", std::move(message)}}}});
}

void Server::initialize(const Json& id, const Json& params) {
  if (initialized_) {
    reply_error(id, kInvalidRequest, "initialize came twice");
    return;
  }
  initialized_ = true;
  if (const Json* general = member(params, "capabilities")) {
    general = member(*general, "general");
    const Json* offered = general ? member(*general, "positionEncodings") : nullptr;
    if (offered && offered->is_array() &&
        std::find(offered->begin(), offered->end(), Json("utf-8")) != offered->end()) {
      encoding_ = Encoding::Utf8;
    }
  }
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
    if (auto given = string_member(*options, "config")) {
      if (auto path = path_of_uri(*given)) {
        config = base::normal_path(*path);
      } else if (given->starts_with('/') || !root_) {
        config = base::normal_path(*given);
      } else {
        config = base::normal_path(base::join_path(*root_, *given));
      }
    }
  }
  if (!config && root_) config = find_config(*root_);
  if (config) worlds_.push_back(World{*config, {}, {}});

  reply(id, Json{{"capabilities",
                  Json{{"positionEncoding", encoding_name(encoding_)},
                       {"textDocumentSync", Json{{"openClose", true},
                                                 {"change", 2},  // incremental
                                                 {"save", Json{{"includeText", false}}}}},
                       {"documentSymbolProvider", true},
                       {"definitionProvider", true},
                       {"referencesProvider", true}}},
                 {"serverInfo", Json{{"name", "orvel-lsp"}}}});
}

void Server::shutdown(const Json& id, const Json&) {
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
  const std::string_view line_text = Lines(text).line(line->get<std::size_t>());
  return At{*path, line->get<std::size_t>(),
            column_at(line_text, character->get<std::size_t>(), encoding_)};
}

Json Server::location_json(const diagnostics::Location& place,
                           std::map<std::string, std::string>& texts) const {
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
  }
  std::map<std::string, std::string> texts;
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
  Json out = Json::array();
  std::map<std::string, std::string> texts;
  if (const auto world = world_of(at->path)) {
    if (const std::shared_ptr<const LoadedSources> sources = loaded(*world->first)) {
      if (auto name = name_at(*sources, at->path, at->line, at->column)) {
        for (const diagnostics::Location& place :
             references_of(*sources, *name, with_declaration)) {
          out.push_back(location_json(place, texts));
        }
      }
    }
  }
  reply(id, std::move(out));
}

void Server::initialized(const Json&) {}

void Server::exit(const Json&) { exited_ = true; }

std::optional<std::string> Server::document_path(const Json& params) const {
  const Json* document = member(params, "textDocument");
  if (!document) return std::nullopt;
  auto uri = string_member(*document, "uri");
  if (!uri) return std::nullopt;
  auto path = path_of_uri(*uri);
  if (!path) return std::nullopt;
  return base::normal_path(*path);
}

void Server::did_open(const Json& params) {
  const std::optional<std::string> path = document_path(params);
  const Json* document = member(params, "textDocument");
  auto text = document ? string_member(*document, "text") : std::nullopt;
  if (!path || !text) return;
  Document& opened = documents_[*path];
  opened.uri = *string_member(*document, "uri");
  opened.text = std::make_shared<const std::string>(std::move(*text));
  opened.version = std::nullopt;
  if (const Json* version = member(*document, "version"); version && version->is_number_integer()) {
    opened.version = version->get<long long>();
  }
  lay_over(*path, opened.text);
  add_world_of(*path);
  check_worlds(path);
}

void Server::did_change(const Json& params) {
  const std::optional<std::string> path = document_path(params);
  if (!path) return;
  const auto open = documents_.find(*path);
  const Json* changes = member(params, "contentChanges");
  if (open == documents_.end() || !changes || !changes->is_array()) return;
  std::string text = *open->second.text;
  for (const Json& change : *changes) {
    auto replacement = string_member(change, "text");
    if (!replacement) return;
    const Json* range = member(change, "range");
    if (!range) {
      text = std::move(*replacement);
      continue;
    }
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
  if (const std::optional<std::string> path = document_path(params)) check_worlds(path);
}

void Server::did_close(const Json& params) {
  const std::optional<std::string> path = document_path(params);
  if (!path || !documents_.contains(*path)) return;
  documents_.erase(*path);
  lay_over(*path, nullptr);
  check_worlds(path);
}

void Server::lay_over(const std::string& path, std::shared_ptr<const std::string> text) {
  // The loaders open files from the working directory, which the system gives with every link
  // resolved: the text stands under both forms of the path.
  std::error_code error;
  const std::string resolved = std::filesystem::weakly_canonical(path, error).string();
  for (const std::string& key : {path, error ? path : resolved}) {
    if (text) {
      overlay_[key] = text;
    } else {
      overlay_.erase(key);
    }
  }
}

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
  worlds_.push_back(World{*config, {}, {}});
}

void Server::check_worlds(const std::optional<std::string>& path) {
  for (World& world : worlds_) {
    bool has = !path || *path == world.config;
    if (!has) {
      const Overlay overlay(overlay_);
      const std::optional<WorldFiles> files = world_files(world.config);
      has = files ? role_of(*files, *path) != FileRole::Outside
                  : is_within(base::parent_of(world.config), *path);
    }
    if (has) check(world);
  }
}

void Server::check(World& world) {
  std::vector<diagnostics::Diagnostic> findings;
  {
    const Overlay overlay(overlay_);
    findings = world.cache.check(world.config);
  }
  // The findings by file, each file's text read once.
  std::map<std::string, std::vector<const diagnostics::Diagnostic*>> by_file;
  for (const diagnostics::Diagnostic& finding : findings) {
    if (finding.where.file.empty()) continue;
    by_file[base::normal_path(finding.where.file)].push_back(&finding);
  }
  std::map<std::string, Lines> texts;
  std::map<std::string, std::string> contents;
  auto lines_of = [&](const std::string& path) -> const Lines& {
    auto found = texts.find(path);
    if (found != texts.end()) return found->second;
    const std::string& text = contents.emplace(path, text_of(path)).first->second;
    return texts.emplace(path, Lines(text)).first->second;
  };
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

std::shared_ptr<const LoadedSources> Server::loaded(const World& world) const {
  const Overlay overlay(overlay_);
  return world.cache.loaded(world.config);
}

std::string Server::text_of(const std::string& path) const {
  if (const auto open = documents_.find(path); open != documents_.end()) return *open->second.text;
  auto input = base::TextInput::open(path);
  if (!input) return {};
  const base::ByteSource source = input->source();
  std::string text;
  std::array<char, 8192> buffer;
  while (text.size() < kMaxMessageLength) {
    auto got = source(buffer);
    if (!got || *got == 0) break;
    text.append(buffer.data(), *got);
  }
  return text;
}

int serve(base::ByteSource in, const std::function<bool(std::string_view)>& out) {
  bool out_failed = false;
  Server server([&](const Json& message) {
    if (out_failed) return;
    const std::string body = message.dump(-1, ' ', false, Json::error_handler_t::replace);
    if (!out(frame(body))) out_failed = true;
  });
  MessageReader reader(std::move(in));
  while (!server.exited() && !out_failed) {
    auto message = reader.next();
    if (!message) {
      if (message.error() == FramingError::ReadFailed) break;
      server.framing_failed(message.error());
      continue;
    }
    if (!*message) break;
    server.handle(**message);
  }
  // An input that ends without "exit" is taken as an exit.
  return out_failed ? 1 : server.exit_status();
}

}  // namespace lsp
