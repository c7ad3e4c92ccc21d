// Writes a story world for the benchmarks: a configuration, an aspect file, definition files and
// story files spread over a directory tree as an author would lay them out, and a scripted
// standard input that makes a fixed number of choices. The same options always give the same
// world files and the same script.
//
//   generate_world --shape chain|hub|mesh --events N --seed S --out DIR
//                  [--aspects K] [--values M] [--choices C] [--verify]
//
// Shapes:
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
//
// The scripted input (play.txt) comes from playing the world in the generator, turn by turn as
// the player does, with the events numbered as the loader will number them: definition files in
// byte order of the entry names of each directory (read back from the tree just written), events
// in file order. Every reachable state has a callable event (the chain has one event for every step, every
// hub room the ring passage out of it, every mesh region its gate event), so playing forwards
// never reverses. Each choice picks one of the offered events at random and is written as its
// option number, only when more than one event is offered, followed by one empty line for the
// pause after each of the kBlocks blocks that every dialog has; a last line "q" quits. --verify
// replays play.txt as the player reads it against the tree as listed after writing, and fails
// unless exactly the choices are made.

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unordered_map>
#include <vector>

#include <fmt/core.h>
#include <fmt/format.h>

namespace {

constexpr std::size_t kBlocks = 2;   // dialog blocks per event
constexpr std::size_t kFanOut = 20;  // directories per directory above the leaves
constexpr std::size_t kEventsPerFile = 20;
constexpr std::size_t kFilesPerDirectory = 20;
constexpr std::size_t kEventsPerRegion = 100;  // mesh

// ----------------------------------------------------------------------------------------------
// Options

enum class Shape { Chain, Hub, Mesh };

struct Options {
  Shape shape = Shape::Chain;
  std::size_t events = 0;
  std::uint64_t seed = 0;
  std::string out;
  std::size_t aspects = 0;  // mesh: 0 means N/4 (at least 8)
  std::size_t values = 0;   // mesh: 0 means chosen from N
  std::size_t choices = 1000;
  bool verify = false;
};

constexpr std::string_view kUsage =
    "usage: generate_world --shape chain|hub|mesh --events N --seed S --out DIR\n"
    "                      [--aspects K] [--values M] [--choices C] [--verify]\n";

bool parse_count(std::string_view text, std::uint64_t& out) {
  if (text.empty() || text.size() > 19) return false;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  out = value;
  return true;
}

std::optional<Options> parse_options(int argc, char** argv, std::string& error) {
  Options options;
  bool have_shape = false, have_events = false, have_seed = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view flag = argv[i];
    if (flag == "--verify") {
      options.verify = true;
      continue;
    }
    if (i + 1 >= argc) {
      error = fmt::format("missing value after {}", flag);
      return std::nullopt;
    }
    const std::string_view value = argv[++i];
    std::uint64_t number = 0;
    const bool numeric = parse_count(value, number);
    if (flag == "--shape") {
      if (value == "chain") {
        options.shape = Shape::Chain;
      } else if (value == "hub") {
        options.shape = Shape::Hub;
      } else if (value == "mesh") {
        options.shape = Shape::Mesh;
      } else {
        error = fmt::format("unknown shape {}", value);
        return std::nullopt;
      }
      have_shape = true;
    } else if (flag == "--out") {
      options.out = value;
    } else if (flag == "--events" || flag == "--seed" || flag == "--aspects" ||
               flag == "--values" || flag == "--choices") {
      if (!numeric) {
        error = fmt::format("{} needs a decimal number, not {}", flag, value);
        return std::nullopt;
      }
      if (flag == "--events") {
        options.events = number;
        have_events = true;
      } else if (flag == "--seed") {
        options.seed = number;
        have_seed = true;
      } else if (flag == "--aspects") {
        options.aspects = number;
      } else if (flag == "--values") {
        options.values = number;
      } else {
        options.choices = number;
      }
    } else {
      error = fmt::format("unknown option {}", flag);
      return std::nullopt;
    }
  }
  if (!have_shape || !have_events || !have_seed || options.out.empty()) {
    error = "--shape, --events, --seed and --out are required";
    return std::nullopt;
  }
  if (options.events < 2 || options.events > 10'000'000) {
    error = "--events must be between 2 and 10000000";
    return std::nullopt;
  }
  if (options.shape == Shape::Mesh) {
    if (options.aspects == 0) options.aspects = std::max<std::size_t>(10, options.events / 4);
    if (options.aspects < 10) {
      error = "--aspects must be at least 10";
      return std::nullopt;
    }
    if (options.values == 0) options.values = 4;
    if (options.values < 2) {
      error = "--values must be at least 2";
      return std::nullopt;
    }
  } else if (options.aspects != 0 || options.values != 0) {
    error = "--aspects and --values apply to the mesh shape only";
    return std::nullopt;
  }
  return options;
}

