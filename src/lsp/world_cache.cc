/*
 * Holds one world's loaded sources, the names drawn from them and its script list, and fills each
 * when asked. check() always loads afresh, while loaded() does so only after changed(), and
 * names() builds on loaded(). The per-file cache outlives every reset and is handed to each load.
 * Results are not keyed by `config`, so one cache must serve one configuration.
 */
#include "lsp/world_cache.h"

#include <utility>

#include "check/world_check.h"
#include "lsp/workspace.h"

namespace lsp {

std::vector<diagnostics::Diagnostic> WorldCache::check(const std::string& config) {
  const KeepWorkingDirectory keep;
  loaded_.reset();
  names_.reset();
  scripts_.reset();
  // Set even if keep_load is never called: loaded_ then stays null, and loaded() returns that null
  // without another try until changed().
  current_ = true;
  check::CheckOptions options;
  options.config_path = config;
  options.load_cache = &files_;
  // The callback holds `config` by reference, so it may run only while check() does.
  options.keep_load = [this, &config](check::CheckedLoad&& load) {
    loaded_ = std::make_shared<const LoadedSources>(
        sources_of(config, load.paths, std::move(load.sources), std::move(load.definitions),
                   std::move(load.story)));
  };
  return check::findings_without_exploration(std::move(options));
}

std::shared_ptr<const LoadedSources> WorldCache::loaded(const std::string& config) {
  if (!current_) {
    std::optional<LoadedSources> sources = load_sources(config, &files_);
    loaded_ = sources ? std::make_shared<const LoadedSources>(std::move(*sources)) : nullptr;
    current_ = true;
  }
  return loaded_;
}

std::shared_ptr<const WorldNames> WorldCache::names(const std::string& config,
                                                    const std::vector<std::string>& scripts) {
  std::shared_ptr<const LoadedSources> sources = loaded(config);
  // Sources are compared by pointer, so a new load makes the names stale even if its contents are
  // equal. A null result is not remembered: the next call tries again.
  if (!names_ || names_->sources != sources || names_->scripts != scripts) {
    std::optional<WorldNames> made = names_of(std::move(sources), config, scripts);
    names_ = made ? std::make_shared<const WorldNames>(std::move(*made)) : nullptr;
  }
  return names_;
}

const std::vector<std::string>& WorldCache::scripts_on_disk(const std::string& directory) {
  if (!scripts_) scripts_ = test_scripts(directory);
  // The reference holds only until check() or changed() resets the list.
  return *scripts_;
}

void WorldCache::changed() {
  loaded_.reset();
  names_.reset();
  scripts_.reset();
  current_ = false;
}

}  // namespace lsp
