/*
 * Works out from the files on disk whether an agent is withdrawn, by listing the agents folder,
 * keeping the sources that count and running the planner over them. A data root, folder or listing
 * that cannot be read gives false, so a failed look never reports a lost name.
 */
#include "app/sync/provider_sync/name_collision.hpp"

#include <algorithm>
#include <fcntl.h>

#include "app/data/paths.hpp"
#include "app/sync/provider_sync/plan.hpp"
#include "core/model/artifact_id.hpp"
#include "platform/beneath.hpp"
#include "platform/folder_entries.hpp"
#include "platform/unicode.hpp"

namespace veltrix_lib::sync::provider_sync {

bool agent_lost_name_collision(Provider provider, const std::filesystem::path& data_root, std::string_view context,
                               std::string_view relative) {
  // Only Antigravity withdraws a loser; Codex skips it and keeps its copy.
  if (provider != Provider::antigravity) return false;
  // The context becomes part of a path below, so a value such as `a/b` is turned away first.
  if (!veltrix::model::is_single_path_component(context)) return false;
  auto root = veltrix::platform::open_folder(data_root);
  if (!root) return false;
  const std::string folder = "contexts/" + std::string(context) + "/agents";
  auto agents = veltrix::platform::open_beneath(root->get(), folder, O_RDONLY | O_DIRECTORY);
  if (!agents) return false;
  auto entries = veltrix::platform::list_folder_entries(agents->get());
  if (!entries) return false;
  ObservationMap sources;
  for (const auto& entry : *entries) {
    using Type = veltrix::platform::FolderEntry::Type;
    // Regular files only: a FIFO among the agents is never opened.
    if (entry.type != Type::regular || !veltrix::platform::is_valid_utf8(entry.name)) continue;
    std::string key = "agents/" + entry.name;
    // Any answer other than `present` leaves the source out, so it cannot compete for a name.
    if (commands::is_draft_context_file(data_root, context, key) == commands::DraftAnswer::present) {
      sources.emplace(std::move(key), veltrix::sync::FileObservation{});
    }
  }
  AgentTranslationCache fresh;
  const ProviderPlan plan = plan_provider_copies(provider, fresh, data_root, context, sources);
  // `relative` must carry its folder, as in `agents/a.md`, to match the keys built above.
  return std::ranges::any_of(plan.withdrawn, [&](const KeyReason& entry) { return entry.first == relative; });
}

}  // namespace veltrix_lib::sync::provider_sync
