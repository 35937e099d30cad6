#pragma once
// The load-modify-save transaction that every change of a saved-state file runs: under
// one process-wide lock, read the file, let the change compute the new store object,
// add the version key, and replace the file atomically, unless the file changed on
// disk in between. An invalid file or one of another version is never overwritten.
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/saved_state/atomic_write.hpp"
#include "app/saved_state/store.hpp"

namespace veltrix_lib::saved_state {

inline constexpr std::string_view kUnavailable = "Saved state is unavailable";
inline constexpr std::string_view kCouldNotCreateFolder = "Could not create the saved-state folder";
inline constexpr std::string_view kChangedDuringOperation =
    "Saved state changed during the operation; reload before retrying";
inline constexpr std::string_view kCouldNotSave = "Could not save state";

// Given the store object as read (none when there is no file), the complete new store
// object, or a failure text that becomes the transaction's result. A change starts
// from the object it is given (an empty one when none) and replaces only its own
// record keys, so members it does not know survive. It hands values back through the
// caller's own variables. It must not start another transaction or wait for work that
// does: the lock is not re-entrant.
using SavedStateChange =
    std::function<std::expected<StoreObject, std::string>(std::optional<StoreObject> current)>;

// Runs one transaction on the file at `path`. The lock is held from the first read to
// the end of the write, the change included; transactions on any file of the process
// run one after the other. The file's parent folders are created when missing; a
// legacy file first gets its ".legacy-v0" copy. Fails with the store's texts, the
// change's own text, "Saved state is unavailable" (once a change ended by an exception
// while holding the lock, for the rest of the process), "Could not create the
// saved-state folder", "Saved state changed during the operation; reload before
// retrying" (the bytes on disk differ from the first reading) or "Could not save
// state"; nothing is written then.
std::expected<void, std::string> update_saved_state(const std::filesystem::path& path,
                                                    const SavedStateChange& change);

// What a caller that keeps the text it wrote lends a transaction: `known` is given the
// first reading's bytes and answers the complete new text, version key included, when
// it recognises them as a current store file it wrote (the file is then neither parsed
// nor given to `change`), or none; `written` is told every text the transaction wrote.
struct KnownText {
  std::function<std::optional<std::expected<std::string, std::string>>(const std::string& first)> known;
  std::function<void(const std::string& text)> written;
};

// `update_saved_state` with `known`'s shortcut; same texts.
std::expected<void, std::string> update_saved_state(const std::filesystem::path& path,
                                                    const SavedStateChange& change, const KnownText& known);

// A new file's complete text, version key included, handed over in pieces, and what is
// done once the file holds it.
struct TextPieces {
  std::function<std::expected<void, veltrix::platform::SystemError>(const PutBytes& put)> put;
  std::function<void()> written;  // may be empty
};

// A change that writes the new text itself, so a long file is never held whole as a
// value tree or a text. As `SavedStateChange` otherwise.
using SavedStateTextChange =
    std::function<std::expected<TextPieces, std::string>(std::optional<StoreObject> current)>;

// What a change that writes its text lends a transaction when it knows the file it wrote
// last by a fingerprint of its bytes, so a long file is never held whole: `recognise`
// reads the file itself, a piece at a time, and answers the new text's pieces when it
// holds a current store file the caller wrote (it is then neither parsed nor given to
// the change), or none; `unchanged` reads it so again right before it is replaced and
// tells whether it still holds those bytes.
struct KnownPieces {
  std::function<std::optional<std::expected<TextPieces, std::string>>(const std::filesystem::path& path)> recognise;
  std::function<bool(const std::filesystem::path& path)> unchanged;
};

// `update_saved_state` with `known`'s shortcut, for a change that writes its text; same
// texts, and a failure of `put` is "Could not save state".
std::expected<void, std::string> update_saved_state_in_pieces(const std::filesystem::path& path,
                                                              const SavedStateTextChange& change,
                                                              const KnownPieces& known);

}  // namespace veltrix_lib::saved_state
