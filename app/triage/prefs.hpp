#pragma once
// The remembered triage inbox in "triage-prefs.json": the member "inbox", the folder
// into which diagnosis packages go, as a JSON string.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace veltrix_lib::triage::prefs {

inline constexpr std::string_view kInboxKey = "inbox";

// The inbox to offer for the diagnosis: the empty text, the neutral default, until the
// triage content is built; `profile_folder` is where "triage-prefs.json" lies.
std::string read_triage_inbox(const std::filesystem::path& profile_folder);

// Sets "inbox" to `inbox` (already trimmed by the caller) in one saved-state
// transaction, keeping every other member; creates the file when missing. Fails with
// the transaction's text.
std::expected<void, std::string> store_triage_inbox(const std::filesystem::path& path, std::string_view inbox);

}  // namespace veltrix_lib::triage::prefs
