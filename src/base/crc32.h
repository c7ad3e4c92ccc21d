// The CRC-32 of the saved state's trailer (the polynomial of zip and PNG, as zlib computes it).
#pragma once

#include <cstdint>
#include <string_view>

namespace base {

// The CRC of the bytes that gave `crc` followed by `bytes`; 0 is the CRC of nothing.
std::uint32_t crc32(std::uint32_t crc, std::string_view bytes);

// The CRC of the bytes that gave `crc` followed by `count` zero bytes, in a time that grows with
// the logarithm of `count`: zeros only shift the CRC register, so they need not be read.
std::uint32_t crc32_zeros(std::uint32_t crc, std::uint64_t count);

}  // namespace base
