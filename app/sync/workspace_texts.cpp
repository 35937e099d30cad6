#include "app/sync/workspace_texts.hpp"

#include <memory>
#include <optional>
#include <vector>

#include "app/data/workspace_state.hpp"
#include "app/sync/scan.hpp"
#include "core/parallel.hpp"

namespace veltrix_lib::sync::workspace_texts {

scan::HeldTexts mounted(lib::App& app) {
  std::shared_ptr<commands::ManagedWorkspace> workspace = app.state<commands::ManagedWorkspace>();
  if (!workspace) return {};
  return [workspace = std::move(workspace)](const std::filesystem::path& data_root, std::string_view context,
                                            std::span<const std::string* const> keys,
                                            std::span<veltrix::SharedText> texts) {
    // A run's native layout reads under the sync runtime mutex: those readings share nothing.
    if (!lib::may_take_now(lib::HeldLock::workspace)) return;
    // Named outside the lock, spread as the reads are; only the artifact's own file is
    // its workspace text.
    std::vector<std::optional<veltrix::model::ArtifactId>> ids(keys.size());
    const std::string prefix = "contexts/" + std::string(context) + "/";
    veltrix::for_each_index(keys.size(), 32, [&](std::size_t i) {
      auto artifact = scan::classify_source_path(context, *keys[i]);
      if (!artifact) return;
      const std::string path = artifact->relative_path();
      if (path.size() == prefix.size() + keys[i]->size() && path.starts_with(prefix) && path.ends_with(*keys[i])) {
        ids[i] = std::move(artifact);
      }
    });
    auto held = workspace->lock();
    if (!held || (*held)->root() != data_root) return;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (!ids[i]) continue;
      if (const auto* entry = (*held)->get_entry(*ids[i])) texts[i] = entry->text;
    }
  };
}

}  // namespace veltrix_lib::sync::workspace_texts
