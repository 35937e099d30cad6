/*
 * Reads the two sync-target records out of a store object and judges a stored label before it is
 * shown. Both readers pass their key, missing-record rule and typed decoder to one shared helper,
 * so they differ only in the record type.
 */
#include "app/sync/targets.hpp"

#include "core/field_rules.hpp"

namespace veltrix_lib::sync {

ShownLabel shown_label(const PersistedTarget& target) {
  if (!target.label) return {};
  // A refusal leaves the label empty, so at most one member is set; a target without a label sets
  // neither.
  if (auto fault = veltrix::field_rules::target_label_fault(*target.label)) return {std::nullopt, std::move(fault)};
  return {target.label, std::nullopt};
}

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