// ----------------------------------------------------------------------------------------------
// Seeded choices (splitmix64: the same sequence on every platform)

class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // Uniform enough in [0, n). Requires: n > 0.
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
  std::size_t between(std::size_t low, std::size_t high) { return low + below(high - low + 1); }
  bool chance(std::size_t percent) { return below(100) < percent; }
  template <typename T>
  const T& pick(const std::vector<T>& items) {
    return items[below(items.size())];
  }

 private:
  std::uint64_t state_;
};

// ----------------------------------------------------------------------------------------------
// The world as the generator builds it: value numbers are the generator's own (value 0 is each
// aspect's default), names are written only into the files.

struct Member {
  std::uint32_t from, to;  // equal for a pure requirement
};
// The changes one aspect may take in an event: "a: x" or "(a: x>y | a: z>w)".
struct Group {
  std::uint32_t aspect;
  std::vector<Member> members;
  bool own_line;  // starts a new condition line instead of joining the previous one with "&"
};
using Block = std::vector<Group>;
struct Event {
  std::string group;  // level-1 header that holds the event, or empty for a level-1 event
  std::string name;
  std::vector<Block> blocks;  // joined by "|" (blank lines between them)
};
struct Aspect {
  std::string name;
  std::vector<std::string> values;  // values[0] is the default
};
struct World {
  std::vector<Aspect> aspects;
  std::vector<Event> events;
};

std::uint32_t add_aspect(World& world, std::string name, std::vector<std::string> values) {
  world.aspects.push_back({std::move(name), std::move(values)});
  return static_cast<std::uint32_t>(world.aspects.size() - 1);
}

Group require(std::uint32_t aspect, std::uint32_t value, bool own_line = true) {
  return {aspect, {{value, value}}, own_line};
}
Group change(std::uint32_t aspect, std::uint32_t from, std::uint32_t to, bool own_line = true) {
  return {aspect, {{from, to}}, own_line};
}

const std::vector<std::string> kNouns = {
    "bridge", "torch",   "gate",  "well",   "lantern", "mill",   "tower",  "barge",  "chapel",
    "forge",  "orchard", "vault", "harbor", "beacon",  "garden", "cellar", "market", "archive"};
const std::vector<std::string> kVerbs = {"open", "mend",  "light", "search", "climb", "cross",
                                         "ring", "guard", "trade", "study",  "clear", "watch"};
const std::vector<std::string> kAdjectives = {"old",  "quiet", "broken", "narrow", "bright",
                                              "damp", "empty", "hidden", "silver", "crooked"};
const std::vector<std::string> kPhrases = {
    "waits in the dark",      "creaks in the wind",      "has seen better days",
    "smells of rain",         "is warmer than it looks", "hides more than it shows",
    "hums with a low sound",  "is covered in dust",      "catches the last light",
    "leans against the wall", "was not here yesterday",  "carries a faint mark"};
const std::vector<std::string> kSpeakers = {"Narrator", "Mira",    "Old Tom", "The guard",
                                            "Ines",     "Kasimir", "A voice"};

// ---- chain

