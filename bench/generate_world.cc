// Writes a story world for the benchmarks: a configuration, an aspect file, definition files and
// story files spread over a directory tree as an author would lay them out, and a scripted
// standard input that makes a fixed number of choices. The same options always give the same
// world files and the same script.
//
//   generate_world --shape chain|hub|mesh|hot|village --events N --seed S --out DIR
//                  [--aspects K] [--values M] [--choices C] [--verify]
//
// Shapes (each built by its own file in shapes/):
//   chain  one aspect "step" with a value per event; event i moves it from s<i> to s<i+1>, the last
//          event back to s0, so the story runs round one long line.
//   hub    a "location" aspect with many rooms that every event mentions: moves between rooms (a
//          ring through all rooms plus extra passages), and items that events take and drop in
//          the rooms where they may lie.
//   mesh   many aspects (--aspects K in all, default N/4) in regions of about 100 events. Each
//          region has an aspect "region <r>", open for exactly one region at a time, and its own
//          aspects of --values M values (default 4) that events step round one at a time. An
//          event requires its region open and one to three more aspects (one in five from another
//          region) and changes one or two of them, with "|" alternatives, brackets and sometimes
//          two blocks; one event per region closes its region and opens the next one.
//   hot    the regions of the mesh (--aspects K in all, default N/10), and three aspects that the
//          whole story shares: "time" (morning to dawn, six values that time passes through in
//          turn), "weather" (four) and "place" (a harbour that everyone visits, a market, and eight
//          more). Most events require one or two values of some of them, a few values far more
//          often than the others (night, a clear sky, the harbour), so that about one event in
//          eight mentions "time: night"; about one event in twelve lets time pass, turns the
//          weather or moves to another place.
//   village three places walked round again and again, and (N - 5) / 3 small puzzles that do
//          not depend on each other, each an aspect of four values stepped by three events done
//          at places of their own (every third puzzle can be spoilt); telling the tale at the inn
//          once all are solved is the intended ending of the configuration. Its states are
//          6 * 4^puzzles: --events 35 gives 6,291,456, --events 41 100,663,296.
//
// The scripted input (play.txt) comes from playing the world, turn by turn as the player does,
// in the project's own simulation on the world as the player loads it back through its
// configuration file just written, so the events are numbered as the player numbers them (the
// walk takes a directory's entries in byte order of their names). Every reachable state has a
// callable event (the chain has one event for every step, every hub room the ring passage out of
// it, every mesh and hot region its gate event), so playing forwards never reverses. Each choice
// picks one of the offered events at random and is written as its option number, only when more
// than one event is offered, followed by one empty line for the pause after each of the kBlocks
// blocks that every dialog has; a last line "q" quits. --verify reads the definitions and the
// story back once more and replays play.txt as the player reads it, pausing as often as each
// event's dialog has blocks, and fails unless exactly the choices are made.

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>
#include <fmt/core.h>
#include <fmt/format.h>

#include "loading/load_world.h"
#include "loading/world_config.h"
#include "shapes/shapes.h"
#include "simulation/simulation.h"

