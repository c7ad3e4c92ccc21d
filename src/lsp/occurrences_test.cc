/*
 * Checks name lookup on a small annotated world whose marks_ hold the expected places of each
 * name. A test finds a subject with subject_at, asks for its references or its declaration, and
 * compares the result as text relative to the temporary directory. Marks count lines from 1 and
 * subject_at counts them from 0, hence the "line - 1" at its calls. The last test needs no world
 * and checks which files count as test scripts.
 */
#include "lsp/occurrences.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lsp/test_annotations.h"
#include "lsp/test_names_world.h"
#include "testing/testing.h"

namespace lsp {
namespace {

// Sorting makes the comparison independent of the order in which references are returned.
std::vector<Marked> marked(const std::vector<Place>& places) {
  std::vector<Marked> out;
  for (const Place& place : places) {
    out.push_back(Marked{place.file, place.line, place.column, place.end_column});
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::string shown(const testing_support::TempDir& dir, const std::vector<Marked>& places) {
  std::string out;
  for (const Marked& place : places) {
    // Each file must lie under the temporary directory: the cut drops its path and the slash after
    // it, leaving for example "defs/hall.vrd:3:3-8 ".
    out += place.file.substr(dir.path().size() + 1) + ":" + std::to_string(place.line) + ":" +
           std::to_string(place.column) + "-" + std::to_string(place.end) + " ";
  }
  return out;
}

class Occurrences : public NamesWorldTest {};

TEST_F(Occurrences, EveryPlaceOfANameIsFoundFromEachOfThem) {
  ASSERT_TRUE(world_);
  for (const auto& [key, places] : marks_) {
    SCOPED_TRACE(key);
    std::vector<Marked> expected = places;
    std::sort(expected.begin(), expected.end());
    for (const Marked& from : places) {
      SCOPED_TRACE(shown(dir_, {from}));
      // From the first and the last character of the name.
      for (const std::size_t column : {from.column, from.end}) {
        const std::optional<Subject> subject =
            subject_at(*world_, from.file, from.line - 1, column);
        ASSERT_TRUE(subject);
        EXPECT_EQ(shown(dir_, expected),
                  shown(dir_, marked(references_to(*world_, *subject, true))));
      }
    }
  }
}

TEST_F(Occurrences, DeclarationsAreLeftOutUnlessAskedFor) {
  ASSERT_TRUE(world_);
  const auto references = [this](const std::string& key, bool with_declaration) {
    const Marked& from = marks_.at(key).front();
    const auto subject = subject_at(*world_, from.file, from.line - 1, from.column);
    // A place without a subject gives an empty text, so a failed lookup shows up as a mismatch
    // instead of dereferencing nothing.
    return subject ? shown(dir_, marked(references_to(*world_, *subject, with_declaration))) : "";
  };
  EXPECT_EQ("orvel:8:8-18 story/hall.dlg:1:3-8 tests/lamp.test:5:20-30 ",
            references("close", false));
  // The aspect file declares the aspect and its default.
  EXPECT_EQ("defs/hall.vrd:2:7-11 defs/hall.vrd:4:12-16 defs/hall.vrd:6:7-11 ",
            references("shut", false));
}

TEST_F(Occurrences, ANameGoesToTheDeclarationOfWhatItNames) {
  ASSERT_TRUE(world_);
  const struct {
    std::string file;
    std::size_t line;  // from 0
    std::size_t column;
    std::string declaration;
  } cases[] = {
      {"tests/lamp.test", 3, 8, "defs/tower.vrd:1:3-12 "},  // "tower/Allumer 𝒜"
      {"tests/lamp.test", 4, 25, "defs/hall.vrd:3:3-8 "},
      {"orvel", 7, 8, "defs/hall.vrd:3:3-8 "},
      // Anywhere on a header line: the event it names.
      {"story/tower.dlg", 0, 1, "defs/tower.vrd:1:3-12 "},
      {"defs/hall.vrd", 4, 1, "defs/hall.vrd:5:3-6 "},
      {"tests/lamp.test", 2, 24, "names.list:2:2-6 "},        // lamp, declared in the aspect file
      {"tests/lamp.test", 2, 35, "defs/tower.vrd:2:12-15 "},  // lit, first written
      // Nothing: a comment, a step's keyword, a text.
      {"tests/lamp.test", 0, 3, ""},
      {"tests/lamp.test", 1, 2, ""},
      {"tests/lamp.test", 5, 14, ""},
  };
  // The line given to subject_at counts from 0, while the expected text counts from 1. An empty
  // expectation covers both a place without a subject and a subject without a declaration.
  for (const auto& test : cases) {
    SCOPED_TRACE(test.file + ":" + std::to_string(test.line) + ":" + std::to_string(test.column));
    const auto subject = subject_at(*world_, dir_.at(test.file), test.line, test.column);
    const auto declared = subject ? declaration_place(*world_, *subject) : std::nullopt;
    EXPECT_EQ(test.declaration, declared ? shown(dir_, marked({*declared})) : "");
  }
}

TEST(TestScripts, AreTheFilesNamedTestOutsideHiddenDirectories) {
  testing_support::TempDir dir;
  for (const char* path : {"b.test", "tests/a.test", "tests/a.txt", ".git/c.test", "d.test.old"}) {
    dir.write(path, "");
  }
  std::vector<std::string> found;
  for (const std::string& path : test_scripts(dir.path())) {
    found.push_back(path.substr(dir.path().size() + 1));
  }
  // Comparing vectors also fixes the order of the paths. "d.test.old" shows that ".test" has to
  // end the name.
  EXPECT_EQ((std::vector<std::string>{"b.test", "tests/a.test"}), found);
}

}  // namespace
}  // namespace lsp
