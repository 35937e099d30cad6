#include "app/sync/clone_check.hpp"

#include "app/data/selection.hpp"
#include "app/lib/app.hpp"
#include "app/sync/runtime.hpp"
#include "app/sync/state_cache.hpp"
#include "app/sync/state_file.hpp"

namespace veltrix_lib::sync::storage {

namespace selection = data_folder::selection;

std::expected<void, std::string> verify_active_clone(lib::App& app) {
  auto mounted = app.state<selection::MountedClone>();
  if (!mounted) return {};
  // The mounted record's own check reads the identities from disk and compares them.
  auto verified = mounted->verified_clone();
  if (!verified) return std::unexpected(std::string(selection::display_text(verified.error())));
  if (!*verified) return std::unexpected(std::string(kSelectCloneFirst));
  return {};
}

std::expected<veltrix::sync::SyncState, std::string> load_sync_state_checked(lib::App& app,
                                                                             const std::filesystem::path& state_file) {
  if (auto verified = verify_active_clone(app); !verified) return std::unexpected(std::move(verified.error()));
  return load_cached_state(app, state_file);
}

std::expected<void, std::string> commit_sync_state_checked(lib::App& app, const std::filesystem::path& state_file,
                                                           const veltrix::sync::SyncState& state) {
  if (auto verified = verify_active_clone(app); !verified) return verified;
  return commit_cached_state(app, state_file, state);
}

std::expected<void, std::string> read_sync_state_checked(
    lib::App& app, const std::filesystem::path& state_file,
    const std::function<void(const veltrix::sync::SyncState&)>& read) {
  if (auto verified = verify_active_clone(app); !verified) return verified;
  return read_cached_state(app, state_file, read);
}

std::expected<void, std::string> reset_target_comparisons(lib::App& app, const SyncRuntime& runtime,
                                                          std::string_view context, std::string_view target_id) {
  auto state = load_sync_state_checked(app, runtime.state_path);
  if (!state) return std::unexpected(std::move(state.error()));
  state->clear_copy_parents(context, target_id);
  if (testing::before_reset_commit) testing::before_reset_commit();
  return commit_sync_state_checked(app, runtime.state_path, *state);
}

}  // namespace veltrix_lib::sync::storage
