/*
 * Arithmetic that stops at the largest 64-bit value: the builtins report whether the result fits,
 * and the wrapped value is dropped when it does not.
 */
#include "conditions/expand.h"

#include <limits>

namespace conditions {

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t sum;
  return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<std::uint64_t>::max() : sum;
}

std::uint64_t saturating_multiply(std::uint64_t a, std::uint64_t b) {
  std::uint64_t product;
  return __builtin_mul_overflow(a, b, &product) ? std::numeric_limits<std::uint64_t>::max()
                                                : product;
}

}  // namespace conditions