namespace {

using shapes::Aspect;
using shapes::Block;
using shapes::Event;
using shapes::Group;
using shapes::kAdjectives;
using shapes::kNouns;
using shapes::Member;
using shapes::Random;
using shapes::World;

const std::vector<std::string> kPhrases = {
    "waits in the dark",      "creaks in the wind",      "has seen better days",
    "smells of rain",         "is warmer than it looks", "hides more than it shows",
    "hums with a low sound",  "is covered in dust",      "catches the last light",
    "leans against the wall", "was not here yesterday",  "carries a faint mark"};
const std::vector<std::string> kSpeakers = {"Narrator", "Mira",    "Old Tom", "The guard",
                                            "Ines",     "Kasimir", "A voice"};

constexpr std::size_t kBlocks = 2;   // dialog blocks per event
constexpr std::size_t kFanOut = 20;  // directories per directory above the leaves
constexpr std::size_t kEventsPerFile = 20;
constexpr std::size_t kFilesPerDirectory = 20;

// ----------------------------------------------------------------------------------------------
// Options

enum class Shape { Chain, Hub, Mesh, Hot, Village };

struct Options {
  Shape shape = Shape::Chain;
  std::size_t events = 0;
  std::uint64_t seed = 0;
  std::string out;
  std::size_t aspects = 0;  // mesh and hot: 0 means N/4 or N/10
  std::size_t values = 0;   // mesh and hot: 0 means 4
  std::size_t choices = 1000;
  bool verify = false;
};

// The options, or the exit status when the command line is refused (2, its message written) or
// asked for help (0).
std::expected<Options, int> parse_options(int argc, char** argv) {
  Options options;
  CLI::App app(
      "Writes a seeded story world of a given shape and size for the benchmarks, with a "
      "scripted playthrough (play.txt).",
      "generate_world");
  // Counts are decimal: CLI11 alone would also take "0x10", "010" as octal and "-1" as the
  // largest value. Leading zeros are dropped here so that "010" is ten.
  const CLI::Validator decimal(
      [](std::string& text) -> std::string {
        if (text.empty() || text.size() > 19 ||
            text.find_first_not_of("0123456789") != std::string::npos) {
          return "needs a decimal number, not " + text;
        }
        text.erase(0, std::min(text.find_first_not_of('0'), text.size() - 1));
        return "";
      },
      "DECIMAL");
  const std::map<std::string, Shape> shapes = {{"chain", Shape::Chain},
                                               {"hub", Shape::Hub},
                                               {"mesh", Shape::Mesh},
                                               {"hot", Shape::Hot},
                                               {"village", Shape::Village}};
  std::string shape;
  app.add_option("--shape", shape, "The shape of the world")
      ->required()
      ->check(CLI::IsMember(shapes));
  app.add_option("--events", options.events, "The number of events")
      ->required()
      ->check(decimal)
      ->check(CLI::Range(std::size_t{2}, std::size_t{10'000'000}));
  app.add_option("--seed", options.seed, "The seed of every random choice")
      ->required()
      ->check(decimal);
  app.add_option("--out", options.out, "The directory to write; it must be missing or empty")
      ->required();
  app.add_option("--aspects", options.aspects,
                 "mesh and hot: the number of aspects (default N/4 for mesh, N/10 for hot)")
      ->check(decimal);
  app.add_option("--values", options.values,
                 "mesh and hot: the number of values of each region's own aspects (default 4)")
      ->check(decimal);
  app.add_option("--choices", options.choices, "The number of choices of play.txt")
      ->check(decimal)
      ->capture_default_str();
  app.add_flag("--verify", options.verify,
               "Replay play.txt against the world as loaded back and fail unless it plays through");
  // CLI11 reports through exceptions; they end here, as an exit status.
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    return std::unexpected(app.exit(error) == 0 ? 0 : 2);
  }
  options.shape = shapes.at(shape);

  auto refuse = [](std::string_view message) {
    fmt::print(stderr, "generate_world: {}\nRun with --help for more information.\n", message);
    return std::unexpected(2);
  };
  if (options.out.empty()) return refuse("--out must name a directory");
  if (options.shape == Shape::Mesh || options.shape == Shape::Hot) {
    const bool mesh = options.shape == Shape::Mesh;
    const std::size_t least = mesh ? 10 : 16;
    if (options.aspects == 0) {
      options.aspects = std::max(least, options.events / (mesh ? 4 : 10));
    }
    if (options.aspects < least) return refuse(fmt::format("--aspects must be at least {}", least));
    if (options.values == 0) options.values = 4;
    if (options.values < 2) return refuse("--values must be at least 2");
  } else if (options.aspects != 0 || options.values != 0) {
    return refuse("--aspects and --values apply to the mesh and hot shapes only");
  }
  return options;
}

// ----------------------------------------------------------------------------------------------
// Layout: events go to files in order, files to leaf directories, leaf directories under
// directories of kFanOut.

struct FileSpec {
  std::string directory;  // relative, "part_01/chapter_03"
  std::string stem;       // "scene_07"
  std::size_t first = 0, count = 0;
};

