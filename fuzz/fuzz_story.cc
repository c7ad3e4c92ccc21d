// A story file loaded as a story, and every dialog in it read back.
#include <cstdint>

#include "fuzz_support.h"
#include "story/story.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = fuzz::write_input("story.dlg", data, size);
  // Opened once and kept for the whole run; the warnings are discarded.
  static std::FILE* warnings = std::fopen("/dev/null", "w");
  auto story = story::load_story(path, warnings);
  if (!story) {
    (void)story::describe(story.error());
    return 0;
  }
  // Read before the loop because taking dialogs out lowers size(). With 3 stored, the list must
  // name 3, each take must succeed, and 0 must be left at the end.
  const std::size_t stored = story->size();
  const auto dialogs = story->dialogs();
  if (dialogs.size() != stored) fuzz::broken("dialog count");
  for (const auto& [name, dialog] : dialogs) {
    if (!story->take_dialog(name)) fuzz::broken("a stored dialog not found by its name");
  }
  if (story->size() != 0) fuzz::broken("dialogs left after taking all");
  return 0;
}
