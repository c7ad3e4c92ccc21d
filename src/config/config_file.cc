/*
 * Reads a configuration file line by line into an ordered map from full key to value, and words
 * the errors that can arise. Header lines change a stack of open headers; other non-empty lines
 * are split into key and value, the key prefixed with the names on that stack. The first failure
 * ends the read and drops the partial map. read_config_file wraps the reading loop to clean up
 * optional outputs after a failure.
 */
#include "config/config_file.h"

#include <fmt/format.h>

#include "base/file.h"
#include "base/line_reader.h"
#include "base/quote.h"
#include "base/text.h"
#include "base/text_input.h"
#include "headers/header_line.h"

namespace config {

std::string describe(const ConfigError& error) {
  switch (error.kind) {
    case ConfigErrorKind::OpenFailed:
      return "Failed to open the configuration file";
    case ConfigErrorKind::SubheaderWithoutHeader:
      return "Subheader found without a corresponding header";
    case ConfigErrorKind::DuplicateKey:
      return fmt::format("Multiple values found for key: {}", base::shown_input(error.key));
    case ConfigErrorKind::ReadFailed:
      return "Input issues";
  }
  std::abort();  // not reached: every kind returns above
}

std::pair<std::string_view, std::string_view> split_key_value(std::string_view line) {
  std::size_t pos = 0;
  while (pos < line.size()) {
    const std::size_t start = pos;
    // decode_next moves pos past one whole character, so start marks the end of the key and pos
    // the beginning of the rest.
    if (base::is_white_space(base::decode_next(line, pos))) {
      return {line.substr(0, start), base::trim_start(line.substr(pos))};
    }
  }
  // The empty value is a view at the end of the line, not a default one, so base::column_of can
  // still place it.
  return {line, line.substr(line.size())};
}

// A key may itself hold ":", so "A:b" outside any header and "b" under the header A give the same
// full key.
std::string full_key(const headers::HeaderStack& headers, std::string_view key) {
  std::string out;
  for (const std::string& name : headers) {
    out += name;
    out += ':';
  }
  out += key;
  return out;
}

namespace {

std::expected<ConfigMap, ConfigError> read_entries(const std::string& path, KeyLines* key_lines,
                                                   RepeatedKeys* repeated, KeyPlaces* key_places) {
  auto file = base::TextInput::open(path);
  if (!file) return std::unexpected(ConfigError{ConfigErrorKind::OpenFailed});
  base::LineReader reader(file->source());
  headers::HeaderStack stack;
  ConfigMap map;
  std::string line;
  for (;;) {
    auto got = reader.next(line);
    if (!got) return std::unexpected(ConfigError{ConfigErrorKind::ReadFailed});
    if (!*got) break;
    auto outcome = headers::parse_header_line(stack, line);
    if (std::holds_alternative<headers::SubheaderWithoutHeader>(outcome)) {
      return std::unexpected(ConfigError{ConfigErrorKind::SubheaderWithoutHeader});
    }
    if (auto* header = std::get_if<headers::HeaderLine>(&outcome)) {
      headers::commit_header(stack, std::move(*header));
      continue;
    }
    const std::string_view trimmed = base::trim(line);
    if (trimmed.empty()) continue;
    const auto [key, value] = split_key_value(trimmed);
    std::string full_key = config::full_key(stack, key);
    // Tested before the duplicate check: these keys never enter the map, so a second line adds a
    // value instead of failing.
    if (repeated) {
      if (auto lines = repeated->find(full_key); lines != repeated->end()) {
        lines.value().push_back(RepeatedValue{std::string(value),
                                              static_cast<std::size_t>(reader.line_number()),
                                              base::column_of(line, value)});
        continue;
      }
    }
    if (map.contains(full_key)) {
      return std::unexpected(
          ConfigError{.kind = ConfigErrorKind::DuplicateKey, .key = std::move(full_key)});
    }
    // The side maps copy full_key, so they are filled before the last emplace moves it away.
    if (key_lines) key_lines->emplace(full_key, reader.line_number());
    if (key_places) {
      // A key of five characters at column 3 gives the place 3 to 8.
      const std::size_t column = base::column_of(line, key);
      key_places->emplace(full_key, KeyPlace{column, column + base::character_count(key)});
    }
    map.emplace(std::move(full_key), std::string(value));
  }
  return map;
}

}  // namespace

std::expected<ConfigMap, ConfigError> read_config_file(const std::string& path, KeyLines* key_lines,
                                                       RepeatedKeys* repeated,
                                                       KeyPlaces* key_places) {
  auto map = read_entries(path, key_lines, repeated, key_places);
  if (!map && repeated) {
    // Only the lists are emptied; the keys, which the caller chose, stay. tsl::ordered_map gives
    // write access through it.value(), not it->second.
    for (auto it = repeated->begin(); it != repeated->end(); ++it) it.value().clear();
  }
  if (!map && key_places) key_places->clear();
  return map;
}

std::optional<std::string> take_value(ConfigMap& map, std::string_view key) {
  auto it = map.find(std::string(key));
  if (it == map.end()) return std::nullopt;
  // The value is moved out first because erase destroys the entry; the remaining entries keep
  // their order.
  std::string value = std::move(it.value());
  map.erase(it);
  return value;
}

// Unlike describe, this names the file. A new error kind needs a case in both switches, or the
// call ends in std::abort.
std::string config_error_report(const ConfigError& error, std::string_view path) {
  const std::string quoted = base::quoted(path);
  switch (error.kind) {
    case ConfigErrorKind::OpenFailed:
      return fmt::format("Opening file {} failed", quoted);
    case ConfigErrorKind::SubheaderWithoutHeader:
      return fmt::format("File {} has a subheader without a header", quoted);
    case ConfigErrorKind::DuplicateKey:
      return fmt::format("Path {} has a duplicate of key {}", quoted, base::shown_input(error.key));
    case ConfigErrorKind::ReadFailed:
      return fmt::format("Input error while reading {}", quoted);
  }
  std::abort();  // not reached: every kind returns above
}

}  // namespace config
