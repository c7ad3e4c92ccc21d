// What the server keeps of one world between changes: what its loaders made of each file, so that
// after a change only the files that changed are read again, and the world as last loaded, which
// every request until the next change shares. Each call reads the texts laid over the disk as
// they are at the call (the caller lays them) and leaves the working directory as it was.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "diagnostics/diagnostic.h"
#include "loading/load_world.h"
#include "lsp/features.h"
#include "lsp/occurrences.h"

namespace lsp {

class WorldCache {
 public:
  // The findings without exploration of the world configured at `config` (absolute), as the
  // checker gives them; the world loaded for them is kept for loaded().
  std::vector<diagnostics::Diagnostic> check(const std::string& config);
  // The world as the last check loaded it, or loaded now when none has since changed(); null
  // when its configuration cannot be read. Shared, and never changed once made.
  std::shared_ptr<const LoadedSources> loaded(const std::string& config);
  // Every place the world as loaded() names its events, aspects and values, with the test scripts
  // `scripts` (absolute) read now unless the same were read since the last change; null when
  // the world or its definitions cannot be loaded.
  std::shared_ptr<const WorldNames> names(const std::string& config,
                                          const std::vector<std::string>& scripts);
  // The test scripts on disk below `directory` (test_scripts), found again only after a change.
  const std::vector<std::string>& scripts_on_disk(const std::string& directory);
  // Forgets the loaded world: its files may have changed. What each file made is kept, and
  // reused for the files whose text is unchanged.
  void changed();

 private:
  loading::LoadCache files_;
  std::shared_ptr<const LoadedSources> loaded_;
  std::shared_ptr<const WorldNames> names_;          // of loaded_, while current_
  std::optional<std::vector<std::string>> scripts_;  // since the last change
  bool current_ = false;  // loaded_ is that of the files as they are (null: no configuration)
};

}  // namespace lsp