World build_chain(std::size_t events) {
  World world;
  std::vector<std::string> steps;
  steps.reserve(events);
  for (std::size_t i = 0; i < events; ++i) steps.push_back(fmt::format("s{}", i));
  const std::uint32_t step = add_aspect(world, "step", std::move(steps));
  world.events.reserve(events);
  for (std::size_t i = 0; i < events; ++i) {
    const auto from = static_cast<std::uint32_t>(i);
    const auto to = static_cast<std::uint32_t>((i + 1) % events);
    world.events.push_back({"", fmt::format("step {}", i), {{change(step, from, to)}}});
  }
  return world;
}

// ---- hub

World build_hub(std::size_t events, Random& random) {
  World world;
  const std::size_t rooms = std::max<std::size_t>(2, events / 12);
  std::vector<std::string> room_names;
  for (std::size_t r = 0; r < rooms; ++r) room_names.push_back(fmt::format("room {}", r));
  const std::uint32_t location = add_aspect(world, "location", room_names);

  // Every room has its own events; they are written room by room.
  std::vector<std::vector<Event>> per_room(rooms);
  std::vector<std::set<std::string>> names(rooms);
  auto add = [&](std::size_t room, std::string name, Block block) {
    std::string unique = name;
    for (int n = 2; !names[room].insert(unique).second; ++n) unique = fmt::format("{} {}", name, n);
    per_room[room].push_back({room_names[room], std::move(unique), {std::move(block)}});
  };
  auto move = [&](std::size_t from, std::size_t to) {
    add(from, fmt::format("go to room {}", to),
        {change(location, static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(to))});
  };

  // The ring keeps a way out of every room, so some event is callable in every state.
  for (std::size_t r = 0; r < rooms; ++r) move(r, (r + 1) % rooms);
  std::size_t left = events - rooms;
  const std::size_t passages = std::min(left, rooms / 2);
  for (std::size_t i = 0; i < passages; ++i) {
    const std::size_t from = random.below(rooms);
    std::size_t to = random.below(rooms - 1);
    if (to >= from) ++to;
    move(from, to);
  }
  left -= passages;

  // Items: each may lie in two or three rooms (its default is the first) or be carried; it is
  // taken and dropped only in those rooms.
  for (std::size_t item = 0; left >= 4; ++item) {
    const std::size_t places = left >= 6 && rooms >= 3 && random.chance(50) ? 3 : 2;
    std::vector<std::size_t> where;
    while (where.size() < places) {
      const std::size_t room = random.below(rooms);
      if (std::find(where.begin(), where.end(), room) == where.end()) where.push_back(room);
    }
    std::vector<std::string> values;
    for (std::size_t room : where) values.push_back(room_names[room]);
    values.push_back("carried");
    const std::string item_name = fmt::format("{} {}", random.pick(kNouns), item);
    const std::uint32_t aspect = add_aspect(world, item_name, values);
    const auto carried = static_cast<std::uint32_t>(places);
    for (std::size_t p = 0; p < places; ++p) {
      const auto here = static_cast<std::uint32_t>(where[p]);
      const auto lying = static_cast<std::uint32_t>(p);
      const bool one_line = random.chance(50);
      add(where[p], fmt::format("take {}", item_name),
          {require(location, here), change(aspect, lying, carried, !one_line)});
      add(where[p], fmt::format("drop {}", item_name),
          {require(location, here), change(aspect, carried, lying, !one_line)});
    }
    left -= 2 * places;
  }
  // What is left (at most three events) becomes more passages.
  for (; left > 0; --left) {
    const std::size_t from = random.below(rooms);
    move(from, (from + 1 + random.below(rooms - 1)) % rooms);
  }

  for (auto& room_events : per_room) {
    for (Event& event : room_events) world.events.push_back(std::move(event));
  }
  return world;
}

// ---- mesh

// The number of regions: about kEventsPerRegion events each, and at least four aspects of their
// own.
std::size_t mesh_regions(std::size_t events, std::size_t aspect_count) {
  return std::clamp<std::size_t>(events / kEventsPerRegion, 2, aspect_count / 5);
}

