#pragma once
// The rename ledger: the renames the user made in the application, kept so that the
// pull-request composer shows each as one rename instead of a deletion and a new file.
// Each data clone has its own ledger file ("rename-ledger-clone-v1-…", checked against
// its clone scope); the profile's "rename-ledger.json" serves until a clone is bound.
// Every change is one store transaction; a failure leaves the file as it was.
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "app/saved_state/store.hpp"
#include "core/json/value.hpp"

namespace veltrix_lib::pr::rename_ledger {

inline constexpr std::string_view kLedgerKey = "ledger";
inline constexpr std::string_view kHintsChanged = "Rename hints changed; refresh before retrying";

// One recorded rename: the artifact's path before and after it, and when it was made.
struct RenameEntry {
  std::string old_path;
  std::string new_path;
  std::string captured_at;  // RFC 3339 UTC
  friend bool operator==(const RenameEntry&, const RenameEntry&) = default;
};

// Entries keyed by their `new_path`; the paths are kept as given, never normalised.
struct RenameLedger {
  std::map<std::string, RenameEntry> entries;
  friend bool operator==(const RenameLedger&, const RenameLedger&) = default;

  // Stores {old, new, captured_at} under `new_path`, replacing only an entry of that key.
  void insert_entry(std::string old_path, std::string new_path, std::string captured_at);

  // {"entries":{key:{"captured_at","new_path","old_path"}}}.
  veltrix::json::Value to_value() const;
};

// The ledger under "ledger" of a store object: none gives the empty ledger; a file
// without "ledger" is "Saved state is missing a required record"; one that does not
// decode "Saved state is invalid; its original file was preserved".
std::expected<RenameLedger, std::string> ledger_from_saved_state(const std::optional<saved_state::StoreObject>& store);

// Reads the ledger file at `path` after its clone-scope check. An absent unscoped file
// is the empty ledger; an absent clone-scoped one "Saved clone identity is missing".
std::expected<RenameLedger, std::string> load_rename_ledger(const std::filesystem::path& path);

using Clock = std::function<std::chrono::system_clock::time_point()>;

// Records the rename `old_path` -> `new_path`, captured at `clock()`, in one transaction;
// gives the ledger as written.
std::expected<RenameLedger, std::string> record_rename_hint(const std::filesystem::path& path,
                                                            std::string_view old_path, std::string_view new_path,
                                                            const Clock& clock = &std::chrono::system_clock::now);

// Writes `replacement` only while the stored ledger still equals `expected` (an absent
// file counts as the empty ledger); else "Rename hints changed; refresh before retrying".
// Every other member of the file stays.
std::expected<void, std::string> replace_rename_ledger(const std::filesystem::path& path,
                                                       const RenameLedger& expected,
                                                       const RenameLedger& replacement);

}  // namespace veltrix_lib::pr::rename_ledger
