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
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/ipc/dto/pr.hpp"
#include "app/ipc/dto/pr_publication.hpp"
#include "app/lib/app.hpp"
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
inline constexpr std::string_view kUnreadableContent = "Could not read approved publication content";
inline constexpr std::string_view kContentUnavailable = "Approved publication content unavailable";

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

// A planned file with the approved bytes it was hashed from; none for a deletion.
struct HashedFile {
  PlannedFile file;
  std::optional<std::string> bytes;
};

// One rename of a publication, both paths data-relative.
struct PlannedRename {
  std::string old_path;
  std::string new_path;
};

// A stored record with the file it lives in. `approved` holds the bytes of the planned
// files by path (a later file of one path wins) only when this process wrote it; a
// record read back has none.
struct PublicationRecord {
  std::filesystem::path state_file;
  Intent intent;
  std::map<std::string, std::string, std::less<>> approved;
};

// The planned file of `relative_path` beneath `data_root`. A delete must pass
// `clone_scope::ensure_deletable_path` (its refusal is the error) and has no bytes; a
// create or update reads the regular file without following a link, else "Could not
// read approved publication content: " with the quoted path, ": " and why (a link, no
// regular file, or the system's text).
std::expected<HashedFile, std::string> hash_publication_file(const std::filesystem::path& data_root,
                                                             std::string_view relative_path,
                                                             ipc::dto::pr::PrFileOp kind);

// The planned files of a publication: `operations` in their order, then each rename as
// the delete of its old path followed by the create of its new path. The first failure
// is the result and nothing gathered before it survives.
std::expected<std::vector<HashedFile>, std::string> collect_publication_contents(
    const std::filesystem::path& data_root,
    const std::vector<std::pair<std::string, ipc::dto::pr::PrFileOp>>& operations,
    const std::vector<PlannedRename>& renames);

// Stores a new record (a fresh id, version 1, the files without their bytes) with
// `begin_publication`; nothing may be sent unless it succeeded.
std::expected<PublicationRecord, std::string> write_publication_record(
    const std::filesystem::path& state_file, ipc::dto::pr_publication::PrPublicationOperation operation,
    std::string branch, std::optional<std::string> before_tip, std::optional<std::uint32_t> pr_number,
    std::vector<HashedFile> files);

// The record stored in the PR state file, without approved bytes; none when there is
// none. A record that fails validation is left in place.
std::expected<std::optional<PublicationRecord>, std::string> read_publication_record(
    const std::filesystem::path& state_file);

// The approved bytes of `relative_path`, or "Approved publication content unavailable".
std::expected<std::string_view, std::string> approved_content(const PublicationRecord& record,
                                                              std::string_view relative_path);

// The record stored in `store`, the object of the PR state file at `state_file`, in this
// order: the file's attribution-scope check and its texts; no member or null is none;
// a value that does not decode "Invalid publication record"; a version other than 1, an
// id that is no UUID (in any form `read_uuid` takes) or a branch outside "veltrix/"
// "Publication record requires recovery". Either of these two is logged as a warning
// with the file's path and the text, never the record's content.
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
