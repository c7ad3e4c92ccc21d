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
  // Each name node is looked up in the story once, however many events share it as a prefix.
  base::NameTreeLookup in_story(names.tree(), story.names());
  std::vector<story::DialogStore::Id> ids(names.size());
  for (std::size_t event = 0; event < names.size(); ++event) {
    const base::NameTree::Id node = names.node(event);
    const auto path = in_story.find(node);
    auto id = path ? story.take_dialog_id(*path) : std::nullopt;
    ids[event] = id ? *id : story.store().add(default_dialog(names.tree().last_part(node)));
  }
  DialogTable table(std::move(story.store()), std::move(ids));
  story = story::Story();
  return table;
}

}  // namespace presentation
