#include "app/pr/classification.hpp"

#include <utility>

#include "app/lib/call_record.hpp"

namespace veltrix_lib::pr::polling {
namespace {

struct AppliedRefreshes {
  std::mutex mutex;
  std::vector<RefreshSnapshot> snapshots;
};

std::shared_ptr<AppliedRefreshes> applied_state(lib::App& app) {
  return app.state_or_create<AppliedRefreshes>([] { return std::make_shared<AppliedRefreshes>(); });
}

}  // namespace

std::expected<void, client::GhError> apply_refresh(lib::App& app, const ClassificationContext&,
                                                   const std::filesystem::path&, RefreshSnapshot snapshot) {
  if (auto entered = lib::record_call(app, "apply_refresh"); !entered) {
    return std::unexpected(client::GhError{client::GhError::Network{client::GhErrorText{entered.error(), {}}}});
  }
  auto applied = applied_state(app);
  std::lock_guard lock(applied->mutex);
  applied->snapshots.push_back(std::move(snapshot));
  return {};
}

std::vector<RefreshSnapshot> applied_refreshes(lib::App& app) {
  auto applied = applied_state(app);
  std::lock_guard lock(applied->mutex);
  return applied->snapshots;
}

}  // namespace veltrix_lib::pr::polling