std::vector<FileSpec> lay_out(std::size_t events, Random& random) {
  std::vector<std::pair<std::size_t, std::size_t>> files;  // first event, count
  for (std::size_t first = 0; first < events;) {
    const std::size_t count =
        std::min(events - first, random.between(kEventsPerFile * 3 / 4, kEventsPerFile * 5 / 4));
    files.emplace_back(first, count);
    first += count;
  }
  std::vector<std::size_t> leaf_sizes;
  for (std::size_t placed = 0; placed < files.size();) {
    const std::size_t count =
        std::min(files.size() - placed,
                 random.between(kFilesPerDirectory * 3 / 4, kFilesPerDirectory * 5 / 4));
    leaf_sizes.push_back(count);
    placed += count;
  }
  std::size_t depth = 1;
  for (std::size_t span = kFanOut; span < leaf_sizes.size(); span *= kFanOut) ++depth;
  const std::vector<std::string> words = {"part", "chapter", "section", "book", "volume"};

  std::vector<FileSpec> specs;
  std::size_t file = 0;
  for (std::size_t leaf = 0; leaf < leaf_sizes.size(); ++leaf) {
    std::vector<std::size_t> digits(depth);
    for (std::size_t d = depth, rest = leaf; d-- > 0; rest /= kFanOut) digits[d] = rest % kFanOut;
    std::string directory;
    for (std::size_t d = 0; d < depth; ++d) {
      if (d > 0) directory += '/';
      directory += fmt::format("{}_{:02}", words[std::min(d, words.size() - 1)], digits[d] + 1);
    }
    for (std::size_t i = 0; i < leaf_sizes[leaf]; ++i, ++file) {
      specs.push_back(
          {directory, fmt::format("scene_{:02}", i + 1), files[file].first, files[file].second});
    }
  }
  return specs;
}

// ----------------------------------------------------------------------------------------------
// Writing

bool write_file(const std::string& path, const fmt::memory_buffer& contents) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    fmt::print(stderr, "generate_world: cannot create {}: {}\n", path, std::strerror(errno));
    return false;
  }
  const bool written = std::fwrite(contents.data(), 1, contents.size(), file) == contents.size();
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    fmt::print(stderr, "generate_world: cannot write {}\n", path);
    return false;
  }
  return true;
}

bool make_directories(const std::string& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  if (error) {
    fmt::print(stderr, "generate_world: cannot create {}: {}\n", path, error.message());
    return false;
  }
  return true;
}

std::string term(const World& world, std::uint32_t aspect, const Member& member) {
  const Aspect& a = world.aspects[aspect];
  if (member.from == member.to) return fmt::format("{}: {}", a.name, a.values[member.from]);
  return fmt::format("{}: {}>{}", a.name, a.values[member.from], a.values[member.to]);
}

void write_conditions(fmt::memory_buffer& out, const World& world, const Event& event) {
  for (std::size_t b = 0; b < event.blocks.size(); ++b) {
    if (b > 0) out.push_back('\n');
    const Block& block = event.blocks[b];
    for (std::size_t first = 0; first < block.size();) {
      std::size_t end = first + 1;
      while (end < block.size() && !block[end].own_line) ++end;
      for (std::size_t g = first; g < end; ++g) {
        const Group& group = block[g];
        const bool bracket = group.members.size() > 1 && end - first > 1;
        if (g > first) fmt::format_to(std::back_inserter(out), " & ");
        if (bracket) out.push_back('(');
        for (std::size_t i = 0; i < group.members.size(); ++i) {
          if (i > 0) fmt::format_to(std::back_inserter(out), " | ");
          fmt::format_to(std::back_inserter(out), "{}",
                         term(world, group.aspect, group.members[i]));
        }
        if (bracket) out.push_back(')');
      }
      out.push_back('\n');
      first = end;
    }
  }
}

std::string sentence(Random& random) {
  std::string text = fmt::format("The {} {} {}.", random.pick(kAdjectives), random.pick(kNouns),
                                 random.pick(kPhrases));
  return text;
}

