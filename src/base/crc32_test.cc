/*
 * Checks crc32 and crc32_zeros against zlib as the reference, from zero and nonzero starting
 * values, so that both a fresh CRC and a continued one are covered.
 */
#include "base/crc32.h"

#include <string>
#include <zlib.h>

#include <gtest/gtest.h>

namespace base {
namespace {

// An empty text must still have a non-null pointer, as the literal "" does: for a null one zlib
// returns 0 whatever `crc` is.
std::uint32_t zlib_crc(std::uint32_t crc, std::string_view bytes) {
  return static_cast<std::uint32_t>(
      ::crc32_z(crc, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

TEST(Crc32, EqualsZlibOnTextsAndContinuations) {
  std::string every_byte;
  for (int b = 0; b < 256; ++b) every_byte += static_cast<char>(b);
  std::string long_text;  // every length past the steps of eight bytes, and every alignment
  for (int i = 0; i < 1000; ++i) long_text += static_cast<char>(i * 7 + 3);
  const std::string_view texts[] = {"", "a", "123456789", "orvelnam", every_byte, long_text};
  for (std::string_view text : texts) {
    SCOPED_TRACE(text.size());
    EXPECT_EQ(zlib_crc(0, text), crc32(0, text));
    EXPECT_EQ(zlib_crc(0xDEADBEEF, text), crc32(0xDEADBEEF, text));
  }
  // Sizes to 39 give zero to four steps of eight bytes with zero to seven bytes left over.
  for (std::size_t from = 0; from < 9; ++from) {
    for (std::size_t size = 0; size < 40; ++size) {
      const std::string_view part = std::string_view(long_text).substr(from, size);
      EXPECT_EQ(zlib_crc(7, part), crc32(7, part)) << from << " " << size;
    }
  }
  EXPECT_EQ(0xCBF43926u, crc32(0, "123456789"));  // the polynomial's check value
}

TEST(Crc32, ZerosEqualZlibReadingThem) {
  // 65537 is 2^16 + 1, so it multiplies by two distant powers.
  const std::uint64_t counts[] = {0, 1, 7, 8, 1000, 65537};
  for (std::uint64_t count : counts) {
    SCOPED_TRACE(count);
    const std::string zeros(count, '\0');
    EXPECT_EQ(zlib_crc(0x12345678, zeros), crc32_zeros(0x12345678, count));
    EXPECT_EQ(zlib_crc(0, zeros), crc32_zeros(0, count));
  }
  // Beyond what is worth reading: as zlib combines them.
  const std::uint64_t large = std::uint64_t{1} << 40 | 12345;
  // Combining with an empty second CRC only shifts the first; the complements turn the CRC into
  // its register and back.
  EXPECT_EQ(~static_cast<std::uint32_t>(::crc32_combine(~0x12345678u, 0, large)),
            crc32_zeros(0x12345678, large));
}

}  // namespace
}  // namespace base
