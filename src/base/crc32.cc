#include "base/crc32.h"

#include <array>

namespace base {
namespace {

// The polynomial with its bits reversed: bit 31 stands for x^0.
constexpr std::uint32_t kPolynomial = 0xEDB88320;

// Row 0: the CRC register's step over one byte. Row k: over a byte followed by k zero bytes, so
// that eight bytes are taken in one step from eight lookups ("slicing by eight"). Made at the
// first use rather than stored, which keeps 8 KiB of incompressible bytes out of the programs
// (and out of a published page's module).
using Tables = std::array<std::array<std::uint32_t, 256>, 8>;
bool fill(Tables& t) {
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int bit = 0; bit < 8; ++bit) c = c & 1 ? (c >> 1) ^ kPolynomial : c >> 1;
    t[0][n] = c;
  }
  for (std::uint32_t n = 0; n < 256; ++n) {
    for (std::size_t k = 1; k < 8; ++k) t[k][n] = (t[k - 1][n] >> 8) ^ t[0][t[k - 1][n] & 0xFF];
  }
  return true;
}
const Tables& tables() {
  static Tables t;
  // Filled when first asked for (once, whichever thread asks): a constant initializer would be
  // stored.
  static const bool filled = fill(t);
  (void)filled;
  return t;
}

// a times b modulo the polynomial.
constexpr std::uint32_t multiply(std::uint32_t a, std::uint32_t b) {
  std::uint32_t product = 0;
  for (std::uint32_t m = std::uint32_t{1} << 31; m != 0; m >>= 1) {
    if (a & m) product ^= b;
    b = b & 1 ? (b >> 1) ^ kPolynomial : b >> 1;
  }
  return product;
}

// x to the power 2^k modulo the polynomial, for k from 0.
constexpr std::array<std::uint32_t, 64> kPowersOfTwo = [] {
  std::array<std::uint32_t, 64> powers{};
  powers[0] = std::uint32_t{1} << 30;  // x^1
  for (std::size_t k = 1; k < powers.size(); ++k)
    powers[k] = multiply(powers[k - 1], powers[k - 1]);
  return powers;
}();

}  // namespace

std::uint32_t crc32(std::uint32_t crc, std::string_view bytes) {
  const Tables& t = tables();
  std::uint32_t c = ~crc;
  const auto* at = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t left = bytes.size();
  for (; left >= 8; left -= 8, at += 8) {
    // The bytes in order, whatever the byte order of the machine.
    const std::uint32_t low = c ^ (std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 |
                                   std::uint32_t{at[2]} << 16 | std::uint32_t{at[3]} << 24);
    c = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24] ^
        t[3][at[4]] ^ t[2][at[5]] ^ t[1][at[6]] ^ t[0][at[7]];
  }
  for (; left > 0; --left, ++at) c = t[0][(c ^ *at) & 0xFF] ^ (c >> 8);
  return ~c;
}

std::uint32_t crc32_zeros(std::uint32_t crc, std::uint64_t count) {
  // The register times x^(8 count): count in bits, a power 2^(k + 3) for each bit k of count.
  std::uint32_t c = ~crc;
  for (std::size_t k = 3; count != 0 && k < kPowersOfTwo.size(); ++k, count >>= 1) {
    if (count & 1) c = multiply(kPowersOfTwo[k], c);
  }
  return ~c;
}

}  // namespace base
