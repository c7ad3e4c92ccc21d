#include "story/dialog_store.h"

#include "base/name_path.h"

namespace story {
namespace {

void append_count(std::string& out, std::size_t count) {
  while (count >= 0x80) {
    out.push_back(static_cast<char>(static_cast<unsigned char>((count & 0x7F) | 0x80)));
    count >>= 7;
  }
  out.push_back(static_cast<char>(static_cast<unsigned char>(count)));
}

// Reads what append_count wrote at `pos` and moves past it.
std::size_t read_count(std::string_view bytes, std::size_t& pos) {
  std::size_t count = 0;
  for (int shift = 0;; shift += 7) {
    const auto byte = static_cast<unsigned char>(bytes[pos++]);
    count |= static_cast<std::size_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) return count;
  }
}

std::string_view read_text(std::string_view bytes, std::size_t& pos) {
  const std::size_t length = read_count(bytes, pos);
  const std::string_view text = bytes.substr(pos, length);
  pos += length;
  return text;
}

}  // namespace

DialogStore::Id DialogStore::add(const Dialog& dialog) {
  scratch_.clear();
  append_count(scratch_, dialog.blocks.size());
  for (const DialogBlock& block : dialog.blocks) {
    base::append_name_part(scratch_, block.speaker);
    append_count(scratch_, block.lines.size());
    for (const std::string& line : block.lines) base::append_name_part(scratch_, line);
  }
  return bytes_.append(scratch_);
}

Dialog DialogStore::get(Id id) const {
  const std::string_view bytes = bytes_.from(id);
  std::size_t pos = 0;
  Dialog dialog;
  dialog.blocks.resize(read_count(bytes, pos));
  for (DialogBlock& block : dialog.blocks) {
    block.speaker = read_text(bytes, pos);
    block.lines.resize(read_count(bytes, pos));
    for (std::string& line : block.lines) line = read_text(bytes, pos);
  }
  return dialog;
}

std::optional<DialogStore::FirstLine> DialogStore::first_line(Id id) const {
  const std::string_view bytes = bytes_.from(id);
  std::size_t pos = 0;
  if (read_count(bytes, pos) == 0) return std::nullopt;
  const std::string_view speaker = read_text(bytes, pos);
  if (read_count(bytes, pos) == 0) return std::nullopt;
  return FirstLine{speaker, read_text(bytes, pos)};
}

}  // namespace story