World build_mesh(std::size_t events, std::size_t aspect_count, std::size_t value_count,
                 Random& random) {
  World world;
  const std::size_t regions = mesh_regions(events, aspect_count);
  // Exactly one gate is open at any time: region 0's at first, and each gate event closes its own
  // region's gate and opens the next one's.
  std::vector<std::uint32_t> gate(regions), open(regions), closed(regions);
  for (std::size_t r = 0; r < regions; ++r) {
    const bool first = r == 0;
    gate[r] = add_aspect(world, fmt::format("region {}", r),
                         first ? std::vector<std::string>{"open", "closed"}
                               : std::vector<std::string>{"closed", "open"});
    open[r] = first ? 0 : 1;
    closed[r] = first ? 1 : 0;
  }
  std::vector<std::string> values;
  for (std::size_t v = 0; v < value_count; ++v) values.push_back(fmt::format("v{}", v));
  std::vector<std::vector<std::uint32_t>> local(regions);
  for (std::size_t a = regions; a < aspect_count; ++a) {
    local[a % regions].push_back(
        add_aspect(world, fmt::format("{} {}", kNouns[a % kNouns.size()], a), values));
  }
  const auto m = static_cast<std::uint32_t>(value_count);
  auto step = [&](std::uint32_t from) { return Member{from, (from + 1) % m}; };
  // Members on one aspect with distinct from values (and so, stepping by one, distinct to values
  // too): the alternatives they give are exclusive both ways.
  auto members = [&](bool changed, std::size_t count) {
    std::vector<Member> out;
    while (out.size() < count) {
      const auto from = static_cast<std::uint32_t>(random.below(m));
      if (std::any_of(out.begin(), out.end(), [&](const Member& x) { return x.from == from; })) {
        continue;
      }
      out.push_back(changed ? step(from) : Member{from, from});
    }
    return out;
  };

  std::string thread;
  std::size_t thread_left = 0, thread_count = 0;
  for (std::size_t r = 0; r < regions; ++r) {
    const std::size_t size = events / regions + (r < events % regions ? 1 : 0);
    const std::size_t gate_at = random.below(size);
    const std::vector<std::uint32_t>& own = local[r];
    for (std::size_t i = 0; i < size; ++i) {
      if (thread_left == 0) {
        thread_left = random.between(3, 8);
        thread = random.chance(50) ? fmt::format("thread {}", ++thread_count) : "";
      }
      --thread_left;

      if (i == gate_at) {
        const std::size_t next = (r + 1) % regions;
        world.events.push_back({thread,
                                fmt::format("open region {}", next),
                                {{change(gate[r], open[r], closed[r]),
                                  change(gate[next], closed[next], open[next], false)}}});
        continue;
      }

      // The region's gate, one or two aspects changed and up to two more required; one in five
      // of the required aspects belongs to another region.
      const std::size_t changed = random.chance(30) ? 2 : 1;
      const std::size_t mentioned = random.between(changed + 1, 4);
      std::vector<std::uint32_t> chosen;
      while (chosen.size() + 1 < mentioned) {
        const bool elsewhere = chosen.size() >= changed && random.chance(20);
        const std::uint32_t a =
            elsewhere ? random.pick(local[random.below(regions)]) : random.pick(own);
        if (std::find(chosen.begin(), chosen.end(), a) == chosen.end()) chosen.push_back(a);
      }
      auto group_for = [&](std::size_t k, std::size_t count) {
        return Group{chosen[k], members(k < changed, count), random.chance(50)};
      };

      Event event{thread,
                  fmt::format("{} the {} {} {}", random.pick(kVerbs), random.pick(kAdjectives),
                              random.pick(kNouns), world.events.size()),
                  {}};
      if (random.chance(20)) {
        // Two blocks, told apart by the first changed aspect's step.
        for (const Member& key : members(true, 2)) {
          Block block{require(gate[r], open[r]), {chosen[0], {key}, random.chance(50)}};
          for (std::size_t k = 1; k < chosen.size(); ++k) block.push_back(group_for(k, 1));
          event.blocks.push_back(std::move(block));
        }
      } else {
        Block block{require(gate[r], open[r])};
        for (std::size_t k = 0; k < chosen.size(); ++k) {
          block.push_back(group_for(k, random.chance(35) ? 2 : 1));
        }
        event.blocks.push_back(std::move(block));
      }
      world.events.push_back(std::move(event));
    }
  }
  return world;
}

