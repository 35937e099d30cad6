#include "app/saved_state/transaction.hpp"

#include <system_error>
#include <utility>
#include <variant>

#include "app/saved_state/atomic_write.hpp"
#include "platform/guarded.hpp"
#include "platform/log.hpp"

namespace veltrix_lib::saved_state {
namespace {

constexpr std::string_view kLogTarget = "veltrix_lib::saved_state";

// Guards no data: holding it is what serialises the transactions.
veltrix::platform::Guarded<std::monostate>& store_lock() {
  static veltrix::platform::Guarded<std::monostate> lock;
  return lock;
}

std::unexpected<std::string> fail(std::string_view text) { return std::unexpected(std::string(text)); }

}  // namespace

std::expected<void, std::string> update_saved_state(const std::filesystem::path& path,
                                                    const SavedStateChange& change) {
  return update_saved_state(path, change, KnownText{});
}

std::expected<void, std::string> update_saved_state(const std::filesystem::path& path,
                                                    const SavedStateChange& change, const KnownText& known) {
  auto held = store_lock().lock();
  if (!held) return fail(kUnavailable);

  auto first = read_saved_state(path);
  if (!first) return std::unexpected(std::move(first.error()));
  std::optional<std::expected<std::string, std::string>> recognised;
  if (*first && known.known) recognised = known.known(**first);
  bool legacy = false;
  std::string text;
  if (recognised) {
    // Bytes the caller wrote itself: a current store object, so no legacy copy either.
    if (!*recognised) return std::unexpected(std::move(recognised->error()));
    text = std::move(**recognised);
  } else {
    auto current = parse_saved_state_object_or_message(*first);
    if (!current) return std::unexpected(std::move(current.error()));
    legacy = current->has_value() && !(*current)->contains(kStoreVersionKey);

    auto changed = change(std::move(*current));
    if (!changed) return std::unexpected(std::move(changed.error()));
    changed->insert_or_assign(std::string(kStoreVersionKey), veltrix::json::Value::from_u64(kStoreVersion));
    text = write_saved_state_pretty(*changed);
  }

  if (path.has_parent_path()) {
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) return fail(kCouldNotCreateFolder);
  }
  if (legacy) {
    if (auto kept = preserve_legacy_state(path, **first); !kept) return kept;
  }

  auto second = read_saved_state(path);
  if (!second) return std::unexpected(std::move(second.error()));
  if (*second != *first) return fail(kChangedDuringOperation);

  if (auto written = write_file_atomic(path, text); !written) {
    veltrix::platform::log_warn(kLogTarget, "could not replace {}: {}", path.string(),
                                written.error().message());
    return fail(kCouldNotSave);
  }
  if (known.written) known.written(text);
  return {};
}

}  // namespace veltrix_lib::saved_state
