#pragma once
// The common ground of the application's own JSON files in the profile folder: one
// store object per file, the version key `_veltrix_store_version` (the integer 1;
// absent in a legacy file), how a file is read and classified, its pretty written
// form, the one-time ".legacy-v0" copy of a legacy file, and the lookup of one record
// in a store object. Reading takes no lock and never changes, renames or deletes a
// file, so an invalid or newer file stays as it was.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/json/value.hpp"

namespace veltrix_lib::saved_state {

using StoreObject = veltrix::json::Object;

inline constexpr std::string_view kStoreVersionKey = "_veltrix_store_version";
inline constexpr std::uint64_t kStoreVersion = 1;
inline constexpr std::string_view kLegacySuffix = ".legacy-v0";

inline constexpr std::string_view kCouldNotRead = "Could not read saved state";
inline constexpr std::string_view kInvalid = "Saved state is invalid; its original file was preserved";
inline constexpr std::string_view kUnsupportedVersion = "Saved state requires a different Veltrix version";
inline constexpr std::string_view kMissingRecord = "Saved state is missing a required record";
inline constexpr std::string_view kInvalidPath = "Invalid saved-state path";
inline constexpr std::string_view kCouldNotPreserve = "Could not preserve the previous saved state";
inline constexpr std::string_view kCopyNeedsReview = "The previous-state recovery copy needs review";

// Why a file that exists is not usable, in this order.
enum class SavedStateFailure { unreadable, invalid, unsupported_version };

// "Could not read saved state", "Saved state is invalid; its original file was
// preserved" or "Saved state requires a different Veltrix version".
std::string_view failure_message(SavedStateFailure kind);

// A file read and classified: none when there is no file, the store object (current
// or legacy), or why it cannot be used.
using SavedStateRead = std::expected<std::optional<StoreObject>, SavedStateFailure>;
// The same with the failure as its message.
using SavedStateObject = std::expected<std::optional<StoreObject>, std::string>;

// The whole file as bytes; none when there is no file. Any other failure (no access,
// a folder at the path, a file where a folder should be) is "Could not read saved
// state".
std::expected<std::optional<std::string>, std::string> read_saved_state(
    const std::filesystem::path& path);

// Whether the file at `path` holds exactly `expected` (none: there is no file), read in
// pieces rather than held whole; fails as `read_saved_state` does.
std::expected<bool, std::string> saved_state_reads_as(const std::filesystem::path& path,
                                                      const std::optional<std::string>& expected);

// Classifies already read content. The text must be one JSON object with optional
// whitespace around it (a byte-order mark is refused; a repeated key keeps its last
// value); its version key must be absent or a non-negative integer: 1 is current, any
// other integer `unsupported_version`, anything else (a string, -1, 1.0) `invalid`.
SavedStateRead check_store_version(const std::optional<std::string>& content);

// `read_saved_state` and `check_store_version`, with a read failure as `unreadable`.
SavedStateRead read_saved_state_object(const std::filesystem::path& path);
SavedStateObject read_saved_state_object_or_message(const std::filesystem::path& path);
SavedStateObject parse_saved_state_object_or_message(const std::optional<std::string>& content);

// The written form: two spaces per level, keys in byte order at every depth (so the
// version key comes first), "{}" and "[]" when empty, no final line break.
std::string write_saved_state_pretty(const StoreObject& store);

// Makes the legacy copy "<name>.legacy-v0" beside `path` holding `content`, created
// exclusively and flushed; accepts an existing copy with exactly these bytes. Fails
// with "Invalid saved-state path" (no file name), "Could not preserve the previous
// saved state" (a partial copy is removed) or "The previous-state recovery copy needs
// review" (a copy with other bytes, or one that cannot be read, is left as it is).
std::expected<void, std::string> preserve_legacy_state(const std::filesystem::path& path,
                                                       std::string_view content);

enum class MissingRecord { allowed, required };

// The record under `key`, decoded by `decode` (a callable from a JSON value to an
// expected record): `fallback` when there is no file, and when the key is absent and
// the record may be missing; "Saved state is missing a required record" when it may
// not; "Saved state is invalid; its original file was preserved" when it does not
// decode (the decoder's own words are dropped).
template <class T, class Decode>
std::expected<T, std::string> record_from_saved_state(const std::optional<StoreObject>& store,
                                                      std::string_view key, MissingRecord missing,
                                                      Decode&& decode, T fallback = T{}) {
  if (!store) return fallback;
  const veltrix::json::Value* value = store->find(key);
  if (value == nullptr) {
    if (missing == MissingRecord::allowed) return fallback;
    return std::unexpected(std::string(kMissingRecord));
  }
  auto decoded = std::forward<Decode>(decode)(*value);
  if (!decoded) return std::unexpected(std::string(kInvalid));
  return T(std::move(*decoded));
}

}  // namespace veltrix_lib::saved_state
