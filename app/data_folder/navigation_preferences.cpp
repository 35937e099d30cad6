/*
 * Stores navigation preferences per clone in one saved object of a profile, each entry keyed by a
 * hash of the clone's identity. load returns a clone's entry or creates it: the first clone takes
 * over the global preferences and is noted as the claim, later ones start from defaults. save only
 * changes an entry that exists, so load has to come first. Both pass what they read through
 * check_claim and compare the clone with its identity repeatedly, since the folder at its path can
 * change meanwhile. The record descriptions at the top drive decoding and encoding and carry
 * unknown members through a rewrite.
 */
#include "app/data_folder/navigation_preferences.hpp"

#include <cmath>
#include <utility>

#include "app/data/identity_records.hpp"
#include "app/saved_state/transaction.hpp"
#include "core/content_hash.hpp"
#include "core/record/record.hpp"

namespace veltrix::record {

namespace nav = veltrix_lib::data_folder::navigation_preferences;

// rename_all applies to this record alone, so last_navigated is stored as "lastNavigated", whereas
// legacy_claim in Records keeps its underscore. Changing a name here makes stored data unreadable
// under the old one.
template <>
inline const auto record_of<nav::StoredPreferences> = [] {
  using P = nav::StoredPreferences;
  return record("StoredPreferences", "veltrix_lib::data_folder::navigation_preferences",
                doc(" One clone's navigation preferences as stored, with the members a later version added."),
                object_only, rename_all(camel_case), field("divider", &P::divider, " The divider per artifact key."),
                field("last_navigated", &P::last_navigated, " The artifact key navigated to last, or null."),
                field("open_log", &P::open_log, " The artifact keys of the open log, in order."),
                field("other", &P::other, " Every other member, kept as read.", collect_others));
}();

// The identity is stored in full beside its hashed key, which lets check_claim compute the key
// again and notice an entry filed under the wrong clone.
template <>
inline const auto record_of<nav::CloneRecord> = [] {
  using C = nav::CloneRecord;
  return record("CloneRecord", "veltrix_lib::data_folder::navigation_preferences",
                doc(" One clone's entry of the stored navigation."), object_only,
                field("identity", &C::identity, " The clone the entry belongs to."),
                field("preferences", &C::preferences, " Its navigation preferences."),
                field("other", &C::other, " Every other member, kept as read.", collect_others));
}();

// legacy_claim and clones depend on each other: the claim is null only while there are no clones,
// and otherwise names one that has an entry. check_claim enforces this on every read.
template <>
inline const auto record_of<nav::Records> = [] {
  using R = nav::Records;
  return record("Records", "veltrix_lib::data_folder::navigation_preferences",
                doc(" The stored navigation of every clone of the profile."), object_only,
                field("version", &R::version, " The record's format; 1."),
                field("legacy_claim", &R::legacy_claim, " The clone that took over the global navigation, or null."),
                field("clones", &R::clones, " Each clone's entry under its clone key."),
                field("other", &R::other, " Every other member, kept as read.", collect_others));
}();

}  // namespace veltrix::record

