#pragma once
// The write-ahead publication record: before the first request of a create, update or
// close reaches the hosting service, its `Intent` is stored under "publication" of the
// PR state file in use, so that a publication cut short can be inspected and settled
// instead of being sent again on a guess. At most one is stored per file; null or no
// member means none. Each change is one store transaction that first reads the stored
// record; a failure leaves the file as it was.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ipc/dto/pr_publication.hpp"
#include "app/pr/pr_state.hpp"
#include "app/saved_state/store.hpp"

namespace veltrix_lib::lib {
class App;
}

namespace veltrix_lib::pr::publication {

inline constexpr std::string_view kPublicationKey = "publication";
inline constexpr std::string_view kNeedsReview = "A publication still needs review";
inline constexpr std::string_view kRecordChanged = "Publication record changed";
inline constexpr std::string_view kInvalidRecord = "Invalid publication record";
inline constexpr std::string_view kRequiresRecovery = "Publication record requires recovery";
inline constexpr std::string_view kAccountChanged = "Publication account changed";
inline constexpr std::string_view kConfirmedPrMissing = "Confirmed PR is missing";

// One approved file change. Its approved bytes stay in memory beside the record.
struct PlannedFile {
  std::string relative_path;
  std::optional<std::string> exact_hash;  // SHA-256 of the exact bytes; none for a deletion
  std::string sync_hash;                  // `file_hash_for_sync`; of empty content for a deletion
  friend bool operator==(const PlannedFile&, const PlannedFile&) = default;
};

// Equal when every member is, `files` element by element in order.
struct Intent {
  std::uint32_t version = 1;
  std::string id;  // a random UUID, new for every record
  ipc::dto::pr_publication::PrPublicationOperation operation =
      ipc::dto::pr_publication::PrPublicationOperation::Create;
  std::string branch;  // begins with "veltrix/"
  std::optional<std::string> before_tip;
  std::optional<std::uint32_t> pr_number;
  std::vector<PlannedFile> files;
  friend bool operator==(const Intent&, const Intent&) = default;

  // The record as stored: all seven members, none left out.
  veltrix::json::Value to_value() const;
};

// The record stored in `store`, the object of the PR state file at `state_file`, in this
// order: the file's attribution-scope check and its texts; no member or null is none;
// a value that does not decode "Invalid publication record"; a version other than 1, an
// id that is no UUID (in any form `read_uuid` takes) or a branch outside "veltrix/"
// "Publication record requires recovery".
std::expected<std::optional<Intent>, std::string> parse_publication_intent(
    const std::filesystem::path& state_file, const std::optional<saved_state::StoreObject>& store);

// Stores `intent` while none is stored; else "A publication still needs review".
std::expected<void, std::string> begin_publication(const std::filesystem::path& state_file, const Intent& intent);

// Sets "publication" to null while the stored record equals `expected`; else
// "Publication record changed".
std::expected<void, std::string> clear_publication(const std::filesystem::path& state_file, const Intent& expected);

// As `clear_publication`, and replaces "state" with `state` in the same write.
std::expected<void, std::string> settle_publication(const std::filesystem::path& state_file, const Intent& expected,
                                                    const pr_state::PrState& state);

// Settles `intent`, read from `state_file`, once the inspection `review` proved its
// outcome, under the pull-request runtime's lock: an applied create or update attributes
// every planned file to the review's pull request with its `sync_hash`; an applied close
// drops every entry of that pull request; anything else keeps the entries. One
// `settle_publication` writes them; only then does the runtime take them, and a close
// marks the pull request recently closed and leaves the cached open ones. The poller is
// woken to rebuild its attribution snapshot. Fails with "Publication state unavailable",
// "Publication account changed" (the runtime uses another state file), "Confirmed PR is
// missing" (applied without a number) or the transaction's text, changing nothing.
std::expected<void, std::string> record_publication_files(lib::App& app, const std::filesystem::path& state_file,
                                                          const Intent& intent,
                                                          const ipc::dto::pr_publication::PrPublicationReview& review);

}  // namespace veltrix_lib::pr::publication