// kBlocks blocks; the first always opens with a speaker and a line, so the event has an option
// line in menus.
void write_dialog(fmt::memory_buffer& out, Random& random) {
  auto line = [&](std::string_view text) { fmt::format_to(std::back_inserter(out), "{}\n", text); };
  if (random.chance(10)) line(random.chance(50) ? "- tone calm" : "- look:\n  - light dim");
  for (std::size_t b = 0; b < kBlocks; ++b) {
    if (b > 0) out.push_back('\n');
    if (b == 0 || random.chance(50)) {
      fmt::format_to(std::back_inserter(out), "{}: {}\n", random.pick(kSpeakers), sentence(random));
    } else {
      line(sentence(random));
    }
    if (random.chance(40)) line(sentence(random));
  }
}

void write_headers(fmt::memory_buffer& out, const Event& event, std::string& open_group) {
  if (event.group.empty()) {
    fmt::format_to(std::back_inserter(out), "# {}\n", event.name);
  } else {
    if (event.group != open_group) fmt::format_to(std::back_inserter(out), "# {}\n", event.group);
    fmt::format_to(std::back_inserter(out), "## {}\n", event.name);
  }
  open_group = event.group;
}

struct Written {
  std::size_t files = 0, bytes = 0;
};

bool write_world(const Options& options, const World& world, const std::vector<FileSpec>& files,
                 Random& random, Written& written) {
  const std::string& out = options.out;
  auto emit = [&](const std::string& path, const fmt::memory_buffer& contents) {
    ++written.files;
    written.bytes += contents.size();
    return write_file(path, contents);
  };

  // The intended endings under "# Check", after the paths (and the save).
  std::string check;
  if (!world.endings.empty()) {
    check = "\n# Check\n";
    for (const std::string& ending : world.endings) check += fmt::format("ending {}\n", ending);
  }
  fmt::memory_buffer config;
  fmt::format_to(std::back_inserter(config),
                 "# Path\nvornet definitions\nstory story\naspects aspects.txt\n{}", check);
  if (!emit(out + "/orvel", config)) return false;
  config.clear();
  fmt::format_to(std::back_inserter(config),
                 "# Path\nvornet definitions\nstory story\naspects aspects.txt\nsave "
                 "state.bin\n{}",
                 check);
  if (!emit(out + "/orvel-save", config)) return false;

  fmt::memory_buffer aspects;
  for (const Aspect& aspect : world.aspects) {
    fmt::format_to(std::back_inserter(aspects), "{}: {}\n", aspect.name, aspect.values[0]);
  }
  if (!emit(out + "/aspects.txt", aspects)) return false;

  std::string made;
  for (const FileSpec& file : files) {
    const std::string definitions = out + "/definitions/" + file.directory;
    const std::string story = out + "/story/" + file.directory;
    if (file.directory != made) {
      if (!make_directories(definitions) || !make_directories(story)) return false;
      made = file.directory;
    }
    fmt::memory_buffer vrd, dlg;
    std::string vrd_group, dlg_group;
    for (std::size_t e = file.first; e < file.first + file.count; ++e) {
      const Event& event = world.events[e];
      write_headers(vrd, event, vrd_group);
      write_conditions(vrd, world, event);
      vrd.push_back('\n');
      write_headers(dlg, event, dlg_group);
      write_dialog(dlg, random);
      dlg.push_back('\n');
    }
    if (!emit(definitions + "/" + file.stem + ".vrd", vrd)) return false;
    if (!emit(story + "/" + file.stem + ".dlg", dlg)) return false;
  }

  return true;
}

// ----------------------------------------------------------------------------------------------
// The world read back by the project's loading library, as the player reads it: the only place
// that calls it.

struct LoadedWorld {
  simulation::Simulation simulation;
  // With the story only: the number of blocks of each event's dialog, by event index (0 for an
  // event without a dialog).
  std::vector<std::size_t> dialog_blocks;
};

