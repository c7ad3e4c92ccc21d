#include "base/text_input.h"

#include <memory>
#include <optional>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "testing/testing.h"

namespace base {
namespace {

// Every line of the file as a TextInput reads it, each followed by "|", or "error N".
std::string read_lines(const std::string& path) {
  auto input = TextInput::open(path);
  if (!input) return "error " + std::to_string(input.error());
  LineReader reader(input->source(), 4);  // a small buffer: the text is read in several parts
  std::string out;
  std::string line;
  while (auto got = reader.next(line)) {
    if (!*got) break;
    out += line + "|";
  }
  return out;
}

TEST(TextInput, ReadsTheTextLaidOverAPathInPlaceOfTheDisk) {
  testing_support::TempDir dir;
  testing_support::WorkingDirectoryGuard guard;
  const std::string saved = dir.write("defs/hall.vrd", "on disk\n");
  dir.write("defs/other.vrd", "other\n");
  TextOverlay overlay;
  overlay[normal_path(saved)] = std::make_shared<const std::string>("typed\r\nnot saved");
  overlay[dir.at("new.vrd")] = std::make_shared<const std::string>("");
  set_text_overlay(&overlay);
  ASSERT_EQ(0, ::chdir(dir.path().c_str()));
  EXPECT_EQ("typed|not saved|", read_lines(saved));
  EXPECT_EQ("typed|not saved|", read_lines("./defs/../defs/hall.vrd"));  // relative, not normal
  EXPECT_EQ("other|", read_lines("defs/other.vrd"));                     // nothing over it
  EXPECT_EQ("", read_lines("new.vrd"));  // laid over a path with no file on disk
  set_text_overlay(nullptr);
  EXPECT_EQ("on disk|", read_lines(saved));
  EXPECT_EQ("error 2", read_lines("new.vrd"));
}

TEST(TextStamp, TellsALaidTextByItselfAndASettledFileByItsStatus) {
  testing_support::TempDir dir;
  const std::string written = dir.write("hall.vrd", "on disk\n");
  TextOverlay overlay;
  const auto typed = std::make_shared<const std::string>("typed\n");
  overlay[dir.at("laid.vrd")] = typed;
  set_text_overlay(&overlay);
  const std::optional<TextStamp> laid = text_stamp(dir.at("laid.vrd"));
  ASSERT_TRUE(laid);
  EXPECT_EQ(typed, laid->laid);
  // An equal text laid anew is another text.
  overlay[dir.at("laid.vrd")] = std::make_shared<const std::string>(*typed);
  EXPECT_NE(laid, text_stamp(dir.at("laid.vrd")));
  set_text_overlay(nullptr);
  // A file just written may change again within the clock's step unseen: it has no stamp, nor
  // has a missing file or a directory.
  EXPECT_EQ(std::nullopt, text_stamp(written));
  EXPECT_EQ(std::nullopt, text_stamp(dir.at("missing.vrd")));
  EXPECT_EQ(std::nullopt, text_stamp(dir.path()));
}

}  // namespace
}  // namespace base
