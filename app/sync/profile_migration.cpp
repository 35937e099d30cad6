#include "app/sync/profile_migration.hpp"

#include <utility>

#include "app/lib/call_record.hpp"
#include "app/saved_state/transaction.hpp"
#include "core/record/record.hpp"

namespace veltrix_lib::sync::profile_migration {

KeptProfileRecords decode_kept_profile_records(const std::optional<saved_state::StoreObject>& store) {
  if (!store) return {};
  const veltrix::json::Value* kept = store->find(kKeptProfileRecordsKey);
  if (kept == nullptr) return {};
  auto decoded = veltrix::record::decode<KeptProfileRecords>(*kept);
  return decoded ? std::move(*decoded) : KeptProfileRecords{};
}

std::expected<void, std::string> mark_kept_profile_records_reported(const std::filesystem::path& path) {
  return saved_state::update_saved_state(
      path, [](std::optional<saved_state::StoreObject> current)
                -> std::expected<saved_state::StoreObject, std::string> {
        KeptProfileRecords kept = decode_kept_profile_records(current);
        for (auto& [key, reported] : kept) reported = true;
        saved_state::StoreObject next = current ? std::move(*current) : saved_state::StoreObject{};
        next.insert_or_assign(std::string(kKeptProfileRecordsKey), veltrix::record::to_value(kept));
        return next;
      });
}

void migrate_profile_copies(lib::App& app) {
  lib::record_call_or_warn(app, "migrate_profile_copies", "veltrix_lib::sync::profile_migration",
                           "profile migration did not finish: ");
}

}  // namespace veltrix_lib::sync::profile_migration
