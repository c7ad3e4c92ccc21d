// Loads of one world on several threads, and loads that reuse what earlier loads made of each
// file, against the load on one that reads every file: every index, name, report and error must
// be the same, for worlds of many files, whole or broken in several places.
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "base/name_path.h"
#include "base/text_input.h"
#include "loading/load_world.h"
#include "testing/testing.h"

namespace loading {
namespace {

// Notes everything the loaders tell, in the order told, and goes on after a failure or stops
// there as asked.
class Recorder final : public Observer {
 public:
  explicit Recorder(bool go_on, bool wants_names = false)
      : go_on_(go_on), wants_names_(wants_names) {}

  bool definitions_failed(const definitions::LoadError& error) override {
    log += "definitions failed: " + definitions::describe(error) + "\n";
    return go_on_;
  }
  void definition_file(const std::string& path) override {
    log += "definition file " + path + "\n";
    file_ = path;
  }
  void event_defined(world::Index event, std::size_t header_line) override {
    log += fmt::format("event {} at line {}\n", event, header_line);
  }
  bool story_failed(const story::StoryError& error) override {
    log += "story failed: " + story::describe(error) + "\n";
    return go_on_;
  }
  void unreadable_entry(const std::string& directory) override {
    log += "unreadable entry in " + directory + "\n";
  }
  void story_file(const std::string& path) override { log += "story file " + path + "\n"; }
  void dialog_defined(const base::NameTree& names, base::NameTree::Id path,
                      std::size_t header_line) override {
    log += fmt::format("dialog {} (node {}) at line {}\n", base::join_name_path(names.path(path)),
                       path, header_line);
  }

  bool wants_names() const override { return wants_names_; }
  void name_written(world::Index aspect, world::Index value, bool moved, std::size_t line,
                    std::size_t column) override {
    names += fmt::format("name {}:{}{} at {}:{}:{}\n", aspect, value, moved ? " moved" : "", file_,
                         line, column);
  }
  void aspect_declared(world::Index aspect, std::size_t line) override {
    log += fmt::format("aspect {} declared at {}\n", aspect, line);
  }

  std::string log;
  // What name_written told, apart: a load on threads tells the names of a file before its events.
  std::string names;

