/*
 * Checks that dialogs survive packing and that the first line can be read without unpacking the
 * rest. The samples run from no block at all to texts whose lengths need more than one byte.
 */
#include "story/dialog_store.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace story {
namespace {

TEST(DialogStore, GivesBackWhatWasAdded) {
  const std::vector<Dialog> dialogs = {
      Dialog{},
      Dialog{{DialogBlock{"", {}}}},
      Dialog{{DialogBlock{"Anna", {}}}},
      Dialog{{DialogBlock{"", {"Hello", ""}}, DialogBlock{"Bob", {"Bye"}}}},
      Dialog{{DialogBlock{std::string(200, 's'), {std::string(70000, 'l'), "Tür"}}}},
  };
  DialogStore store;
  std::vector<DialogStore::Id> ids;
  for (const Dialog& dialog : dialogs) ids.push_back(store.add(dialog));
  // Reading starts after the last add, so early ids must still hold once the buffer has grown.
  for (std::size_t i = 0; i < dialogs.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(dialogs[i], store.get(ids[i]));
  }
  EXPECT_FALSE(store.first_line(ids[0]));
  EXPECT_FALSE(store.first_line(ids[1]));
  EXPECT_FALSE(store.first_line(ids[2]));  // a speaker without lines
  const auto first = store.first_line(ids[3]);
  ASSERT_TRUE(first);
  EXPECT_EQ("", first->speaker);
  EXPECT_EQ("Hello", first->line);
  EXPECT_EQ(std::string(200, 's'), store.first_line(ids[4])->speaker);
}

}  // namespace
}  // namespace story
