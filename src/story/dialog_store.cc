/*
 * Packs a dialog into a flat record and reads it back by walking the same fields in the same
 * order. No field has a marker or an end sign, so encode, get and first_line must change together.
 * A block of Bob saying Bye makes a 10-byte dialog: 1, 3 Bob, 1, 3 Bye.
 */
#include "story/dialog_store.h"

#include "base/varint.h"

namespace story {

void DialogStore::encode(const Dialog& dialog, std::string& out) {
  base::append_varint(out, dialog.blocks.size());
  for (const DialogBlock& block : dialog.blocks) {
    base::append_counted(out, block.speaker);
    base::append_varint(out, block.lines.size());
    for (const std::string& line : block.lines) base::append_counted(out, line);
  }
}

DialogStore::Id DialogStore::add(const Dialog& dialog) {
  // Without this the new record would follow the previous one and its id would lead to the old
  // dialog.
  scratch_.clear();
  encode(dialog, scratch_);
  return bytes_.append(scratch_);
}

Dialog DialogStore::get(Id id) const {
  const std::string_view bytes = bytes_.from(id);
  std::size_t pos = 0;
  Dialog dialog;
  dialog.blocks.resize(static_cast<std::size_t>(base::read_varint(bytes, pos)));
  for (DialogBlock& block : dialog.blocks) {
    block.speaker = base::read_counted(bytes, pos);
    block.lines.resize(static_cast<std::size_t>(base::read_varint(bytes, pos)));
    for (std::string& line : block.lines) line = base::read_counted(bytes, pos);
  }
  return dialog;
}

std::optional<DialogStore::FirstLine> DialogStore::first_line(Id id) const {
  const std::string_view bytes = bytes_.from(id);
  std::size_t pos = 0;
  if (base::read_varint(bytes, pos) == 0) return std::nullopt;
  const std::string_view speaker = base::read_counted(bytes, pos);
  // The line count stands behind the speaker, so the speaker has to be read first even when there
  // is no line.
  if (base::read_varint(bytes, pos) == 0) return std::nullopt;
  return FirstLine{speaker, base::read_counted(bytes, pos)};
}

}  // namespace story
