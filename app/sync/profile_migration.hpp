#pragma once
// The kept profile records of "sync-state.json": the member "kept_profile_records",
// the keys of the earlier profile's records that the profile migration kept, each
// true once the user has been told about it.
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "app/saved_state/store.hpp"

namespace veltrix_lib::lib {
class App;
}

namespace veltrix_lib::sync::profile_migration {

inline constexpr std::string_view kKeptProfileRecordsKey = "kept_profile_records";

using KeptProfileRecords = std::map<std::string, bool>;

// The kept records of the store object, read leniently: no file, no member, a member
// that is not an object or a value that is not a boolean all give an empty map.
KeptProfileRecords decode_kept_profile_records(const std::optional<saved_state::StoreObject>& store);

// Sets every kept record to reported in one saved-state transaction, keeping every
// other member (an unusable member becomes an empty object). Fails with the
// transaction's text.
std::expected<void, std::string> mark_kept_profile_records_reported(const std::filesystem::path& path);

// Migrates the copy-ownership records that earlier versions kept in the profile. Not
// built yet: enters "migrate_profile_copies" in the call record; a failure made there is
// logged as "profile migration did not finish: <text>" (target
// `veltrix_lib::sync::profile_migration`), as the migration logs its own.
void migrate_profile_copies(lib::App& app);

}  // namespace veltrix_lib::sync::profile_migration
