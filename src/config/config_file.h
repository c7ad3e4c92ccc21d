// The configuration file: key-value lines grouped under header lines. The full key of a line is
// the names of the open headers, each followed by ":", then the line's own key, so 'story texts'
// under '# Path' is "Path:story". The reader knows no key names and accepts any keys.
#pragma once

#include <cstddef>
#include <cstdio>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tsl/ordered_map.h>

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

// A value of a key that may repeat, read after its first value, and its line (from 1).
struct RepeatedValue {
  std::string key;
  std::string value;
  std::size_t line;
};

// Keys that may occur more than once, and what the reader found of them.
struct Repeats {
  // Whether a full key may repeat; any other full key read again stops the reading with
  // DuplicateKey.
  std::function<bool(std::string_view full_key)> allowed;
  // The values of those keys after their first (which the map and KeyLines hold), in file order.
  std::vector<RepeatedValue> values = {};
};

// Reads the whole file into a map, or the first failure (the entries read so far are dropped).
// With `key_lines`, each key's line is added there; with `repeats`, the keys it allows may occur
// again. The file is closed on every path.
std::expected<ConfigMap, ConfigError> read_config_file(const std::string& path,
                                                       KeyLines* key_lines = nullptr,
                                                       Repeats* repeats = nullptr);

// Removes the key's entry and returns its value; nothing when the key is absent. Keys compare
// byte by byte.
std::optional<std::string> take_value(ConfigMap& map, std::string_view key);

// The report line for a failure, without its line feed, naming `path` (as given to
// read_config_file) in quoted form: Opening file "orvel" failed.
std::string config_error_report(const ConfigError& error, std::string_view path);

// Writes the report line and a line feed to `out`.
void report_config_error(const ConfigError& error, std::string_view path, std::FILE* out = stderr);

}  // namespace config