// ----------------------------------------------------------------------------------------------
// Checks on the built world

struct Change {
  std::uint32_t aspect, from, to;
};
using Alternative = std::vector<Change>;

std::vector<Alternative> expand(const Event& event) {
  std::vector<Alternative> all;
  for (const Block& block : event.blocks) {
    std::vector<Alternative> partial(1);
    for (const Group& group : block) {
      std::vector<Alternative> next;
      for (const Alternative& prefix : partial) {
        for (const Member& member : group.members) {
          Alternative alternative = prefix;
          alternative.push_back({group.aspect, member.from, member.to});
          next.push_back(std::move(alternative));
        }
      }
      partial = std::move(next);
    }
    all.insert(all.end(), partial.begin(), partial.end());
  }
  return all;
}

bool exclusive(const Alternative& a, const Alternative& b, bool forwards) {
  for (const Change& x : a) {
    for (const Change& y : b) {
      if (x.aspect == y.aspect && (forwards ? x.from != y.from : x.to != y.to)) return true;
    }
  }
  return false;
}

// Every event must load: no aspect twice in an alternative, alternatives exclusive both ways.
void check_world(const World& world) {
  for (const Event& event : world.events) {
    const auto alternatives = expand(event);
    for (std::size_t i = 0; i < alternatives.size(); ++i) {
      std::set<std::uint32_t> seen;
      for (const Change& c : alternatives[i]) {
        if (!seen.insert(c.aspect).second) {
          fmt::print(stderr, "internal error: event {} names an aspect twice\n", event.name);
          std::abort();
        }
      }
      for (std::size_t j = 0; j < i; ++j) {
        if (!exclusive(alternatives[i], alternatives[j], true) ||
            !exclusive(alternatives[i], alternatives[j], false)) {
          fmt::print(stderr, "internal error: event {} has conflicting alternatives\n", event.name);
          std::abort();
        }
      }
    }
  }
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
  for (std::size_t slash = 1; slash <= path.size(); ++slash) {
    if (slash != path.size() && path[slash] != '/') continue;
    const std::string prefix = path.substr(0, slash);
    if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) {
      fmt::print(stderr, "generate_world: cannot create {}: {}\n", prefix, std::strerror(errno));
      return false;
    }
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

  fmt::memory_buffer config;
  fmt::format_to(std::back_inserter(config),
                 "# Path\nvornet definitions\nstory story\naspects aspects.txt\n");
  if (!emit(out + "/orvel", config)) return false;
  fmt::format_to(std::back_inserter(config), "save state.bin\n");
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
// The player's forward turns, simulated on the world with the events numbered as the loader
// numbers them: definition files in byte order of the entry names, events in file order.

bool list_in_order(const std::string& directory, const std::string& relative,
                   const std::map<std::string, std::size_t>& file_index,
                   std::vector<std::size_t>& order) {
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) return false;
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      names.emplace_back(entry->d_name);
    }
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());  // byte order, as the loader walks
  for (const std::string& name : names) {
    const std::string path = directory + "/" + name;
    const std::string rel = relative.empty() ? name : relative + "/" + name;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return false;
    if (S_ISDIR(st.st_mode)) {
      if (!list_in_order(path, rel, file_index, order)) return false;
    } else if (auto found = file_index.find(rel); found != file_index.end()) {
      order.push_back(found->second);
    }
  }
  return true;
}