// Loads the definitions (and, when `with_story`, the story) of the world written to `dir`, an
// absolute path, through its configuration file as the player does (which makes `dir` the
// working directory); the loader's message when they fail to load.
std::expected<LoadedWorld, std::string> load_world(const std::string& dir, bool with_story) {
  const auto paths = loading::open_world_config(dir + "/orvel");
  if (!paths) return std::unexpected(config::describe(paths.error()));
  loading::StopAtFirstFailure observer(stderr);
  if (!with_story) {
    auto definitions = definitions::load_definitions(paths->vornet, paths->aspects, observer);
    if (!definitions) return std::unexpected(loading::describe(std::move(definitions.error())));
    return LoadedWorld{simulation::create_simulation(std::move(definitions->system)), {}};
  }
  auto world = loading::whole(loading::load_world(*paths, observer));
  if (!world) return std::unexpected(loading::describe(world.error()));
  std::vector<std::size_t> dialog_blocks;
  for (const base::NamePath& name : world->definitions.event_names) {
    const auto dialog = world->story.take_dialog(name);
    dialog_blocks.push_back(dialog ? dialog->blocks.size() : 0);
  }
  return LoadedWorld{simulation::create_simulation(std::move(world->definitions.system)),
                     std::move(dialog_blocks)};
}

// ----------------------------------------------------------------------------------------------
// The scripted playthrough

struct PlayStats {
  std::size_t calls = 0, menus = 0, offered = 0;
  std::set<world::Index> called;
};

void print_stats(std::string_view what, const PlayStats& stats) {
  fmt::print("{}: {} choices of {} distinct events, {} menus, {:.1f} events per menu\n", what,
             stats.calls, stats.called.size(), stats.menus,
             stats.menus == 0
                 ? 0.0
                 : static_cast<double>(stats.offered) / static_cast<double>(stats.menus));
}

// Calls the event at `position` of `choices` (offered forwards) and counts it.
void call(simulation::ChoiceList choices, std::size_t position, PlayStats& stats) {
  if (choices.size() > 1) {
    ++stats.menus;
    stats.offered += choices.size();
  }
  ++stats.calls;
  stats.called.insert(choices.event_at(position));
  simulation::call_choice(std::move(choices), position);
}

// Plays `choices` forward turns, each option picked at random among all offered, and writes the
// lines that make the player do the same: the option number when more than one event is offered,
// then an empty line for the pause after each dialog block; finally "q".
bool write_script(const Options& options, simulation::Simulation& simulation, Written& written) {
  Random random(options.seed ^ 0x706c61792e747874ULL);
  PlayStats stats;
  fmt::memory_buffer script;
  for (std::size_t c = 0; c < options.choices; ++c) {
    simulation::ChoiceList choices = simulation::callable_choices(simulation);
    if (choices.empty()) {
      fmt::print(stderr, "generate_world: internal error: nothing is callable after {} choices\n",
                 c);
      return false;
    }
    std::size_t position = 0;
    if (choices.size() > 1) {
      position = random.below(choices.size());
      fmt::format_to(std::back_inserter(script), "{}\n", position + 1);
    }
    for (std::size_t b = 0; b < kBlocks; ++b) script.push_back('\n');
    call(std::move(choices), position, stats);
  }
  fmt::format_to(std::back_inserter(script), "q\n");
  ++written.files;
  written.bytes += script.size();
  if (!write_file(options.out + "/play.txt", script)) return false;
  print_stats("play.txt", stats);
  return true;
}

