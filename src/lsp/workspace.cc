/*
 * Finds the configuration that governs a directory and sorts file paths into roles. world_files()
 * turns the configured paths into absolute normal ones once, and role_of() then compares them
 * purely as text, so a path handed to it must be in the same form.
 */
#include "lsp/workspace.h"

#include <filesystem>

#include "base/fs.h"
#include "base/text_input.h"
#include "definitions/load_definitions.h"
#include "story/story_walk.h"

namespace lsp {
namespace {

bool has_extension(std::string_view path, std::string_view extension) {
  return base::split_file_name(base::file_name_of(path)).extension == extension;
}

}  // namespace

std::string resolved(std::string_view directory, const std::string& path) {
  const std::string joined = path.starts_with('/') ? path : base::join_path(directory, path);
  return std::filesystem::path(joined).lexically_normal().string();
}

std::optional<std::string> find_config(const std::string& directory) {
  std::filesystem::path at = base::normal_path(directory);
  for (;;) {
    const std::string candidate = base::join_path(at.string(), kConfigName);
    if (auto info = base::path_info(candidate); info && info->is_regular_file) return candidate;
    // The root is its own parent, so this comparison ends the climb there.
    if (!at.has_parent_path() || at.parent_path() == at) return std::nullopt;
    at = at.parent_path();
  }
}

std::optional<WorldFiles> world_files(const std::string& config) {
  // Made before the configuration is opened, so the working directory is put back on both returns.
  const KeepWorkingDirectory keep;
  auto paths = loading::open_world_config(config);
  if (!paths) return std::nullopt;
  WorldFiles files;
  files.config = base::normal_path(config);
  files.directory = std::string(base::parent_of(files.config));
  files.definitions = resolved(files.directory, paths->vornet);
  files.story = resolved(files.directory, paths->story);
  if (paths->aspects) files.aspects = resolved(files.directory, *paths->aspects);
  return files;
}

bool is_within(std::string_view root, std::string_view path) {
  if (!path.starts_with(root)) return false;
  // The prefix must end at a separator: "/w/defs2/a" starts with "/w/defs" but is not below it.
  // The index is read only when `path` is longer than `root`.
  return path.size() == root.size() || root.ends_with('/') || path[root.size()] == '/';
}

// The order decides: the more specific roles come first, since the configuration's directory
// usually holds these files too. A file below the definitions with another extension falls through
// to the later tests.
FileRole role_of(const WorldFiles& world, std::string_view path) {
  if (path == world.config) return FileRole::Configuration;
  if (world.aspects && path == *world.aspects) return FileRole::Aspects;
  if (is_within(world.definitions, path) &&
      has_extension(path, definitions::kDefinitionExtension)) {
    return FileRole::Definitions;
  }
  if (is_within(world.story, path) && has_extension(path, story::kStoryExtension)) {
    return FileRole::Story;
  }
  if (is_within(world.directory, path)) return FileRole::TestScript;
  return FileRole::Outside;
}

}  // namespace lsp
