#pragma once
// The navigation preferences of each data clone, kept in "navigation-preferences.json"
// of the profile folder under "navigation", one record per clone keyed by the hash of
// its physical identity, so that they follow the clone rather than the machine. The
// interface's older global navigation in "ui-prefs.json" is handed to the first clone
// loaded on the profile, exactly once, and the claim is recorded. Every read checks the
// whole stored record; a failed check repairs nothing and the file stays as it is.
// Members the program does not know, at the top, in "navigation", in a clone's entry
// and in its preferences, are written back unchanged. The core never writes
// "ui-prefs.json".
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/data/selection.hpp"
#include "app/ipc/dto/navigation_preferences.hpp"
#include "app/saved_state/store.hpp"
#include "core/json/value.hpp"

namespace veltrix_lib::data_folder::navigation_preferences {

inline constexpr std::string_view kNavigationFile = "navigation-preferences.json";
inline constexpr std::string_view kUiPrefsFile = "ui-prefs.json";

using ipc::dto::navigation_preferences::NavigationDividerDto;
using ipc::dto::navigation_preferences::NavigationPreferencesDto;

// One clone's preferences as stored: the three interface fields ("divider",
// "lastNavigated", "openLog") and every other member as read.
struct StoredPreferences {
  std::map<std::string, NavigationDividerDto> divider;
  std::optional<std::string> last_navigated;
  std::vector<std::string> open_log;
  veltrix::json::Object other;
  bool operator==(const StoredPreferences&) const = default;
};

// One clone's entry under "clones".
struct CloneRecord {
  selection::CloneIdentity identity;
  StoredPreferences preferences;
  veltrix::json::Object other;
  bool operator==(const CloneRecord&) const = default;
};

// The record under "navigation": its version (1), the clone that claimed the global
// navigation, and the clones by their key.
struct Records {
  std::uint32_t version = 1;
  std::optional<selection::CloneIdentity> legacy_claim;
  std::map<std::string, CloneRecord> clones;
  veltrix::json::Object other;
  bool operator==(const Records&) const = default;
};

// The clone key: the content hash of the identity's compact text
// {"version":..,"root":{"volume":..,"file_id":[..],"created":..},"git":{..}}, 64
// lower-case hexadecimal digits. Stored files depend on it byte for byte.
std::string encode_identity(const selection::CloneIdentity& identity);

// Whether every ratio is finite and from 0 to 1 (-0.0 included).
bool valid_ratios(const std::map<std::string, NavigationDividerDto>& divider);

// The checked "navigation" record of the store object (none: no file, the empty
// record). In this order: a "navigation" object whose "version" is an integer from 0
// other than 1 gives "Saved navigation requires a different Veltrix version"; no
// "navigation" "Saved state is missing a required record"; one that does not decode
// "Saved state is invalid; its original file was preserved"; then each clone in key
// order, "Saved navigation identity requires a different Veltrix version", "Saved
// navigation belongs to another clone" (a key that is not its identity's) or "Saved
// navigation preferences are invalid" (a ratio); then "Saved navigation claim is
// incomplete" (a claim of another version or of no stored clone) and "Saved navigation
// claim is missing" (clones without a claim).
std::expected<Records, std::string> check_claim(const std::optional<saved_state::StoreObject>& store);

// The store object as read (none: an empty one) with "navigation" set to the value
// form of `records`, keys in byte order at every depth. Cannot fail: every member is
// text, a number or a JSON value as read.
saved_state::StoreObject encode_store(const std::optional<saved_state::StoreObject>& store, const Records& records);

// The preferences of the clone `mounted` from the profile folder `profile`. The clone
// is checked on disk first ("Could not verify the physical data clone", "The saved
// data clone was replaced"). A stored record is answered without writing; otherwise
// one transaction decides again, creates the record (with the global navigation of
// "ui-prefs.json" and the claim when no clone has claimed it yet, else empty) and
// checks the clone once more. Fails with `check_claim`'s, the store's, the clone
// check's or `load_ui_prefs`'s text; nothing is written then. Thread-safe.
std::expected<NavigationPreferencesDto, std::string> load(const std::filesystem::path& profile,
                                                          const selection::BoundClone& mounted);

// Stores `preferences` in the existing record of `mounted`, keeping its identity and
// the other members. Fails with "Saved navigation preferences are invalid" (a ratio,
// before anything is read), the clone check's texts, `check_claim`'s, the store's or
// "Load navigation before saving" (no record); nothing is written then. Never creates
// a record or changes the claim.
std::expected<void, std::string> save(const std::filesystem::path& profile, const selection::BoundClone& mounted,
                                      const NavigationPreferencesDto& preferences);

// Whether "ui-prefs.json" of `profile` exists, from the strict saved-state read: a JSON
// object whose "_veltrix_store_version" is absent or 1 is true, no file false; any
// other file fails with the reader's text.
std::expected<bool, std::string> ui_prefs_present(const std::filesystem::path& profile);

// The global navigation in "prefs" of "ui-prefs.json": empty without a file or for an
// object without members. Fails with the reader's text, "Saved global preferences are
// invalid" (members but no "prefs"), "Saved global navigation is invalid" ("prefs" does
// not read as navigation) or "Saved navigation preferences are invalid" (a ratio).
std::expected<NavigationPreferencesDto, std::string> load_ui_prefs(const std::filesystem::path& profile);

}  // namespace veltrix_lib::data_folder::navigation_preferences
