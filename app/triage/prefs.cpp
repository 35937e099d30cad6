/*
 * Reads and changes one remembered inbox value in a saved-state file under the profile folder.
 * Reading falls through to the built-in default whenever a step yields nothing usable, so callers
 * get a folder text in each case. Saving trims and refuses blank input first, then hands over to
 * store_triage_inbox, which does the change in one transaction.
 */
#include "app/triage/prefs.hpp"

#include <optional>
#include <utility>

#include "app/lib/product.hpp"
#include "app/saved_state/store.hpp"
#include "app/saved_state/transaction.hpp"
#include "core/field_rules.hpp"
#include "core/record/record.hpp"
#include "platform/log.hpp"
#include "platform/unicode.hpp"

namespace veltrix_lib::triage::prefs {

std::string read_triage_inbox(const std::filesystem::path& profile_folder) {
  const auto read = saved_state::read_saved_state_object(profile_folder / kPrefsFile);
  // Two layers are tested here: whether the read worked, and whether it found an object. A miss in
  // either ends at the default below.
  if (read && *read) {
    const veltrix::json::Value* found = (*read)->find(std::string(kInboxKey));
    if (found && found->is_string()) {
      const std::string_view trimmed = veltrix::platform::trim_white_space(found->as_string());
      // The file is the user's to edit: a value the door would refuse is not used.
      auto fault = trimmed.empty() ? std::optional<std::string>(kEmptyInbox) : veltrix::field_rules::inbox_fault(trimmed);
      // trimmed is only a view, so the result is copied into a string of its own.
      if (!fault) return std::string(trimmed);
      veltrix::platform::log_warn("veltrix_lib::triage::prefs", "{}: the remembered inbox is not used: {}",
                                  kPrefsFile, *fault);
    }
  }
  return std::string(lib::product::kTriageInbox);
}

std::expected<void, std::string> save_triage_inbox(const std::filesystem::path& profile_folder,
                                                   std::string_view inbox) {
  const std::string_view trimmed = veltrix::platform::trim_white_space(inbox);
  if (trimmed.empty()) return std::unexpected(std::string(kEmptyInbox));
  return store_triage_inbox(profile_folder / kPrefsFile, trimmed);
}

std::expected<void, std::string> store_triage_inbox(const std::filesystem::path& path, std::string_view inbox) {
  return saved_state::update_saved_state(
      path, [&](std::optional<saved_state::StoreObject> current)
                -> std::expected<saved_state::StoreObject, std::string> {
        // Starting from the current object, not an empty one, is what keeps the other members.
        saved_state::StoreObject next = current ? std::move(*current) : saved_state::StoreObject{};
        next.insert_or_assign(std::string(kInboxKey), veltrix::record::to_value(std::string(inbox)));
        return next;
      });
}

}  // namespace veltrix_lib::triage::prefs
