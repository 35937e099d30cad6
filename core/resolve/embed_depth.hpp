#pragma once
// How deep prompts may embed prompts: rendering stops expanding there and the
// embedding check reports a deeper chain.
#include <cstdint>

namespace veltrix::resolve {

inline constexpr std::uint32_t MAX_EMBED_DEPTH = 16;

}  // namespace veltrix::resolve
