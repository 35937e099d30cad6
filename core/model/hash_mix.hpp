#pragma once
// Folding one hash into another, for the hashes of keys made of several parts.
#include <cstddef>

namespace veltrix::model {

constexpr void hash_mix(std::size_t& seed, std::size_t value) {
  seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

}  // namespace veltrix::model