class Playthrough {
 public:
  // False when the definition tree cannot be listed as it was written.
  bool start(const std::string& out, const World& world, const std::vector<FileSpec>& files) {
    std::map<std::string, std::size_t> file_index;
    for (std::size_t f = 0; f < files.size(); ++f) {
      file_index[files[f].directory + "/" + files[f].stem + ".vrd"] = f;
    }
    std::vector<std::size_t> file_order;
    if (!list_in_order(out + "/definitions", "", file_index, file_order) ||
        file_order.size() != files.size()) {
      return false;
    }
    for (std::size_t f : file_order) {
      for (std::size_t e = files[f].first; e < files[f].first + files[f].count; ++e) {
        alternatives_.push_back(expand(world.events[e]));
      }
    }
    const std::size_t events = alternatives_.size();
    for (std::size_t i = 0; i < events; ++i) {
      std::set<std::uint64_t> keys;
      for (const Alternative& alternative : alternatives_[i]) {
        for (const Change& c : alternative) keys.insert(key(c.aspect, c.from));
      }
      for (std::uint64_t k : keys) requiring_[k].push_back(i);
    }
    values_.assign(world.aspects.size(), 0);
    is_callable_.assign(events, 0);
    seen_.assign(events, 0);
    for (std::size_t i = 0; i < events; ++i) {
      is_callable_[i] = matching(i) != nullptr;
      if (is_callable_[i]) callable_.insert(i);
    }
    return true;
  }

  // The callable events in ascending index: the order of the options.
  const std::set<std::size_t>& callable() const { return callable_; }

  // Requires: `event` is callable.
  void call(std::size_t event) {
    const Alternative* alternative = matching(event);
    ++calls_;
    called_.insert(event);
    std::vector<std::size_t> touched;
    for (const Change& c : *alternative) {
      if (c.from == c.to) continue;
      values_[c.aspect] = c.to;
      // Only an event that requires the old or the new value can change its status.
      for (std::uint64_t k : {key(c.aspect, c.from), key(c.aspect, c.to)}) {
        auto found = requiring_.find(k);
        if (found == requiring_.end()) continue;
        for (std::size_t other : found->second) {
          if (seen_[other] != calls_) {
            seen_[other] = calls_;
            touched.push_back(other);
          }
        }
      }
    }
    for (std::size_t other : touched) {
      const bool now = matching(other) != nullptr;
      if (now == static_cast<bool>(is_callable_[other])) continue;
      is_callable_[other] = now;
      if (now) {
        callable_.insert(other);
      } else {
        callable_.erase(other);
      }
    }
  }

  std::size_t calls() const { return calls_; }
  std::size_t distinct_called() const { return called_.size(); }

 private:
  static std::uint64_t key(std::uint32_t aspect, std::uint32_t value) {
    return static_cast<std::uint64_t>(aspect) << 32 | value;
  }

  const Alternative* matching(std::size_t event) const {
    for (const Alternative& alternative : alternatives_[event]) {
      if (std::all_of(alternative.begin(), alternative.end(),
                      [&](const Change& c) { return values_[c.aspect] == c.from; })) {
        return &alternative;
      }
    }
    return nullptr;
  }

  std::vector<std::vector<Alternative>> alternatives_;  // by event index
  // Events by an (aspect, value) that one of their alternatives requires before a call.
  std::unordered_map<std::uint64_t, std::vector<std::size_t>> requiring_;
  std::vector<std::uint32_t> values_;
  std::set<std::size_t> callable_;
  std::vector<char> is_callable_;
  std::vector<std::size_t> seen_;  // the call that last re-examined the event
  std::size_t calls_ = 0;
  std::set<std::size_t> called_;
};

struct PlayStats {
  std::size_t menus = 0, offered = 0;
};

void print_stats(std::string_view what, const Playthrough& play, const PlayStats& stats) {
  fmt::print("{}: {} choices of {} distinct events, {} menus, {:.1f} events per menu\n", what,
             play.calls(), play.distinct_called(), stats.menus,
             stats.menus == 0
                 ? 0.0
                 : static_cast<double>(stats.offered) / static_cast<double>(stats.menus));
}

