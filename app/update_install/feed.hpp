#pragma once
// Where the updater looks for new releases.
#include <optional>
#include <string>

namespace veltrix_lib::update_install {

// The address of the update feed, or none while this build has no updater.
std::optional<std::string> feed_address();

}  // namespace veltrix_lib::update_install
