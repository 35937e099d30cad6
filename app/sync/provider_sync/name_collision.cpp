#include "app/sync/provider_sync/name_collision.hpp"

namespace veltrix_lib::sync::provider_sync {

bool agent_lost_name_collision(veltrix::sync::Provider, const std::filesystem::path&, std::string_view,
                               std::string_view) {
  return false;
}

}  // namespace veltrix_lib::sync::provider_sync