namespace veltrix_lib::data_folder::navigation_preferences {
namespace {

namespace json = veltrix::json;

constexpr std::string_view kRecordKey = "navigation";
constexpr std::string_view kOtherVersion = "Saved navigation requires a different Veltrix version";
constexpr std::string_view kOtherIdentityVersion = "Saved navigation identity requires a different Veltrix version";
constexpr std::string_view kOtherClone = "Saved navigation belongs to another clone";
constexpr std::string_view kInvalidPreferences = "Saved navigation preferences are invalid";
constexpr std::string_view kClaimIncomplete = "Saved navigation claim is incomplete";
constexpr std::string_view kClaimMissing = "Saved navigation claim is missing";
constexpr std::string_view kLoadFirst = "Load navigation before saving";
constexpr std::string_view kGlobalPreferencesInvalid = "Saved global preferences are invalid";
constexpr std::string_view kGlobalNavigationInvalid = "Saved global navigation is invalid";

std::unexpected<std::string> fail(std::string_view text) { return std::unexpected(std::string(text)); }

// The clone at its path is still the one recorded.
std::expected<void, std::string> check_clone(const selection::BoundClone& clone) {
  const selection::CloneCheck check = selection::compare_clone_identity(clone);
  if (check != selection::CloneCheck::same) return fail(selection::display_text(check));
  return {};
}

// Leaves out `other`, which callers of the interface never see. A new preference has to be added
// both here and in replace_interface_fields.
NavigationPreferencesDto interface_form(const StoredPreferences& stored) {
  return NavigationPreferencesDto{stored.divider, stored.last_navigated, stored.open_log};
}

// Assigns the known members one by one instead of replacing the whole struct, so that `other`
// survives a save.
void replace_interface_fields(StoredPreferences& stored, const NavigationPreferencesDto& preferences) {
  stored.divider = preferences.divider;
  stored.last_navigated = preferences.last_navigated;
  stored.open_log = preferences.open_log;
}

}  // namespace

std::string encode_identity(const selection::CloneIdentity& identity) {
  // The key depends on the exact JSON text of the identity. Any change to how an identity is
  // encoded changes every key, and check_claim would then refuse the existing entries as belonging
  // to another clone.
  return veltrix::file_hash_for_sync(veltrix::record::to_json_text(identity));
}

// Both ends are allowed: 0.0 and 1.0 pass, 1.01 does not. NaN needs the isfinite test because both
// comparisons are false for it. An empty map is valid.
bool valid_ratios(const std::map<std::string, NavigationDividerDto>& divider) {
  for (const auto& [key, entry] : divider) {
    if (!std::isfinite(entry.ratio) || entry.ratio < 0.0 || entry.ratio > 1.0) return false;
  }
  return true;
}

std::expected<Records, std::string> check_claim(const std::optional<saved_state::StoreObject>& store) {
  // The version is looked at before decoding, so that a later layout reads as a later
  // version rather than as a broken file.
  if (store) {
    const json::Value* navigation = store->find(kRecordKey);
    if (navigation != nullptr && navigation->is_object()) {
      const json::Value* version = navigation->as_object().find("version");
      // Only an unsigned number other than 1 is caught here, such as 2. A missing version or one
      // of another type goes on to the decoder.
      if (version != nullptr && version->kind() == json::Value::Kind::unsigned_integer && version->as_u64() != 1) {
        return fail(kOtherVersion);
      }
    }
  }
  auto records = saved_state::record_from_saved_state<Records>(
      store, kRecordKey, saved_state::MissingRecord::required,
      [](const json::Value& value) { return veltrix::record::decode<Records>(value); });
  if (!records) return std::unexpected(std::move(records.error()));

  for (const auto& [key, entry] : records->clones) {
    if (entry.identity.version != 1) return fail(kOtherIdentityVersion);
    // Computed again from the stored identity, so an entry copied or edited under a different key
    // is refused.
    if (key != encode_identity(entry.identity)) return fail(kOtherClone);
    if (!valid_ratios(entry.preferences.divider)) return fail(kInvalidPreferences);
  }
  if (records->legacy_claim) {
    // The claiming clone must have an entry of its own, because load writes the claim and that
    // entry in the same update.
    if (records->legacy_claim->version != 1 || !records->clones.contains(encode_identity(*records->legacy_claim))) {
      return fail(kClaimIncomplete);
    }
  } else if (!records->clones.empty()) {
    // Entries without a claim cannot come from load, which sets the claim with the first entry. No
    // claim and no clones is the valid starting state.
    return fail(kClaimMissing);
  }
  return std::move(*records);
}

// Copies the whole object and replaces just the "navigation" member, so that other top-level
// members of the file are kept.
saved_state::StoreObject encode_store(const std::optional<saved_state::StoreObject>& store, const Records& records) {
  saved_state::StoreObject next = store ? *store : saved_state::StoreObject{};
  next.insert_or_assign(std::string(kRecordKey), veltrix::record::to_value(records));
  return next;
}

std::expected<NavigationPreferencesDto, std::string> load(const std::filesystem::path& profile,
                                                          const selection::BoundClone& mounted) {
  if (auto same = check_clone(mounted); !same) return std::unexpected(std::move(same.error()));
  const std::string key = encode_identity(mounted.identity);
  const std::filesystem::path file = profile / kNavigationFile;
  auto read = saved_state::read_saved_state_object_or_message(file);
  if (!read) return std::unexpected(std::move(read.error()));
  auto records = check_claim(*read);
  if (!records) return std::unexpected(std::move(records.error()));
  // The usual case: an existing entry is answered without opening an update. The clone is checked
  // once more, as it may have been swapped while the file was being read.
  if (auto found = records->clones.find(key); found != records->clones.end()) {
    if (auto same = check_clone(mounted); !same) return std::unexpected(std::move(same.error()));
    return interface_form(found->second.preferences);
  }

  // Filled in by the callback below and returned only once the update has succeeded.
  NavigationPreferencesDto result;
  auto done = saved_state::update_saved_state(
      file,
      [&](std::optional<saved_state::StoreObject> current) -> std::expected<saved_state::StoreObject, std::string> {
        // The first reading may be out of date by now, so the state handed to the update is
        // validated from scratch.
        auto inside = check_claim(current);
        if (!inside) return std::unexpected(std::move(inside.error()));
        // Another load made the record after the first reading.
        if (auto found = inside->clones.find(key); found != inside->clones.end()) {
          result = interface_form(found->second.preferences);
          // Returned unchanged, so the entry the other load made is kept. It was decoded from
          // `current`, which therefore holds a value.
          return std::move(*current);
        }
        NavigationPreferencesDto chosen;
        // Only the first clone inherits the global preferences. If A loads first, it gets them and
        // becomes the claim; B, loading later, finds the claim set and keeps the
        // default-constructed `chosen`. An error from load_ui_prefs returns before the claim is
        // set, so a later load can try again.
        if (!inside->legacy_claim) {
          auto global = load_ui_prefs(profile);
          if (!global) return std::unexpected(std::move(global.error()));
          chosen = std::move(*global);
          inside->legacy_claim = mounted.identity;
        }
        // The last check before the entry is built, after the slower reading of the global file.
        if (auto same = check_clone(mounted); !same) return std::unexpected(std::move(same.error()));
        CloneRecord entry{mounted.identity, {}, {}};
        replace_interface_fields(entry.preferences, chosen);
        inside->clones.insert_or_assign(key, std::move(entry));
        result = std::move(chosen);
        return encode_store(current, *inside);
      });
  if (!done) return std::unexpected(std::move(done.error()));
  return result;
}

std::expected<void, std::string> save(const std::filesystem::path& profile, const selection::BoundClone& mounted,
                                      const NavigationPreferencesDto& preferences) {
  // Refused before any file is touched; a bad ratio once stored would make check_claim reject the
  // records of every clone.
  if (!valid_ratios(preferences.divider)) return fail(kInvalidPreferences);
  if (auto same = check_clone(mounted); !same) return std::unexpected(std::move(same.error()));
  const std::string key = encode_identity(mounted.identity);
  return saved_state::update_saved_state(
      profile / kNavigationFile,
      [&](std::optional<saved_state::StoreObject> current) -> std::expected<saved_state::StoreObject, std::string> {
        auto inside = check_claim(current);
        if (!inside) return std::unexpected(std::move(inside.error()));
        auto found = inside->clones.find(key);
        // Creating the entry here would bypass the claim and the takeover of the global
        // preferences, both of which belong to load.
        if (found == inside->clones.end()) return fail(kLoadFirst);
        // Compares the path with the identity in the store, not the caller's, so the write depends
        // on what the entry itself recorded.
        if (auto same = check_clone(selection::BoundClone{mounted.path, found->second.identity}); !same) {
          return std::unexpected(std::move(same.error()));
        }
        replace_interface_fields(found->second.preferences, preferences);
        return encode_store(current, *inside);
      });
}

std::expected<bool, std::string> ui_prefs_present(const std::filesystem::path& profile) {
  auto read = saved_state::read_saved_state_object_or_message(profile / kUiPrefsFile);
  if (!read) return std::unexpected(std::move(read.error()));
  // True for any object in the file, even an empty one, which load_ui_prefs nevertheless reads as
  // defaults.
  return read->has_value();
}

std::expected<NavigationPreferencesDto, std::string> load_ui_prefs(const std::filesystem::path& profile) {
  auto read = saved_state::read_saved_state_object_or_message(profile / kUiPrefsFile);
  if (!read) return std::unexpected(std::move(read.error()));
  // No file and an empty object both mean nothing was ever set, giving defaults. An object with
  // other members but no "prefs" is an error.
  if (!*read || (*read)->empty()) return NavigationPreferencesDto{};
  const json::Value* prefs = (*read)->find("prefs");
  if (prefs == nullptr) return fail(kGlobalPreferencesInvalid);
  auto decoded = veltrix::record::decode<NavigationPreferencesDto>(*prefs);
  // The decoder's own message is replaced by a fixed text.
  if (!decoded) return fail(kGlobalNavigationInvalid);
  if (!valid_ratios(decoded->divider)) return fail(kInvalidPreferences);
  return std::move(*decoded);
}

}  // namespace veltrix_lib::data_folder::navigation_preferences
