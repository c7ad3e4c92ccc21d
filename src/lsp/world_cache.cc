#include "lsp/world_cache.h"

#include <utility>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "check/world_check.h"
#include "lsp/workspace.h"

namespace lsp {

void keep_memory_between_loads() {
#ifdef __GLIBC__
  // Blocks up to the largest size the allocator allows come from its heap, and its heap is not
  // given back: a world's lists are that large and are made anew on every load.
  (void)::mallopt(M_MMAP_THRESHOLD, 32 << 20);
  (void)::mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
}

std::vector<diagnostics::Diagnostic> WorldCache::check(const std::string& config) {
  const KeepWorkingDirectory keep;
  retire();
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
  retire();
  current_ = false;
}

void WorldCache::retire() {
  if (!loaded_) return;
  retiring_->join();
  // Where no thread starts, the world is dropped here, with the work that could not be handed.
  (void)retiring_->start([retired = std::move(loaded_)]() mutable { retired.reset(); });
  loaded_ = nullptr;
}

}  // namespace lsp
