// A small world whose every name is marked wherever a file names it (test_annotations.h): the
// fixture of references, rename, workspace symbols and code lenses. Each key marks one
// subject: an aspect, a value ("open" of door) or an event (open_event is "hall/Open").
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "lsp/occurrences.h"
#include "lsp/test_annotations.h"
#include "testing/testing.h"

namespace lsp {

inline std::vector<std::pair<std::string, std::string>> names_world() {
  return {
      {"orvel",
       "# Path\nvornet defs\nstory story\naspects names.list\n"
       "# Check\n"
       "ending $door[[door]]: $open[[open]] | $lamp[[lamp]]: $lit[[lit]]\n"
       "failure $door[[door]]:$ajar[[ajar]]\n"
       "bypass $close[[hall/Close]]\n"
       "allow unread-value $door[[door]]: $ajar[[ajar]] | prose-speaker Anna\n"},
      {"names.list", "$door[[door]]: $shut[[shut]]\n $lamp[[lamp]] :  $dark[[dark]]\n"},
      {"defs/hall.vrd",
       "# $open_event[[Open]]\n$door[[door]]: $shut[[shut]]>$open[[open]]\n"
       "# $close[[Close]]\n$door[[door]]: $open[[open]]>$shut[[shut]]\n"
       "# $jam[[Jam]]\n"
       "$door[[door]]: $shut[[shut]]>$ajar[[ajar]] & $lamp[[lamp]]: $dark[[dark]]\n"},
      {"defs/tower.vrd",
       "# $light[[Allumer 𝒜]]\n$lamp[[lamp]]: $dark[[dark]]>$lit[[lit]]   # a comment\n"},
      {"story/hall.dlg", "# $close[[Close]]\nShut.\n# $open_event[[Open]]\nOpen.\n"},
      {"story/tower.dlg", "#  $light[[Allumer 𝒜]]\nAnna: Light.\n"},
      {"tests/lamp.test",
       "# lights the lamp\n"
       "choose $open_event[[Open]]\n"
       "expect $door[[door]]: $open[[open]] & ($lamp[[lamp]]: $dark[[dark]];$lit[[lit]])\n"
       "choose $light[[tower/Allumer 𝒜]]\n"
       "expect not offered $close[[hall/Close]]    # shut\n"
       "expect text Shut.\n"},
  };
}

// The world of names_world() written to a directory and loaded with its test scripts.
class NamesWorldTest : public ::testing::Test {
 protected:
  NamesWorldTest()
      : marks_(write_annotated(dir_, names_world())),
        world_(load_names(dir_.at("orvel"), test_scripts(dir_.path()))) {}

  testing_support::TempDir dir_;
  testing_support::WorkingDirectoryGuard guard_;
  std::map<std::string, std::vector<Marked>> marks_;  // by key
  std::optional<WorldNames> world_;
};

}  // namespace lsp
