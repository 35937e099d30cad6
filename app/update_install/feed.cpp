/*
 * Always reports no address, so callers see no update feed.
 */
#include "app/update_install/feed.hpp"

namespace veltrix_lib::update_install {

std::optional<std::string> feed_address() { return std::nullopt; }

}  // namespace veltrix_lib::update_install
