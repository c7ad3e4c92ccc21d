#include "presentation/dialog_table.h"

#include <string>

#include "base/name_path.h"

namespace presentation {

DialogTable::DialogTable(std::initializer_list<story::Dialog> dialogs) {
  for (const story::Dialog& dialog : dialogs) push_back(dialog);
}

story::Dialog default_dialog(std::string_view last_part) {
  story::Dialog dialog;
  dialog.blocks.push_back(story::DialogBlock{{}, {std::string(last_part)}});
  return dialog;
}

DialogTable take_dialogs(story::Story& story, const definitions::EventNameTable& names) {
  // The table takes over the story's packed dialogs; events without one get theirs added there.
  std::vector<story::DialogStore::Id> ids(names.size());
  for (std::size_t event = 0; event < names.size(); ++event) {
    const std::string_view packed = names.packed(event);
    auto id = story.take_dialog_id(packed);
    ids[event] = id ? *id : story.store().add(default_dialog(base::last_name_part(packed)));
  }
  DialogTable table(std::move(story.store()), std::move(ids));
  story = story::Story();
  return table;
}

}  // namespace presentation
