// Hash mixing: a 64-bit finalizer, after which every bit of the result depends on every bit of
// the input, and the combination of a hash with the next value of a sequence.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace base {

// The finalizer of splitmix64.
inline std::uint64_t mix_hash(std::uint64_t x) {
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

// `seed` with `value` mixed in; folded over a sequence (starting from a seed that depends on its
// length) it hashes the sequence.
inline std::uint64_t combine_hash(std::uint64_t seed, std::uint64_t value) {
  return mix_hash(value + 0x9e3779b97f4a7c15ULL + seed);
}

// A 64-bit hash of bytes: the standard library's, mixed once more so that the low bits, which
// pick a slot, depend on all of it.
inline std::uint64_t hash_bytes(std::string_view bytes) {
  return mix_hash(std::hash<std::string_view>{}(bytes));
}

}  // namespace base
