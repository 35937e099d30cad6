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

// A whole text's one piece, and `known.written` told of it; `text` outlives the pieces.
TextPieces whole_text(std::string& text, const KnownText& known) {
  return TextPieces{[&](const PutBytes& put) { return put(text); },
                    [&] {
                      if (known.written) known.written(text);
                    }};
}

// Given the first reading's bytes, the new text's pieces when the caller recognises them
// as a current store file it wrote, or none.
using KnownFirst = std::function<std::optional<std::expected<TextPieces, std::string>>(const std::string& first)>;

std::expected<void, std::string> replace_with(const std::filesystem::path& path, const TextPieces& pieces) {
  if (auto written = write_file_atomic_in_pieces(path, pieces.put); !written) {
    veltrix::platform::log_warn(kLogTarget, "could not replace {}: {}", path.string(), written.error().message());
    return fail(kCouldNotSave);
  }
  if (pieces.written) pieces.written();
  return {};
}

// The transaction's steps around `make`, which answers the new text's pieces from the
// store object as read, or the failure that ends the transaction.
std::expected<void, std::string> run_transaction(const std::filesystem::path& path, const SavedStateTextChange& make,
                                                 const KnownFirst& known, const KnownPieces& streamed = {}) {
  auto held = store_lock().lock();
  if (!held) return fail(kUnavailable);

  if (streamed.recognise) {
    if (auto recognised = streamed.recognise(path)) {
      // A current store file the caller wrote, so its folder is there and it has no
      // legacy copy to make.
      if (!*recognised) return std::unexpected(std::move(recognised->error()));
      if (!streamed.unchanged(path)) return fail(kChangedDuringOperation);
      return replace_with(path, **recognised);
    }
  }

  auto first = read_saved_state(path);
  if (!first) return std::unexpected(std::move(first.error()));
  std::optional<std::expected<TextPieces, std::string>> recognised;
  if (*first && known) recognised = known(**first);
  bool legacy = false;
  TextPieces pieces;
  if (recognised) {
    // Bytes the caller wrote itself: a current store object, so no legacy copy either.
    if (!*recognised) return std::unexpected(std::move(recognised->error()));
    pieces = std::move(**recognised);
  } else {
    auto current = parse_saved_state_object_or_message(*first);
    if (!current) return std::unexpected(std::move(current.error()));
    legacy = current->has_value() && !(*current)->contains(kStoreVersionKey);

    auto made = make(std::move(*current));
    if (!made) return std::unexpected(std::move(made.error()));
    pieces = std::move(*made);
  }

  if (path.has_parent_path()) {
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) return fail(kCouldNotCreateFolder);
  }
  if (legacy) {
    if (auto kept = preserve_legacy_state(path, **first); !kept) return kept;
  }

  auto unchanged = saved_state_reads_as(path, *first);
  if (!unchanged) return std::unexpected(std::move(unchanged.error()));
  if (!*unchanged) return fail(kChangedDuringOperation);

  return replace_with(path, pieces);
}

}  // namespace

std::expected<void, std::string> update_saved_state(const std::filesystem::path& path,
                                                    const SavedStateChange& change) {
  return update_saved_state(path, change, KnownText{});
}

std::expected<void, std::string> update_saved_state(const std::filesystem::path& path,
                                                    const SavedStateChange& change, const KnownText& known) {
  // The whole store object, written by the store's writer.
  std::string text;
  const auto make = [&](std::optional<StoreObject> current) -> std::expected<TextPieces, std::string> {
    auto changed = change(std::move(current));
    if (!changed) return std::unexpected(std::move(changed.error()));
    changed->insert_or_assign(std::string(kStoreVersionKey), veltrix::json::Value::from_u64(kStoreVersion));
    text = write_saved_state_pretty(*changed);
    return whole_text(text, known);
  };
  KnownFirst recognise;
  if (known.known) {
    recognise = [&](const std::string& first) -> std::optional<std::expected<TextPieces, std::string>> {
      auto answered = known.known(first);
      if (!answered) return std::nullopt;
      if (!*answered) return std::unexpected(std::move(answered->error()));
      text = std::move(**answered);
      return whole_text(text, known);
    };
  }
  return run_transaction(path, make, recognise);
}

std::expected<void, std::string> update_saved_state_in_pieces(const std::filesystem::path& path,
                                                              const SavedStateTextChange& change,
                                                              const KnownPieces& known) {
  return run_transaction(path, change, {}, known);
}

}  // namespace veltrix_lib::saved_state
