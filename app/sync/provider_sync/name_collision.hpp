#pragma once
// Whether a provider copy of an agent lost its name to another agent source of the same
// layout, so that it no longer stands for its own source and may be withdrawn although
// that source is present.
#include <filesystem>
#include <string_view>

#include "core/sync/provider.hpp"

namespace veltrix_lib::sync::provider_sync {

// Plans the context's agents that are present and not drafts (regular files directly in
// agents/, read beneath the data root) with a fresh translation cache, and answers
// whether `relative` is withdrawn by a name collision. Only Antigravity withdraws, so
// Codex always answers false. An unreadable folder or source simply does not count.
bool agent_lost_name_collision(veltrix::sync::Provider provider, const std::filesystem::path& data_root,
                               std::string_view context, std::string_view relative);

}  // namespace veltrix_lib::sync::provider_sync
