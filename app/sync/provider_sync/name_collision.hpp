#pragma once
// Whether a provider copy of an agent lost its name to another agent source of the same
// layout, so that it no longer stands for its own source and may be withdrawn although
// that source is present.
#include <filesystem>
#include <string_view>

#include "core/sync/provider.hpp"

namespace veltrix_lib::sync::provider_sync {

// Here: false for every copy, as no pass flags collision losers yet.
bool agent_lost_name_collision(veltrix::sync::Provider provider, const std::filesystem::path& data_root,
                               std::string_view context, std::string_view relative);

}  // namespace veltrix_lib::sync::provider_sync
