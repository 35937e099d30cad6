#pragma once
// The remembered triage inbox in "triage-prefs.json": the member "inbox", the folder
// into which diagnosis packages go, as a JSON string.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace veltrix_lib::triage::prefs {

inline constexpr std::string_view kPrefsFile = "triage-prefs.json";
inline constexpr std::string_view kInboxKey = "inbox";
inline constexpr std::string_view kEmptyInbox = "The inbox folder is empty";
// The remembered inbox, trimmed, or the built-in default when the file is missing,
// unusable or holds no non-blank string or one that `field_rules::inbox_fault` refuses (logged with
// its refusal); `profile_folder` is where "triage-prefs.json" lies. Never fails.
std::string read_triage_inbox(const std::filesystem::path& profile_folder);

// Remembers `inbox` trimmed. Fails with "The inbox folder is empty" when nothing is left
// (the file stays as it was), or with the transaction's text.
std::expected<void, std::string> save_triage_inbox(const std::filesystem::path& profile_folder,
                                                   std::string_view inbox);

// Sets "inbox" to `inbox` (already trimmed by the caller) in one saved-state
// transaction, keeping every other member; creates the file when missing. Fails with
// the transaction's text.
std::expected<void, std::string> store_triage_inbox(const std::filesystem::path& path, std::string_view inbox);

}  // namespace veltrix_lib::triage::prefs
