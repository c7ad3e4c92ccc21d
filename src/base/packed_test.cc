#include <cstdint>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>

#include "base/byte_arena.h"
#include "base/hash_slots.h"
#include "base/name_path.h"

namespace base {
namespace {

TEST(PackedNamePath, RoundTripsAndKeepsPartsApart) {
  const std::string long_part(300, 'x');  // its length takes two bytes
  const NamePath paths[] = {
      {}, {""}, {"", ""}, {"a"}, {"rooms", "hall", "Door", "Open"}, {"a\0b", "c"}, {long_part, "y"},
  };
  std::vector<std::string> packed;
  for (const NamePath& path : paths) {
    SCOPED_TRACE(testing::PrintToString(path));
    packed.push_back(pack_name_path(path));
    EXPECT_EQ(path, unpack_name_path(packed.back()));
    EXPECT_EQ(path.empty() ? "" : path.back(), last_name_part(packed.back()));
  }
  // Different paths never pack alike: ["ab"] and ["a", "b"], [""] and [].
  for (std::size_t i = 0; i < packed.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) EXPECT_NE(packed[i], packed[j]) << i << " " << j;
  }
  EXPECT_NE(pack_name_path({"ab"}), pack_name_path({"a", "b"}));
}

// The slots against a map holding the same keys, through growth and room made ahead.
TEST(HashSlots, FindsWhatAMapFinds) {
  std::vector<std::string> keys;
  HashSlots slots;
  std::unordered_map<std::string, std::uint64_t> expected;
  std::mt19937_64 rng(7);
  for (int i = 0; i < 3000; ++i) {
    if (i == 1000) slots.reserve(1500);  // the entries in place move, and are found all the same
    const std::string key = std::to_string(rng() % 1500);
    const std::uint64_t hash = hash_bytes(key);
    const auto found = slots.find(hash, [&](std::uint64_t id) { return keys[id] == key; });
    const auto there = expected.find(key);
    ASSERT_EQ(there != expected.end(), found.has_value()) << key;
    if (found) {
      ASSERT_EQ(there->second, *found);
      continue;
    }
    keys.push_back(key);
    slots.insert(hash, keys.size() - 1);
    expected.emplace(key, keys.size() - 1);
  }
  EXPECT_EQ(expected.size(), slots.size());
  EXPECT_FALSE(
      slots.find(hash_bytes("absent"), [&](std::uint64_t id) { return keys[id] == "absent"; }));
}

// Hashes that agree in one half, or whose halves fold to the same bits, name different entries
// all the same: the key function tells them apart.
TEST(HashSlots, TellsApartHashesThatFoldAlike) {
  const std::vector<std::uint64_t> hashes = {
      0x0000000100000002, 0x0000000200000001,  // the same halves swapped: they fold alike
      0x0000000300000003, 0x0000000000000000,  // equal halves fold to 0, as does a hash of 0
      0x0000000500000000, 0x0000000000000005,  // one half alike
      0xffffffff00000000, 0x00000000ffffffff,
  };
  HashSlots slots;
  for (std::size_t i = 0; i < hashes.size(); ++i) {
    ASSERT_FALSE(slots.find(hashes[i], [&](std::uint64_t id) { return id == i; })) << i;
    slots.insert(hashes[i], i);
  }
  for (std::size_t i = 0; i < hashes.size(); ++i) {
    EXPECT_EQ(slots.find(hashes[i], [&](std::uint64_t id) { return id == i; }), i) << i;
  }
  EXPECT_EQ(slots.size(), hashes.size());
}

TEST(ByteArena, KeepsRecordsWholeAndInPlace) {
  ByteArena arena;
  const std::string big(3 << 20, 'b');  // larger than a chunk
  const std::uint64_t a = arena.append("first");
  const std::uint64_t b = arena.append(big);
  const char* first_bytes = arena.view(a, 5).data();
  std::vector<std::uint64_t> more;
  for (int i = 0; i < 100000; ++i) more.push_back(arena.append(std::to_string(i)));
  EXPECT_EQ("first", arena.view(a, 5));
  EXPECT_EQ(first_bytes, arena.view(a, 5).data());  // nothing moved while the arena grew
  EXPECT_EQ(big, arena.view(b, big.size()));
  for (int i = 0; i < 100000; i += 997) {
    const std::string text = std::to_string(i);
    EXPECT_EQ(text, arena.view(more[i], text.size()));
  }
  EXPECT_EQ("first", arena.from(a).substr(0, 5));
}

}  // namespace
}  // namespace base
