#include "loading/saved_state.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include "loading/save_file.h"
#include "testing/testing.h"

namespace loading {
namespace {

struct AspectSpec {
  // Must have at least one value: names_of takes values.at(0), which throws on an empty list.
  std::string name;
  std::vector<std::string> values;  // value 0, the default, first
};

// The names of a world with these aspects and values.
StateNames names_of(const std::vector<AspectSpec>& aspects) {
  world::EventSystem system;
  definitions::AspectTable table;
  for (const AspectSpec& aspect : aspects) {
    const world::Index index =
        table.declare_aspect(system, aspect.name, aspect.values.at(0)).value();
    for (std::size_t v = 1; v < aspect.values.size(); ++v) {
      // The lookup also enters the value into the table, so the loop order fixes the indices. The
      // check stops a case from resting on a numbering other than the one it spells out.
      EXPECT_EQ(v, table.value_index(index, aspect.values[v]).value());
    }
  }
  // StateNames copies each name into its own string, so the result stays usable after the table
  // and the event system are destroyed here.
  return StateNames(table);
}

std::string save_bytes(std::span<const std::uint64_t> values, const StateNames& names) {
  std::string out;
  encode_saved_state(values, names, out);
  return out;
}

// Spells out the length and count fields without the encoder under test, so a byte order mistake
// there cannot cancel itself out. For example, 0x01020304 becomes the bytes 04 03 02 01.
std::string le32(std::uint32_t value) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  return out;
}

// A restore in list notation, with "K of A" when it was matched by name, or the error's text.
std::string restore_outcome(const std::string& path, const StateNames& names) {
  auto restored = read_saved_state(path, names);
  if (!restored) return describe(restored.error());
  std::string out = "[";
  for (std::size_t i = 0; i < restored->values.size(); ++i) {
    out += (i ? ", " : "") + std::to_string(restored->values[i]);
  }
  out += "]";
  // Absent when the saved names and their order are exactly the world's, and also when the values
  // were taken by index. A bare list therefore does not tell these two apart; the expected values
  // have to.
  if (restored->kept_by_name) {
    out += " " + std::to_string(*restored->kept_by_name) + " of " +
           std::to_string(names.aspect_count());
  }
  return out;
}

// Reads `bytes` as a saved state file: the values in list notation, or "error: " and the text.
std::string read_outcome(const testing_support::TempDir& dir, std::string_view bytes) {
  const std::string path = dir.write("state", bytes);
  base::File file = base::File::open_for_reading(path).value();
  // This reader stops after the counted values and never looks for a trailer.
  auto values = read_saved_values(file.fd());
  if (!values) return "error: " + base::describe(values.error());
  std::string out = "[";
  for (std::size_t i = 0; i < values->size(); ++i) {
    out += (i ? ", " : "") + std::to_string((*values)[i]);
  }
  return out + "]";
}

TEST(SavedState, ThreeValuesAreStoredAsTwentyEightLittleEndianBytes) {
  const std::vector<std::uint64_t> values = {0, 2, 1};
  const std::string bytes = encode_saved_values(values);
  // The explicit length is needed because the literal holds NUL bytes; without it the string would
  // end after the first byte. 28 is 4 for the count plus 3 times 8 for the values.
  EXPECT_EQ(std::string("\x03\0\0\0"
                        "\0\0\0\0\0\0\0\0"
                        "\x02\0\0\0\0\0\0\0"
                        "\x01\0\0\0\0\0\0\0",
                        28),
            bytes);
  EXPECT_EQ(std::string("\0\0\0\0", 4), encode_saved_values({}));
  // Eight different bytes, so that any swap within a value shows.
  EXPECT_EQ(std::string("\x01\0\0\0\x08\x07\x06\x05\x04\x03\x02\x01", 12),
            encode_saved_values(std::vector<std::uint64_t>{0x0102030405060708ULL}));
}

TEST(SavedState, IsRefusedForAWorldOfAnotherSize) {
  testing_support::TempDir dir;
  // Encoded without a trailer, so read_saved_state has no names to match and must compare the
  // count of 2 with the world's aspects.
  const std::string path =
      dir.write("state", encode_saved_values(std::vector<std::uint64_t>{0, 2}));
  const StateNames one = names_of({{"a", {"x"}}});
  const StateNames two = names_of({{"a", {"x"}}, {"b", {"x", "y", "z"}}});
  const StateNames three = names_of({{"a", {"x"}}, {"b", {"x"}}, {"c", {"x"}}});
  const struct {
    std::string path;
    // A reference into the worlds declared above, which outlive the table.
    const StateNames& names;
    std::string outcome;
  } cases[] = {
      {path, two, "2 values"},
      {path, three, "Error loading state data: expected 3 values, found 2"},
      {path, one, "Error loading state data: expected 1 values, found 2"},
      {dir.write("short", std::string("\x01\0\0\0", 4)), one,
       "Error loading state data: failed to fill whole buffer"},
      {dir.at("missing"), two, "not opened: Error loading state data: No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto values = read_saved_state(c.path, c.names);
    std::string outcome =
        values ? std::to_string(values->values.size()) + " values" : describe(values.error());
    // A file that cannot be opened and one that cannot be read share the same message prefix, so
    // the kind is added to the text to tell them apart.
    if (!values && values.error().kind == SavedStateErrorKind::OpenFailed) {
      outcome = "not opened: " + outcome;
    }
    EXPECT_EQ(c.outcome, outcome);
  }
}

TEST(SavedState, ReadOutcomes) {
  testing_support::TempDir dir;
  // 28 bytes long. Cut to 27, it has 23 bytes after the count where three values need 24, so the
  // size check already refuses it.
  const std::string example = encode_saved_values(std::vector<std::uint64_t>{0, 2, 1});
  const struct {
    std::string bytes;
    std::string_view outcome;
  } cases[] = {
      {example, "[0, 2, 1]"},
      {example + "trailing bytes", "[0, 2, 1]"},
      {"", "error: failed to fill whole buffer"},
      {std::string("\x03\0\0", 3), "error: failed to fill whole buffer"},
      {example.substr(0, 27), "error: failed to fill whole buffer"},
      {std::string("\0\0\0\0", 4), "[]"},
      // A count of four billion with nothing behind it fails without reserving room for it.
      {std::string("\xFF\xFF\xFF\xFF\x01\0\0\0\0\0\0\0", 12), "error: failed to fill whole buffer"},
  };
  for (const auto& c : cases) {
    // The cases hold NUL and other unprintable bytes, which PrintToString escapes.
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(c.outcome, read_outcome(dir, c.bytes));
  }
}

TEST(SavedState, ACountTheFileCannotHoldIsRefusedBeforeAnyValueIsRead) {
  testing_support::TempDir dir;
  // A sparse file of 1 GiB whose count asks for 2 GiB of values.
  const std::string path = dir.write("state", std::string("\0\0\0\x10", 4));
  // Extends the four bytes with zeros up to 2^30. The count is 0x10000000, or 268435456 values of
  // 8 bytes, which is 2^31 bytes and more than the file has left.
  ASSERT_EQ(0, ::truncate(path.c_str(), off_t{1} << 30));
  base::File file = base::File::open_for_reading(path).value();
  auto values = read_saved_values(file.fd());
  ASSERT_FALSE(values);
  EXPECT_EQ("failed to fill whole buffer", base::describe(values.error()));
  // Only the count was consumed. It is read past the Reader's 64 KiB buffer; a buffered read would
  // have moved the offset much further.
  EXPECT_EQ(4, ::lseek(file.fd(), 0, SEEK_CUR));
}

// A pipe cannot seek, so bytes_left gives no answer and the size check is skipped; the count alone
// decides how much is taken.
TEST(SavedState, ReadsFromAPipeByItsCount) {
  int ends[2];
  ASSERT_EQ(0, ::pipe(ends));
  base::File reading(ends[0]);
  const std::string bytes = encode_saved_values(std::vector<std::uint64_t>{4, 5}) + "more";
  // Written in full before anything reads, which works in a single thread because these 24 bytes
  // fit into the pipe's own buffer.
  ASSERT_EQ(static_cast<ssize_t>(bytes.size()), ::write(ends[1], bytes.data(), bytes.size()));
  ::close(ends[1]);
  EXPECT_EQ((std::vector<std::uint64_t>{4, 5}), read_saved_values(reading.fd()).value());
}

TEST(SaveValues, APathHoldingNulIsRefused) {
  testing_support::TempDir dir;
  // A C string call would stop at the NUL and write to "state" instead, so the path has to be
  // refused before it gets that far.
  const auto saved = save_values(dir.at("state") + std::string("\0x", 2),
                                 encode_saved_values(std::vector<std::uint64_t>{1}));
  ASSERT_FALSE(saved);
  EXPECT_EQ(EINVAL, saved.error());
  // Neither the target nor any temporary file may be left in the directory.
  EXPECT_EQ(0u, std::distance(std::filesystem::directory_iterator(dir.path()),
                              std::filesystem::directory_iterator()));
}

TEST(SavedState, ReadingADirectoryGivesTheSystemError) {
  testing_support::TempDir dir;
  // Opening a directory for reading succeeds; the error only comes from the first read, the one
  // for the count.
  base::File file = base::File::open_for_reading(dir.path()).value();
  auto values = read_saved_values(file.fd());
  ASSERT_FALSE(values);
  EXPECT_EQ("Is a directory", base::describe(values.error()));
}

TEST(SavedState, TheTrailerNamesEveryAspectAndItsValue) {
  const StateNames names = names_of({{"door", {"closed", "open"}}, {"lamp", {"", "on"}}});
  const std::vector<std::uint64_t> values = {1, 0};
  // The empty value name of lamp still has its length field, here zero, followed by no bytes. The
  // last four bytes are the CRC of the 36 before them, giving a trailer of 40 bytes.
  const std::string trailer = "orvelnam" + le32(2) + le32(4) + "door" + le32(4) + "open" + le32(4) +
                              "lamp" + le32(0) + std::string("\xda\x56\xe4\xf0", 4);
  EXPECT_EQ(encode_saved_values(values) + trailer, save_bytes(values, names));

  // A world without aspects has a trailer too; its CRC is that of the magic and the count.
  EXPECT_EQ(le32(0) + "orvelnam" + le32(0) + std::string("\x5f\x02\x39\x94", 4),
            save_bytes({}, StateNames()));

  // A buffer that held a longer save is cut to the new one.
  std::string reused(1000, 'x');
  // encode makes room for 20 bytes of values and a longest trailer of 48, since "closed" is longer
  // than "open", and then cuts the string to the 60 bytes really written.
  encode_saved_state(values, names, reused);
  EXPECT_EQ(save_bytes(values, names), reused);
}

TEST(SavedState, AValuePastItsAspectsValuesIsSavedWithoutTrailer) {
  const StateNames names = names_of({{"door", {"closed", "open"}}, {"lamp", {"", "on"}}});
  // The second case fails only at lamp, after the records of door were already copied behind the
  // values; encode must drop them by returning the length of the head.
  for (const std::vector<std::uint64_t>& values :
       {std::vector<std::uint64_t>{2, 0}, std::vector<std::uint64_t>{0, 7}}) {
    EXPECT_EQ(encode_saved_values(values), save_bytes(values, names));
  }
}

TEST(SavedState, AValidTrailerIsMatchedToTheWorldByName) {
  testing_support::TempDir dir;
  const StateNames saved_world =
      names_of({{"place", {"hall", "attic", "barn"}}, {"lamp", {"off", "on"}}});
  // The player stood in the barn with the lamp on.
  const std::string path =
      dir.write("state", save_bytes(std::vector<std::uint64_t>{2, 1}, saved_world));
  // "K of A" appears as soon as the names differ in any position, even if nothing was lost: with
  // the aspects swapped both values are kept, yet the outcome is "2 of 2". An aspect or value
  // whose name is not found falls back to value 0 and is not counted.
  const struct {
    std::string_view change;
    StateNames world;
    std::string outcome;
  } cases[] = {
      {"unchanged", names_of({{"place", {"hall", "attic", "barn"}}, {"lamp", {"off", "on"}}}),
       "[2, 1]"},
      // The same names at other indices: nothing to tell.
      {"values met in another order",
       names_of({{"place", {"hall", "barn", "attic"}}, {"lamp", {"off", "on"}}}), "[1, 1]"},
      {"aspects reordered",
       names_of({{"lamp", {"off", "on"}}, {"place", {"hall", "attic", "barn"}}}), "[1, 2] 2 of 2"},
      {"an aspect added early",
       names_of(
           {{"door", {"shut"}}, {"place", {"hall", "attic", "barn"}}, {"lamp", {"off", "on"}}}),
       "[0, 2, 1] 2 of 3"},
      {"an aspect removed", names_of({{"lamp", {"off", "on"}}}), "[1] 1 of 1"},
      {"a value renamed",
       names_of({{"place", {"hall", "attic", "stable"}}, {"lamp", {"off", "on"}}}),
       "[0, 1] 1 of 2"},
      {"an aspect renamed",
       names_of({{"room", {"hall", "attic", "barn"}}, {"lamp", {"off", "on"}}}), "[0, 1] 1 of 2"},
      // The saved values' names are now the defaults: kept, and the names are the world's.
      {"values renumbered to the same names",
       names_of({{"place", {"barn", "hall", "attic"}}, {"lamp", {"on", "off"}}}), "[0, 0]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    EXPECT_EQ(c.outcome, restore_outcome(path, c.world));
  }
}

// The CRC-32 of `crc` followed by `count` zero bytes, from CRCs of runs of zeros that double
// in length.
std::uint32_t crc_with_zeros(std::uint32_t crc, std::uint64_t count) {
  const unsigned char zero = 0;
  std::uint32_t run = static_cast<std::uint32_t>(::crc32_z(0, &zero, 1));  // of 2^bit zeros
  for (std::uint64_t bit = 0; count >> bit != 0; ++bit) {
    const auto length = static_cast<z_off_t>(std::uint64_t{1} << bit);
    if ((count >> bit) & 1) crc = static_cast<std::uint32_t>(::crc32_combine(crc, run, length));
    run = static_cast<std::uint32_t>(::crc32_combine(run, run, length));
  }
  return crc;
}

std::uint32_t crc_of(std::string_view bytes, std::uint32_t crc = 0) {
  return static_cast<std::uint32_t>(
      ::crc32_z(crc, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
}

// The record of a name in a trailer: its 32-bit length and its bytes.
std::string record(std::string_view name) { return le32(name.size()) + std::string(name); }

TEST(SavedState, ANameTwiceInAHandMadeTrailerGivesTheFirstOne) {
  testing_support::TempDir dir;
  const std::string trailer =
      "orvelnam" + le32(2) + record("a") + record("y") + record("a") + record("z");
  const std::string path =
      dir.write("state", encode_saved_values(std::vector<std::uint64_t>{0, 0}) + trailer +
                             le32(crc_of(trailer)));
  EXPECT_EQ("[1] 1 of 1", restore_outcome(path, names_of({{"a", {"x", "y", "z"}}})));
}

// A sparse save: the count, holes for its values, and a trailer of the magic, the count, `before`,
// a hole of `zeros` bytes, `after` and the CRC; or no trailer at all.
struct SparseSave {
  std::uint64_t count;
  std::optional<std::string> before = std::nullopt;
  std::uint64_t zeros = 0;
  std::string after = {};

  // Writes the file as `name` in `dir`; holes are left where nothing is written.
  std::string write(const testing_support::TempDir& dir, std::string_view name) const {
    const std::string path = dir.at(name);
    base::File file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    EXPECT_TRUE(file.is_open());
    const auto put = [&](std::uint64_t at, const std::string& bytes) {
      EXPECT_EQ(static_cast<ssize_t>(bytes.size()),
                ::pwrite(file.fd(), bytes.data(), bytes.size(), static_cast<off_t>(at)));
    };
    const std::uint64_t trailer_at = 4 + 8 * count;
    put(0, le32(static_cast<std::uint32_t>(count)));
    if (!before) {
      EXPECT_EQ(0, ::ftruncate(file.fd(), static_cast<off_t>(trailer_at)));
      return path;
    }
    const std::string head = "orvelnam" + le32(static_cast<std::uint32_t>(count)) + *before;
    put(trailer_at, head);
    const std::uint32_t crc = crc_of(after, crc_with_zeros(crc_of(head), zeros));
    put(trailer_at + head.size() + zeros, after + le32(crc));
    return path;
  }
};

TEST(SavedState, ASparseSaveOfAnyCountCostsMemoryForTheWorldOnly) {
  testing_support::TempDir dir;
  const StateNames names = names_of({{"door", {"closed", "open"}}, {"lamp", {"", "on"}}});
  // Kept whole, the values and names of the largest count would take more than 100 GiB, and read
  // whole, the 64 GiB of the file would take a minute.
  constexpr std::uint64_t kMost = 0xFFFFFFFF;
  const struct {
    std::string_view what;
    SparseSave save;
    std::string outcome;
  } cases[] = {
      {"values only", {kMost}, "Error loading state data: expected 2 values, found 4294967295"},
      {"aspects with empty names", {kMost, "", 8 * kMost}, "[0, 0] 0 of 2"},
      {"a name after the empty ones",
       {kMost, "", 8 * (kMost - 1), record("door") + record("open")},
       "[1, 0] 1 of 2"},
      {"a damaged CRC",
       {kMost, "", 8 * kMost, std::string(1, '\x01')},
       "Error loading state data: expected 2 values, found 4294967295"},
      // As many values as aspects, so they are read; a name of 1 MiB in a hole holds NULs.
      {"a name in a hole",
       {2, le32(std::uint32_t{1} << 20), std::uint64_t{1} << 20,
        le32(0) + record("lamp") + record("on")},
       "[0, 1] 1 of 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = c.save.write(dir, c.what);
    struct stat before;
    ASSERT_EQ(0, ::stat(path.c_str(), &before));
    EXPECT_EQ(c.outcome, restore_outcome(path, names));
    struct stat after;
    ASSERT_EQ(0, ::stat(path.c_str(), &after));
    EXPECT_EQ(before.st_size, after.st_size);
  }
}

TEST(SavedState, AHoleReadsAsTheZerosItHolds) {
  // Four aspects: a name of 1 MiB of zeros with an empty value, two with empty names, and lamp.
  testing_support::TempDir dir;
  const std::string before = le32(std::uint32_t{1} << 20);
  const std::size_t zeros = (std::size_t{1} << 20) + 4 + 8 + 8;
  const std::string after = record("lamp") + record("on");
  const std::string head = "orvelnam" + le32(4) + before;
  const std::string trailer = head + std::string(zeros, '\0') + after;
  EXPECT_EQ(crc_of(trailer), crc_of(after, crc_with_zeros(crc_of(head), zeros)));
  const std::string whole =
      encode_saved_values(std::vector<std::uint64_t>{0, 0, 0, 0}) + trailer + le32(crc_of(trailer));
  const StateNames names = names_of({{"lamp", {"", "on"}}});
  EXPECT_EQ("[1] 1 of 1", restore_outcome(dir.write("whole", whole), names));
  const SparseSave sparse{4, before, zeros, after};
  const std::string path = sparse.write(dir, "sparse");
  EXPECT_EQ(whole, testing_support::read_file(path));
  EXPECT_EQ("[1] 1 of 1", restore_outcome(path, names));
}

TEST(SavedState, ADamagedShortOrForeignTrailerIsIgnored) {
  testing_support::TempDir dir;
  const StateNames names = names_of({{"door", {"closed", "open"}}, {"lamp", {"", "on"}}});
  const std::vector<std::uint64_t> values = {1, 0};
  const std::string head = encode_saved_values(values);
  const std::string whole = save_bytes(values, names);
  const std::string trailer = whole.substr(head.size());
  // Changes one bit at an offset counted from the start of the trailer. Offset 16 follows 8 bytes
  // of magic, 4 of count and 4 of length, so it turns "door" into "Door" and leaves the lengths
  // intact; only the CRC can notice.
  auto flipped = [&](std::size_t at) {
    std::string bytes = whole;
    bytes[head.size() + at] ^= 0x20;
    return bytes;
  };
  // Read for a world of three aspects, a trailer that is ignored gives the count error; read for
  // a world of two in which door is now "open" by default, it gives the values by index.
  const StateNames three =
      names_of({{"door", {"closed", "open"}}, {"lamp", {"", "on"}}, {"x", {""}}});
  // Matching by name would give "[0, 0]" here, as "open" is now value 0, so "[1, 0]" proves that
  // the trailer was not used.
  const StateNames renumbered = names_of({{"door", {"open", "closed"}}, {"lamp", {"", "on"}}});
  std::vector<std::pair<std::string, std::string>> cases = {
      {"foreign magic", head + "orvelNAM" + trailer.substr(8)},
      {"another count", head + "orvelnam" + le32(3) + trailer.substr(12)},
      {"a damaged name", flipped(16)},
      {"a damaged CRC", flipped(trailer.size() - 1)},
      {"other bytes", head + "trailing bytes"},
  };
  // Cuts at 0, 5 and so on up to 35 of the 40 bytes, which end inside the magic, the count,
  // lengths and names. The full length is left out because it is valid.
  for (std::size_t cut = 0; cut < trailer.size(); cut += 5) {
    cases.emplace_back("cut after " + std::to_string(cut) + " bytes",
                       whole.substr(0, head.size() + cut));
  }
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    const std::string path = dir.write("state", bytes);
    EXPECT_EQ("Error loading state data: expected 3 values, found 2", restore_outcome(path, three));
    EXPECT_EQ("[1, 0]", restore_outcome(path, renumbered));
  }
  // The whole trailer, for contrast, is matched by name.
  EXPECT_EQ("[1, 0, 0] 2 of 3", restore_outcome(dir.write("state", whole), three));
}

TEST(SavedState, ATrailerWithANameOverOneMebibyteIsIgnored) {
  testing_support::TempDir dir;
  const std::string long_name((std::size_t{1} << 20) + 1, 'a');
  const StateNames saved = names_of({{long_name, {"x", "y"}}, {"b", {"x", "y"}}});
  const std::string path = dir.write("state", save_bytes(std::vector<std::uint64_t>{1, 1}, saved));
  // If the trailer were accepted, the outcome would be "[1, 0] 1 of 2", as for the name of exactly
  // the limit below.
  EXPECT_EQ("[1, 1]", restore_outcome(path, names_of({{"b", {"x", "y"}}, {"c", {"y", "x"}}})));

  // Exactly 2^20 bytes, the longest name read_trailer accepts. It is also larger than the Reader's
  // buffer, so it takes several refills.
  const std::string longest(std::size_t{1} << 20, 'a');
  const StateNames fits = names_of({{longest, {"x", "y"}}, {"b", {"x", "y"}}});
  const std::string kept = dir.write("kept", save_bytes(std::vector<std::uint64_t>{1, 1}, fits));
  EXPECT_EQ("[1, 0] 1 of 2",
            restore_outcome(kept, names_of({{"b", {"x", "y"}}, {"c", {"y", "x"}}})));
}

TEST(SavedState, TheMatchMessage) {
  EXPECT_EQ(
      "Saved state matched to the changed world by name: 2 of 3 aspects keep their saved values",
      describe_match_by_name(2, 3));
}

TEST(SaveValues, KilledDuringSavesLeavesAWholeOldOrNewFile) {
  testing_support::TempDir dir;
  const std::string path = dir.at("state.bin");
  // Two saves of a large world, so that a kill often lands inside one.
  std::vector<AspectSpec> aspects;
  for (int a = 0; a < 5000; ++a) aspects.push_back({"aspect " + std::to_string(a), {"off", "on"}});
  const StateNames names = names_of(aspects);
  // "off" is one byte longer than "on", so the two saves differ in length by 5000 bytes as well as
  // in content, and a mixture of them equals neither.
  const std::vector<std::uint64_t> off(aspects.size(), 0), on(aspects.size(), 1);
  const std::string first = save_bytes(off, names), second = save_bytes(on, names);
  ASSERT_TRUE(save_values(path, first));
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    int saved[2];
    ASSERT_EQ(0, ::pipe(saved));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child loops until it is killed and so never returns into the test framework.
    if (child == 0) {
      // Tells the parent of every save, so that it kills after a varying number of them.
      for (long i = 0;; ++i) {
        (void)save_values(path, i % 2 ? first : second);
        (void)!::write(saved[1], "x", 1);
      }
    }
    ::close(saved[1]);
    char byte;
    // Waits for round + 1 finished saves, from 1 up to 20. With the parent's copy of the write end
    // closed, a child that dies early makes read return 0 and fails the test instead of hanging
    // it.
    for (int i = 0; i <= round; ++i) ASSERT_EQ(1, ::read(saved[0], &byte, 1));
    // SIGKILL cannot be caught, so the child gets no chance to finish or tidy up a save.
    ASSERT_EQ(0, ::kill(child, SIGKILL));
    int status = 0;
    // The child must be gone before the file is read, or a save still running could change it.
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    ::close(saved[0]);
    const std::string now = testing_support::read_file(path);
    // Prints only the size on failure, as the contents are far too long to read.
    EXPECT_TRUE(now == first || now == second) << now.size() << " bytes";
  }
}

}  // namespace
}  // namespace loading
