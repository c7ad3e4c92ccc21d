/*
 * Checks the base64 form against known values, then builds one whole page and searches it for the
 * pieces that each input must leave behind.
 */
#include "publish/page.h"

#include <gtest/gtest.h>

namespace publish {
namespace {

TEST(Base64, EncodesEveryLengthWithPadding) {
  const struct {
    std::string_view bytes, encoded;
  } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}};
  for (const auto& c : cases) EXPECT_EQ(c.encoded, base64(std::string(c.bytes))) << c.encoded;
  // The length is given because the text holds a zero byte. The high bytes show that no sign bits
  // spill into the group: 0xFFFE00 splits into 63, 63, 56 and 0.
  EXPECT_EQ("//4A", base64(std::string_view("\xff\xfe\x00", 3)));
}

TEST(Page, HoldsTheWorldWhereNoTextOfItCanEndTheScript) {
  // Title, key and path all carry markup, as each takes its own way into the page.
  const PageWorld world{.title = "Tom & <Jerry>",
                        .key = "k</script>",
                        .save = "game.save",
                        .configuration = "# Path\n",
                        .files = {{"story/a</script>.dlg", "text"}}};
  const std::string page = make_page(world, "module");
  EXPECT_NE(std::string::npos, page.find("<title>Tom &amp; &lt;Jerry&gt;</title>"));
  EXPECT_NE(std::string::npos, page.find("\"key\":\"k\\u003c/script\\u003e\""));
  EXPECT_NE(std::string::npos, page.find("\"save\":\"game.save\""));
  EXPECT_NE(std::string::npos, page.find("\"/orvel\":\"" + base64("# Path\n") + "\""));
  EXPECT_NE(std::string::npos, page.find("\"story/a\\u003c/script\\u003e.dlg\":\"dGV4dA==\""));
  EXPECT_NE(std::string::npos, page.find("\"module\":\"bW9kdWxl\""));
  // The template's marks are all filled, and the script is in.
  EXPECT_EQ(std::string::npos, page.find("@TITLE@"));
  EXPECT_EQ(std::string::npos, page.find("@WORLD@"));
  EXPECT_EQ(std::string::npos, page.find("@GLUE@"));
  // Missing marks alone would not prove that the script replaced its own; this word has to come
  // from it.
  EXPECT_NE(std::string::npos, page.find("DecompressionStream"));
}

}  // namespace
}  // namespace publish
