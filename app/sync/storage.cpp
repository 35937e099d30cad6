#include "app/sync/storage.hpp"

#include <string_view>
#include <type_traits>
#include <utility>

#include "app/saved_state/transaction.hpp"
#include "core/record/record.hpp"

namespace veltrix_lib::sync::storage {
namespace {

using saved_state::StoreObject;

// Decodes both records, applies `edit` to the one under `key` and stores it back,
// handing the written record to `written`.
template <class Blob, class Edit>
std::expected<Blob, std::string> update_record(const std::filesystem::path& path, std::string_view key,
                                               const Edit& edit) {
  Blob written;
  auto done = saved_state::update_saved_state(
      path, [&](std::optional<StoreObject> current) -> std::expected<StoreObject, std::string> {
        auto targets = SyncTargetsBlob::from_saved_state(current);
        if (!targets) return std::unexpected(std::move(targets.error()));
        auto dismissed = DismissedBlob::from_saved_state(current);
        if (!dismissed) return std::unexpected(std::move(dismissed.error()));
        Blob blob;
        if constexpr (std::is_same_v<Blob, SyncTargetsBlob>) {
          blob = std::move(*targets);
        } else {
          blob = std::move(*dismissed);
        }
        if (auto edited = edit(blob); !edited) return std::unexpected(std::move(edited.error()));
        StoreObject next = current ? std::move(*current) : StoreObject{};
        next.insert_or_assign(std::string(key), veltrix::record::to_value(blob));
        written = std::move(blob);
        return next;
      });
  if (!done) return std::unexpected(std::move(done.error()));
  return written;
}

}  // namespace

std::expected<void, std::string> decode_targets_file(const std::optional<StoreObject>& store) {
  if (auto targets = SyncTargetsBlob::from_saved_state(store); !targets) {
    return std::unexpected(std::move(targets.error()));
  }
  if (auto dismissed = DismissedBlob::from_saved_state(store); !dismissed) {
    return std::unexpected(std::move(dismissed.error()));
  }
  return {};
}

std::expected<SyncTargetsBlob, std::string> load_targets(const std::filesystem::path& path) {
  auto store = saved_state::read_saved_state_object_or_message(path);
  if (!store) return std::unexpected(std::move(store.error()));
  if (auto checked = decode_targets_file(*store); !checked) return std::unexpected(std::move(checked.error()));
  return SyncTargetsBlob::from_saved_state(*store);
}

std::expected<DismissedBlob, std::string> load_dismissed(const std::filesystem::path& path) {
  auto store = saved_state::read_saved_state_object_or_message(path);
  if (!store) return std::unexpected(std::move(store.error()));
  if (auto checked = decode_targets_file(*store); !checked) return std::unexpected(std::move(checked.error()));
  return DismissedBlob::from_saved_state(*store);
}

std::expected<SyncTargetsBlob, std::string> update_targets(const std::filesystem::path& path,
                                                           const TargetsEdit& edit) {
  return update_record<SyncTargetsBlob>(path, kTargetsKey, edit);
}

std::expected<DismissedBlob, std::string> update_dismissed(const std::filesystem::path& path,
                                                           const DismissedEdit& edit) {
  return update_record<DismissedBlob>(path, kDismissedKey, edit);
}

}  // namespace veltrix_lib::sync::storage
