// The worlds an editor works on: where a world's configuration is found, and what each of its
// files is. A file's role comes from the configuration's paths and the loaders' own rules (the
// extensions they take below those paths), never from what the editor calls the file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "loading/world_config.h"

namespace lsp {

// Puts the working directory back, when it lives no more, where it was when it was made: the
// loaders make a configuration's directory the working one.
class KeepWorkingDirectory {
 public:
  KeepWorkingDirectory() : saved_(std::filesystem::current_path(error_)) {}
  ~KeepWorkingDirectory() {
    if (!error_) std::filesystem::current_path(saved_, error_);
  }
  KeepWorkingDirectory(const KeepWorkingDirectory&) = delete;
  KeepWorkingDirectory& operator=(const KeepWorkingDirectory&) = delete;

 private:
  std::error_code error_;
  std::filesystem::path saved_;
};

// The name of the configuration file that is looked for.
inline constexpr std::string_view kConfigName = "orvel";

// `path` as the configuration in `directory` (absolute) means it: absolute and normal, with the
// links of the directory kept as they are named.
std::string resolved(std::string_view directory, const std::string& path);

// The nearest regular file named kConfigName in `directory` or a directory above it, as an
// absolute normal path.
std::optional<std::string> find_config(const std::string& directory);

enum class FileRole {
  Configuration,  // the configuration file itself
  Aspects,        // the configured aspect file
  Definitions,    // a definition file the loader reads below the configured definition path
  Story,          // a story file the loader reads below the configured story path
  TestScript,     // any other file below the configuration's directory: test scripts are named
                  // to the checker, not configured
  Outside,        // none of the world's files
};

// The absolute normal paths that decide the roles, read from a world's configuration (laid over
// the disk like every file).
struct WorldFiles {
  std::string config;
  std::string directory;  // the configuration's
  std::string definitions;
  std::string story;
  std::optional<std::string> aspects;
};

// The paths of the world configured at `config` (absolute); nothing when the configuration
// cannot be read. The working directory is left as it was.
std::optional<WorldFiles> world_files(const std::string& config);

// The role of the file at `path` (absolute, normal) in the world.
FileRole role_of(const WorldFiles& world, std::string_view path);

// Whether `path` is `root` or lies below it (both absolute, normal).
bool is_within(std::string_view root, std::string_view path);

}  // namespace lsp
