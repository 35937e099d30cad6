#pragma once
// A test's view of the secret wipe: kept apart from wipe.hpp, which most of the
// code includes, since only the wipe itself and its tests need it.
#include <cstddef>
#include <string_view>

namespace veltrix::platform::testing {

// Sees each `SecretText` as it is destroyed: the size its text had and its whole block
// after the wipe, before the block is released. Called on the destroying thread. Set
// only by tests; none in the application.
using WipeWitness = void (*)(std::size_t size, std::string_view block);
void witness_wipes(WipeWitness witness);

}  // namespace veltrix::platform::testing
