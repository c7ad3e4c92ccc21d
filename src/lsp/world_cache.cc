#include "lsp/world_cache.h"

#include <utility>

#include "check/world_check.h"
#include "lsp/workspace.h"

namespace lsp {

std::vector<diagnostics::Diagnostic> WorldCache::check(const std::string& config) {
  const KeepWorkingDirectory keep;
  loaded_.reset();
  current_ = true;
  check::CheckOptions options;
  options.config_path = config;
  options.load_cache = &files_;
  options.keep_load = [this, &config](check::CheckedLoad&& load) {
    loaded_ = std::make_shared<const LoadedSources>(
        sources_of(config, load.paths, std::move(load.sources), std::move(load.definitions)));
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

void WorldCache::changed() {
  loaded_.reset();
  current_ = false;
}

}  // namespace lsp