 private:
  bool go_on_;
  bool wants_names_;
  std::string file_;  // the definition file last opened
};

// Every aspect with its values and every event with its name and alternatives, by index, both
// as numbers and as names.
std::string dump(const definitions::LoadedDefinitions& loaded) {
  std::string out;
  const definitions::AspectTable& aspects = loaded.aspect_table;
  out += fmt::format("{} aspects, {} events\n", loaded.system.aspect_count(),
                     loaded.system.event_count());
  for (std::size_t a = 0; a < aspects.size(); ++a) {
    out += fmt::format("aspect {} {}:", a, aspects.at(a).name);
    for (const std::string& value : aspects.at(a).value_names) out += " [" + value + "]";
    out += "\n";
  }
  for (std::size_t e = 0; e < loaded.system.event_count(); ++e) {
    out += fmt::format("event {} {} (node {}):", e, base::join_name_path(loaded.event_names.at(e)),
                       loaded.event_names.node(e));
    for (const world::Alternative& alternative : loaded.system.alternatives(e)) {
      out += " (";
      for (const world::Change& change : alternative) {
        const definitions::AspectEntry& aspect = aspects.at(change.aspect);
        out += fmt::format(" {}#{}:{}#{}>{}#{}", aspect.name, change.aspect,
                           aspect.value_names.at(change.from), change.from,
                           aspect.value_names.at(change.to), change.to);
      }
      out += " )";
    }
    out += "\n";
  }
  return out;
}

// Every dialog the story keeps, in the story's own order.
std::string dump(const story::Story& story) {
  std::string out;
  for (const auto& [path, dialog] : story.dialogs()) {
    out += base::join_name_path(path) + " =";
    for (const story::DialogBlock& block : dialog.blocks) {
      out += " {" + block.speaker;
      for (const std::string& line : block.lines) out += "|" + line;
      out += "}";
    }
    out += "\n";
  }
  return out;
}

// Everything a load of the world in `dir` on `threads` threads gives: what the observer was told
// and the definitions and story loaded, or their errors.
std::string load_all(const testing_support::TempDir& dir, std::size_t threads, bool go_on) {
  Recorder recorder(go_on);
  std::string out;
  auto definitions = definitions::load_definitions(dir.at("defs"), dir.at("aspects.txt"), recorder,
                                                   {.threads = threads});
  out += definitions ? dump(*definitions)
                     : "definitions error: " + definitions::describe(definitions.error()) + "\n";
  auto story = story::load_story(dir.at("story"), recorder, {.threads = threads});
  out += story ? dump(*story) : "story error: " + story::describe(story.error()) + "\n";
  return recorder.log + out;
}

// A world of many files in nested directories. The files share aspects and name their values in
// different orders, mention aspects that the aspect file declares with a default other than the
// empty value, use "|", ";" and brackets, and repeat dialog names across files (the last read
// wins). Each file in `broken_definitions` and `broken_stories` (by number) carries a mistake
// after some of its events.
void write_world(const testing_support::TempDir& dir, const std::vector<int>& broken_definitions,
                 const std::vector<int>& broken_stories) {
  dir.write("aspects.txt", "weather: clear\nplace: harbour\n");
  const char* const places[] = {"harbour", "market", "tower", "mill", "shore"};
  const char* const mistakes[] = {
      "# Unclosed\nplace: harbour & (weather: rain\n",
      "# Twice\nbell: quiet>ringing\n\nbell: quiet>ringing\n",
      "# Bad!name\nplace: mill\n",
      "### Too deep\n",
  };
  const auto broken = [](const std::vector<int>& list, int file) {
    for (int b : list) {
      if (b == file) return true;
    }
    return false;
  };
  for (int file = 0; file < 40; ++file) {
    const std::string dir_name = fmt::format("region{}/part{}", file % 4, file % 3);
    std::string text;
    for (int event = 0; event < 6; ++event) {
      const int k = file * 7 + event;
      text += fmt::format("# Event {}\n", event);
      text += fmt::format("place: {}>{}\n", places[k % 5], places[(k + file) % 5]);
      if (k % 3 == 0) text += fmt::format("weather: {}\n", k % 2 ? "rain" : ">fog");
      text += fmt::format("local{0}: v{1}>v{2} | local{0}: w{1}>w{2}\n", file, k % 4, (k + 1) % 4);
      text += fmt::format("(mood: calm; >glad) & bell: b{}\n", k % 3);
      if (event % 2) {
        text += "\n";
        text += fmt::format("local{}: x{}>y{}  # a second block\n", file, k % 5, k % 2);
      }
      if (event == 3 && broken(broken_definitions, file))
        text += mistakes[file % 4] + fmt::format("# After the mistake\nlate{}: x>y\n", file);
    }
    dir.write(fmt::format("defs/{}/file{}.vrd", dir_name, file), text);

    std::string dialogs;
    for (int event = 0; event < 6; ++event) {
      dialogs +=
          fmt::format("# Event {}\nNarrator: file {} event {}.\n\nline two\n", event, file, event);
      if (event == 2 && broken(broken_stories, file)) dialogs += "- one\n   - odd\n";
    }
    // Dialogs under the same name path in two files: the story keeps the one read last.
    dialogs += "# Shared\nfrom file " + std::to_string(file) + "\n";
    dir.write(fmt::format("story/{}/file{}.dlg", dir_name, file), dialogs);
  }
  dir.write("story/shared.dlg", "# Shared\nat the top\n");
  dir.write("defs/notes.txt", "not a definition file\n");
  // A link back to an ancestor is passed over by both walks.
  ASSERT_EQ(0, ::symlink("..", dir.at("defs/region1/back").c_str()));
  ASSERT_EQ(0, ::symlink("..", dir.at("story/region2/back").c_str()));
}

// Everything load_world on `threads` threads gives for the world in `dir`: what the observer was
// told and each part loaded, or its error.
std::string load_whole_world(const testing_support::TempDir& dir, std::size_t threads, bool go_on,
                             LoadCache* cache = nullptr) {
  Recorder recorder(go_on, /*wants_names=*/true);
  auto world = load_world(WorldPaths{.vornet = dir.at("defs"),
                                     .story = dir.at("story"),
                                     .aspects = dir.at("aspects.txt"),
                                     .save = {},
                                     .changed_to = {},
                                     .other_keys = {},
                                     .key_lines = {}},
                          recorder, threads, cache);
  std::string out = recorder.log + recorder.names;
  out += world.definitions ? dump(*world.definitions)
                           : describe(LoadError(world.definitions.error())) + "\n";
  if (!world.story) return out + "story not read\n";
  return out +
         (*world.story ? dump(**world.story) : describe(LoadError(world.story->error())) + "\n");
}

struct BrokenWorld {
  const char* name;
  std::vector<int> broken_definitions;
  std::vector<int> broken_stories;
};

const BrokenWorld kWorlds[] = {
    {"whole", {}, {}},
    {"several definition files broken", {5, 13, 22, 31, 38}, {}},
    {"several story files broken", {}, {3, 17, 29}},
    {"both broken", {0, 39}, {0, 20, 39}},
};

TEST(ParallelLoad, GivesExactlyWhatALoadOnOneThreadGives) {
  for (const BrokenWorld& world : kWorlds) {
    testing_support::TempDir dir;
    write_world(dir, world.broken_definitions, world.broken_stories);
    for (const bool go_on : {false, true}) {
      const std::string serial = load_all(dir, 1, go_on);
      if (world.broken_definitions.empty() && world.broken_stories.empty()) {
        EXPECT_EQ(std::string::npos, serial.find("failed")) << serial;
      }
      for (const std::size_t threads : {2, 8}) {
        SCOPED_TRACE(fmt::format("{}, {} threads, {}", world.name, threads,
                                 go_on ? "going on after failures" : "stopping at the first"));
        EXPECT_EQ(serial, load_all(dir, threads, go_on));
      }
    }
  }
}

TEST(ParallelLoad, TheWholeWorldTellsTheStoryAfterTheDefinitionsAsALoadOnOneThreadDoes) {
  for (const BrokenWorld& world : kWorlds) {
    testing_support::TempDir dir;
    write_world(dir, world.broken_definitions, world.broken_stories);
    for (const bool go_on : {false, true}) {
      const std::string serial = load_whole_world(dir, 1, go_on);
      for (const std::size_t threads : {2, 8}) {
        SCOPED_TRACE(fmt::format("{}, {} threads, {}", world.name, threads,
                                 go_on ? "going on after failures" : "stopping at the first"));
        EXPECT_EQ(serial, load_whole_world(dir, threads, go_on));
      }
    }
  }
}

// Lays texts over the disk while it lives.
class LaidTexts {
 public:
  LaidTexts() { base::set_text_overlay(&texts); }
  ~LaidTexts() { base::set_text_overlay(nullptr); }
  LaidTexts(const LaidTexts&) = delete;
  LaidTexts& operator=(const LaidTexts&) = delete;
  base::TextOverlay texts;
};

TEST(CachedLoad, GivesAfterEveryEditWhatALoadThatReadsEveryFileGives) {
  testing_support::TempDir dir;
  write_world(dir, {}, {});
  // Every file laid over the disk, as an editor with them all open would: such texts are told
  // apart by identity, so that what is kept of them is reused at once.
  LaidTexts laid;
  std::vector<std::string> files;
  for (int file = 0; file < 40; ++file) {
    const std::string dir_name = fmt::format("region{}/part{}", file % 4, file % 3);
    for (const char* kind : {"defs", "story"}) {
      files.push_back(dir.at(fmt::format("{}/{}/file{}.{}", kind, dir_name, file,
                                         kind == std::string("defs") ? "vrd" : "dlg")));
      laid.texts[files.back()] = std::make_shared<const std::string>(
          fmt::format("# Laid {}\nlaid{}: a>b\n", file, file % 5));
    }
  }
  const char* const additions[] = {
      "# Added\nplace: harbour>mill & weather: rain\n",
      "# Unclosed\nplace: harbour & (weather: rain\n",
      "# Twice\nbell: quiet>ringing\n\nbell: quiet>ringing\n",
      "### Too deep\n",
      "# Shared\nNarrator: added.\n",
      "- one\n   - odd\n",
  };
  std::map<std::pair<std::size_t, bool>, LoadCache> caches;
  std::mt19937 random(25);
  for (int round = 0; round < 40; ++round) {
    // The first file is never edited: what was kept of it must be reused.
    const std::string& file = files[1 + random() % (files.size() - 1)];
    switch (random() % 5) {
      case 0:
      case 1: {  // a laid text edited
        const auto found = laid.texts.find(file);
        const std::string text = found != laid.texts.end() ? *found->second : std::string();
        laid.texts[file] =
            std::make_shared<const std::string>(text + additions[random() % std::size(additions)]);
        break;
      }
      case 2:  // a laid text lifted, showing the disk's
        laid.texts.erase(file);
        break;
      case 3:  // the disk's text written anew, or the file taken away
        if (random() % 2) {
          dir.write(file.substr(dir.path().size() + 1),
                    fmt::format("# Rewritten {}\nplace: tower>shore\n", round));
        } else {
          (void)::unlink(file.c_str());
        }
        break;
      case 4:  // the aspect file changed: the files' numbering in the world changes
        laid.texts[dir.at("aspects.txt")] = std::make_shared<const std::string>(
            fmt::format("bell: b{}\nweather: clear\nplace: harbour\n", round % 3));
        break;
    }
    for (const std::size_t threads : {1, 8}) {
      for (const bool go_on : {false, true}) {
        SCOPED_TRACE(fmt::format("round {}, {} threads, {}", round, threads,
                                 go_on ? "going on after failures" : "stopping at the first"));
        LoadCache& cache = caches[{threads, go_on}];
        const std::string whole = load_whole_world(dir, threads, go_on);
        EXPECT_EQ(load_whole_world(dir, threads, go_on, &cache), whole);
        const auto kept = cache.definitions.files.find(files[0]);
        ASSERT_NE(kept, cache.definitions.files.end());
        const auto reused = kept->second;
        EXPECT_EQ(load_whole_world(dir, threads, go_on, &cache), whole);
        EXPECT_EQ(cache.definitions.files.at(files[0]), reused);
      }
    }
  }
}

TEST(ParallelLoad, NumbersValuesInTheOrderTheFilesFirstNameThem) {
  // The values that the aspect file declares come first; then each file's values in the order it
  // first names them, the empty value too, whichever file the walk takes first.
  testing_support::TempDir dir;
  dir.write("aspects.txt", "weather: clear\n");
  dir.write("defs/a/one.vrd", "# E\nweather: rain\n# E2\nweather: >sun\nmood: calm\n");
  dir.write("defs/b/two.vrd", "# F\nweather: hail>\nmood: glad\n");
  using Names = std::vector<std::string>;
  for (const std::size_t threads : {1, 2, 8}) {
    SCOPED_TRACE(threads);
    auto loaded =
        definitions::load_definitions(dir.at("defs"), dir.at("aspects.txt"), {.threads = threads});
    ASSERT_TRUE(loaded);
    const bool a_first = loaded->event_names.at(0).front() == "a";
    EXPECT_EQ((a_first ? Names{"clear", "rain", "", "sun", "hail"}
                       : Names{"clear", "hail", "", "rain", "sun"}),
              loaded->aspect_table.at(0).value_names);
    EXPECT_EQ((a_first ? Names{"", "calm", "glad"} : Names{"", "glad", "calm"}),
              loaded->aspect_table.at(1).value_names);
  }
}

}  // namespace
}  // namespace loading
