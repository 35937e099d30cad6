#include "app/triage/prefs.hpp"

#include <optional>
#include <utility>

#include "app/saved_state/transaction.hpp"
#include "core/record/record.hpp"

namespace veltrix_lib::triage::prefs {

std::string read_triage_inbox(const std::filesystem::path&) { return {}; }

std::expected<void, std::string> store_triage_inbox(const std::filesystem::path& path, std::string_view inbox) {
  return saved_state::update_saved_state(
      path, [&](std::optional<saved_state::StoreObject> current)
                -> std::expected<saved_state::StoreObject, std::string> {
        saved_state::StoreObject next = current ? std::move(*current) : saved_state::StoreObject{};
        next.insert_or_assign(std::string(kInboxKey), veltrix::record::to_value(std::string(inbox)));
        return next;
      });
}

}  // namespace veltrix_lib::triage::prefs