// Plays `choices` forward turns, each option picked at random among all offered, and writes the
// lines that make the player do the same: the option number when more than one event is offered,
// then an empty line for the pause after each dialog block; finally "q".
bool write_script(const Options& options, const World& world, const std::vector<FileSpec>& files,
                  Written& written) {
  Playthrough play;
  if (!play.start(options.out, world, files)) {
    fmt::print(stderr, "generate_world: cannot list the definition files just written\n");
    return false;
  }
  Random random(options.seed ^ 0x706c61792e747874ULL);
  PlayStats stats;
  fmt::memory_buffer script;
  for (std::size_t c = 0; c < options.choices; ++c) {
    const auto& callable = play.callable();
    if (callable.empty()) {
      fmt::print(stderr, "internal error: nothing is callable after {} choices\n", c);
      std::abort();
    }
    auto chosen = callable.begin();
    if (callable.size() > 1) {
      const std::size_t option = random.below(callable.size());
      std::advance(chosen, static_cast<std::ptrdiff_t>(option));
      fmt::format_to(std::back_inserter(script), "{}\n", option + 1);
      ++stats.menus;
      stats.offered += callable.size();
    }
    for (std::size_t b = 0; b < kBlocks; ++b) script.push_back('\n');
    play.call(*chosen);
  }
  fmt::format_to(std::back_inserter(script), "q\n");
  ++written.files;
  written.bytes += script.size();
  if (!write_file(options.out + "/play.txt", script)) return false;
  print_stats("play.txt", play, stats);
  return true;
}

// Plays play.txt as the player reads it, against the definition tree as it is listed now, and
// fails unless it makes exactly the choices and then quits without reversing.
bool verify_script(const Options& options, const World& world, const std::vector<FileSpec>& files) {
  Playthrough play;
  if (!play.start(options.out, world, files)) {
    fmt::print(stderr, "verify: cannot list the definition files\n");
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
    fmt::print(stderr, "verify: {} after {} choices at input line {}\n", why, play.calls(),
               next_line);
    return false;
  };
  for (bool quit = false; !quit;) {
    const auto& callable = play.callable();
    if (callable.empty()) return fail("nothing is callable, the player would reverse");
    auto chosen = callable.begin();
    if (callable.size() > 1) {
      if (next_line == lines.size()) return fail("input ends at a menu");
      const std::string& line = lines[next_line++];
      if (!line.empty() && line[0] == 'q') break;
      std::uint64_t number = 0;
      if (!parse_count(line, number) || number < 1 || number > callable.size()) {
        return fail("invalid menu answer");
      }
      std::advance(chosen, static_cast<std::ptrdiff_t>(number - 1));
      ++stats.menus;
      stats.offered += callable.size();
    }
    for (std::size_t block = 0; block < kBlocks && !quit;) {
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
    if (!quit) play.call(*chosen);
  }
  if (play.calls() != options.choices || next_line != lines.size()) {
    return fail(fmt::format("the script made {} of {} choices", play.calls(), options.choices));
  }
  print_stats("verified", play, stats);
  return true;
}

bool is_empty_or_missing(const std::string& path) {
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return errno == ENOENT;
  bool empty = true;
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      empty = false;
      break;
    }
  }
  ::closedir(dir);
  return empty;
}

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  const auto options = parse_options(argc, argv, error);
  if (!options) {
    fmt::print(stderr, "generate_world: {}\n{}", error, kUsage);
    return 2;
  }
  // The output directory is never cleared: an old world left there would mix with the new one.
  if (!is_empty_or_missing(options->out)) {
    fmt::print(stderr, "generate_world: {} exists and is not empty\n", options->out);
    return 1;
  }
  if (!make_directories(options->out)) return 1;

  Random random(options->seed);
  World world;
  switch (options->shape) {
    case Shape::Chain:
      world = build_chain(options->events);
      break;
    case Shape::Hub:
      world = build_hub(options->events, random);
      break;
    case Shape::Mesh:
      world = build_mesh(options->events, options->aspects, options->values, random);
      break;
  }
  check_world(world);
  const std::vector<FileSpec> files = lay_out(world.events.size(), random);
  Written written;
  if (!write_world(*options, world, files, random, written)) return 1;
  if (!write_script(*options, world, files, written)) return 1;
  fmt::print("wrote {} events, {} aspects, {} files, {} bytes to {}\n", world.events.size(),
             world.aspects.size(), written.files, written.bytes, options->out);
  if (options->verify && !verify_script(*options, world, files)) return 1;
  return 0;
}
