// The configuration file: key-value lines grouped under header lines. The full key of a line is
// the names of the open headers, each followed by ":", then the line's own key, so 'story texts'
// under '# Path' is "Path:story". The reader knows no key names and accepts any keys.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tsl/ordered_map.h>

#include "headers/header_line.h"

namespace config {

// Full key to value, in the order of the lines; keys are unique, values may be empty.
using ConfigMap = tsl::ordered_map<std::string, std::string>;

enum class ConfigErrorKind {
  OpenFailed,              // the file cannot be opened for reading
  SubheaderWithoutHeader,  // a header more than one level deeper than the open headers
  DuplicateKey,            // a full key a second time; `key` holds it
  ReadFailed,              // a read failed, or a line is not valid UTF-8
};

struct ConfigError {
  ConfigErrorKind kind;
  std::string key = {};  // DuplicateKey only
};

// The error's own one-line description ("Multiple values found for key: Path:story").
std::string describe(const ConfigError& error);

// Full key to the line it was read from (from 1).
using KeyLines = tsl::ordered_map<std::string, std::size_t>;

// One line of a key that may stand on several lines.
struct RepeatedValue {
  std::string value;
  std::size_t line;        // from 1
  std::size_t column = 1;  // from 1, in characters: where the value starts in its line
};

// Where a key stands on its line, as written (without the names of the headers above it): the
// column of its first character and the column after its last (from 1, in characters).
struct KeyPlace {
  std::size_t column = 0;
  std::size_t end_column = 0;
  bool operator==(const KeyPlace&) const = default;
};
// Full key to its place.
using KeyPlaces = tsl::ordered_map<std::string, KeyPlace>;
// Full key to its lines, in file order.
using RepeatedKeys = tsl::ordered_map<std::string, std::vector<RepeatedValue>>;

// Reads the whole file into a map, or the first failure (the entries read so far are dropped).
// With `key_lines`, each key's line is added there. The keys of `repeated` (which the caller
// puts there) may stand on several lines, each one more value: their lines are appended there
// and go neither into the map nor into `key_lines`; any other key a second time is an error. The
// file is closed on every path. With `key_places`, the place of every key that goes into the
// map is added there.
std::expected<ConfigMap, ConfigError> read_config_file(const std::string& path,
                                                       KeyLines* key_lines = nullptr,
                                                       RepeatedKeys* repeated = nullptr,
                                                       KeyPlaces* key_places = nullptr);

// A key-value line split at its first white-space character: the key before it, and the rest
// with its leading white space removed. Requires: `line` is trimmed and not empty.
std::pair<std::string_view, std::string_view> split_key_value(std::string_view line);

// The full key of `key` under the open `headers`: "Path:story" for story under "# Path".
std::string full_key(const headers::HeaderStack& headers, std::string_view key);

// Removes the key's entry and returns its value; nothing when the key is absent. Keys compare
// byte by byte.
std::optional<std::string> take_value(ConfigMap& map, std::string_view key);

// The report line for a failure, without its line feed, naming `path` (as given to
// read_config_file) in quoted form: Opening file "orvel" failed.
std::string config_error_report(const ConfigError& error, std::string_view path);

}  // namespace config
