// A list decoder sizes its result from the stored length before it reads an element,
// but never beyond 1 MiB of elements: a long stored list that fails at its first
// element must cost no allocation of its claimed size.
#include <array>
#include <cstddef>
#include <vector>

#include <gtest/gtest.h>

#include "core/record/record.hpp"

namespace {

// Half a mebibyte per element: a million of them would claim 512 GiB up front.
struct HalfMebibyte {
  std::array<std::byte, std::size_t{1} << 19> bytes;
};

}  // namespace

namespace veltrix::record {
template <>
struct Codec<HalfMebibyte> {
  static Decoded<HalfMebibyte> decode(const Input& in) {
    return std::unexpected(invalid_type(in.describe(), "nothing"));
  }
};
}  // namespace veltrix::record

namespace {

TEST(ListDecoding, AMillionClaimedElementsReserveNoMoreThanAMebibyte) {
  const veltrix::json::Value stored(veltrix::json::Array(1'000'000));
  const auto decoded = veltrix::record::decode<std::vector<HalfMebibyte>>(stored);
  ASSERT_FALSE(decoded);
}

}  // namespace