// Plays play.txt as the player reads it, against the world loaded anew (the definition tree as
// it is listed now, and the story), and fails unless it makes exactly the choices and then quits
// without reversing.
bool verify_script(const Options& options) {
  auto loaded = load_world(options.out, true);
  if (!loaded) {
    fmt::print(stderr, "verify: {}\n", loaded.error());
    return false;
  }
  std::FILE* input = std::fopen((options.out + "/play.txt").c_str(), "rb");
  if (input == nullptr) return false;
  std::vector<std::string> lines;
  char buffer[64];
  while (std::fgets(buffer, sizeof buffer, input) != nullptr) {
    std::string line = buffer;
    if (!line.empty() && line.back() == '\n') line.pop_back();
    lines.push_back(line);
  }
  std::fclose(input);

  std::size_t next_line = 0;
  PlayStats stats;
  auto fail = [&](std::string_view why) {
    fmt::print(stderr, "verify: {} after {} choices at input line {}\n", why, stats.calls,
               next_line);
    return false;
  };
  for (bool quit = false; !quit;) {
    simulation::ChoiceList choices = simulation::callable_choices(loaded->simulation);
    if (choices.empty()) return fail("nothing is callable, the player would reverse");
    std::size_t position = 0;
    if (choices.size() > 1) {
      if (next_line == lines.size()) return fail("input ends at a menu");
      const std::string& line = lines[next_line++];
      if (!line.empty() && line[0] == 'q') break;
      std::size_t number = 0;
      const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), number);
      if (error != std::errc() || end != line.data() + line.size() || number < 1 ||
          number > choices.size()) {
        return fail("invalid menu answer");
      }
      position = number - 1;
    }
    const std::size_t blocks = loaded->dialog_blocks[choices.event_at(position)];
    if (blocks == 0) return fail("the chosen event has no dialog");
    for (std::size_t block = 0; block < blocks && !quit;) {
      if (next_line == lines.size()) return fail("input ends at a pause");
      const std::string& line = lines[next_line++];
      if (line.empty()) {
        ++block;
      } else if (line[0] == 'q') {
        quit = true;
      } else if (line[0] == 'r' || line[0] == 's') {
        return fail("a command at a pause");
      }  // any other line: the pause options, then the same pause again
    }
    if (!quit) call(std::move(choices), position, stats);
  }
  if (stats.calls != options.choices || next_line != lines.size()) {
    return fail(fmt::format("the script made {} of {} choices", stats.calls, options.choices));
  }
  print_stats("verified", stats);
  return true;
}

// Whether `path` is missing or an empty directory.
bool is_empty_or_missing(const std::string& path) {
  std::error_code error;
  const bool empty = std::filesystem::is_empty(path, error);
  return error ? error == std::errc::no_such_file_or_directory : empty;
}

}  // namespace

int main(int argc, char** argv) {
  auto options = parse_options(argc, argv);
  if (!options) return options.error();
  // The output directory is never cleared: an old world left there would mix with the new one.
  if (!is_empty_or_missing(options->out)) {
    fmt::print(stderr, "generate_world: {} exists and is not empty\n", options->out);
    return 1;
  }
  if (!make_directories(options->out)) return 1;
  // Reading the world back makes its directory the working directory: from here on every path
  // is absolute.
  const std::string shown = options->out;
  options->out = std::filesystem::absolute(options->out).string();

  Random random(options->seed);
  World world;
  switch (options->shape) {
    case Shape::Chain:
      world = shapes::build_chain(options->events);
      break;
    case Shape::Hub:
      world = shapes::build_hub(options->events, random);
      break;
    case Shape::Mesh:
      world = shapes::build_mesh(options->events, options->aspects, options->values, random);
      break;
    case Shape::Hot:
      world = shapes::build_hot(options->events, options->aspects, options->values, random);
      break;
    case Shape::Village:
      world = shapes::build_village(options->events, random);
      break;
  }
  const std::vector<FileSpec> files = lay_out(world.events.size(), random);
  Written written;
  if (!write_world(*options, world, files, random, written)) return 1;
  // Every event must load (no aspect twice in an alternative, alternatives exclusive both ways),
  // and the events are played as the loader numbers them.
  auto loaded = load_world(options->out, false);
  if (!loaded) {
    fmt::print(stderr, "generate_world: internal error: the world written does not load: {}\n",
               loaded.error());
    return 1;
  }
  if (!write_script(*options, loaded->simulation, written)) return 1;
  fmt::print("wrote {} events, {} aspects, {} files, {} bytes to {}\n", world.events.size(),
             world.aspects.size(), written.files, written.bytes, shown);
  if (options->verify && !verify_script(*options)) return 1;
  return 0;
}
