#include "app/sync/targets.hpp"

namespace veltrix_lib::sync {

std::expected<SyncTargetsBlob, std::string> SyncTargetsBlob::from_saved_state(
    const std::optional<saved_state::StoreObject>& store, std::string_view key,
    saved_state::MissingRecord missing) {
  return saved_state::record_from_saved_state<SyncTargetsBlob>(store, key, missing,
                                                               veltrix::record::decode<SyncTargetsBlob>);
}

std::expected<DismissedBlob, std::string> DismissedBlob::from_saved_state(
    const std::optional<saved_state::StoreObject>& store, std::string_view key,
    saved_state::MissingRecord missing) {
  return saved_state::record_from_saved_state<DismissedBlob>(store, key, missing,
                                                             veltrix::record::decode<DismissedBlob>);
}

}  // namespace veltrix_lib::sync
