/*
 * Keeps a durable record of one publication from before it is sent until its outcome is settled.
 * collect_publication_contents reads and hashes the files; write_publication_record stores the
 * intent through begin_publication and keeps the approved bytes in memory for approved_content.
 * clear_publication and settle_publication remove the record, but only while it still equals the
 * caller's intent. record_publication_files connects this to the runtime: under its lock it works
 * out the new attributions, settles the file and only then updates memory. Reads and changes of
 * the stored record go through parse_publication_intent, so an unusable record stops them all.
 */
#include "app/pr/publication.hpp"

#include <sys/stat.h>

#include <utility>

#include "app/data/data_files.hpp"
#include "app/git/files.hpp"
#include "app/pr/attribution_scope.hpp"
#include "app/pr/clone_scope.hpp"
#include "app/pr/runtime.hpp"
#include "app/saved_state/transaction.hpp"
#include "core/content_hash.hpp"
#include "core/json/render.hpp"
#include "core/record/record.hpp"
#include "core/uuid.hpp"
#include "platform/log.hpp"

namespace veltrix::record {

// The two hashes serve different ends: exact_hash pins the approved bytes, while sync_hash becomes
// the file's last_pushed_sha and is later compared with file_hash_for_sync of the working file.
template <>
inline const auto record_of<veltrix_lib::pr::publication::PlannedFile> = record(
    "PlannedFile", "veltrix_lib::pr::publication", doc(" One approved file change of a publication."),
    field("relative_path", &veltrix_lib::pr::publication::PlannedFile::relative_path,
          " The data-relative path of the file."),
    field("exact_hash", &veltrix_lib::pr::publication::PlannedFile::exact_hash,
          " SHA-256 of the file's exact approved bytes; null when the publication deletes it."),
    field("sync_hash", &veltrix_lib::pr::publication::PlannedFile::sync_hash,
          " The content hash of the approved bytes; of empty content for a deletion."));

// Stored records outlive the process that wrote them, and is_acceptable takes version 1 alone, so
// a new format number must be admitted there too.
template <>
inline const auto record_of<veltrix_lib::pr::publication::Intent> = record(
    "Intent", "veltrix_lib::pr::publication",
    doc(" The write-ahead record of one publication, stored before anything is sent."),
    field("version", &veltrix_lib::pr::publication::Intent::version, " The record's format; 1."),
    field("id", &veltrix_lib::pr::publication::Intent::id, " A random UUID that identifies this publication."),
    field("operation", &veltrix_lib::pr::publication::Intent::operation, " Create, update or close."),
    field("branch", &veltrix_lib::pr::publication::Intent::branch,
          " The pull request's branch, beginning with \"veltrix/\"."),
    field("before_tip", &veltrix_lib::pr::publication::Intent::before_tip,
          " The branch's commit before an update; null otherwise."),
    field("pr_number", &veltrix_lib::pr::publication::Intent::pr_number,
          " The pull request's number; null for a create."),
    field("files", &veltrix_lib::pr::publication::Intent::files,
          " The approved file changes in the caller's order; empty for a close."));

}  // namespace veltrix::record

namespace veltrix_lib::pr::publication {
namespace {

using ipc::dto::pr::PrFileOp;
using saved_state::StoreObject;

constexpr const char* kLogModule = "veltrix_lib::pr::publication";

std::unexpected<std::string> fail(std::string_view text) { return std::unexpected(std::string(text)); }

// Write-ahead evidence: kept for the user to settle by hand, never dropped; the log names
// the file and the reason, never the record's content.
std::unexpected<std::string> unusable(const std::filesystem::path& state_file, std::string_view text) {
  veltrix::platform::log_warn(kLogModule, "the publication record in {} cannot be used: {}", state_file.string(), text);
  return fail(text);
}

// Tests what decoding cannot: a record may have the right shape and still be refused. The branch
// prefix includes the slash, so "veltrix/docs" passes and "veltrix-docs" does not.
bool is_acceptable(const Intent& intent) {
  return intent.version == 1 && veltrix::read_uuid(intent.id).has_value() && intent.branch.starts_with("veltrix/");
}

// The stored record must equal `expected`; then "publication" becomes null.
std::expected<StoreObject, std::string> cleared(const std::filesystem::path& state_file,
                                                std::optional<StoreObject> current, const Intent& expected) {
  // A record that cannot be parsed is an error here, so it is never cleared by accident.
  auto stored = parse_publication_intent(state_file, current);
  if (!stored) return std::unexpected(std::move(stored.error()));
  // An absent record counts as changed too, so clearing the same intent twice fails the second
  // time. The emptiness test must come first, because the comparison dereferences the record.
  if (!*stored || **stored != expected) return fail(kRecordChanged);
  // current surely holds an object here, since the record was just found in it. Null is written
  // instead of removing the member; parse_publication_intent reads both as none.
  current->insert_or_assign(std::string(kPublicationKey), veltrix::json::Value());
  return std::move(*current);
}

}  // namespace

// "Could not read approved publication content: <path>: <why>", the path quoted as
// debug texts quote it: a link (there or on the way), no regular file, or the system's text.
static std::string unreadable_text(const std::filesystem::path& data_root, std::string_view relative_path) {
  namespace data_files = veltrix_lib::commands::data_files;
  // Runs after a read has already failed and inspects the path afresh, only to choose the wording.
  // The last branch covers a path that looks like a regular file now although reading it failed.
  std::string why;
  auto status = data_files::entry_status(data_root, relative_path);
  if (!status) {
    why = data_files::is_escape(status.error()) ? "a link on the way" : data_files::error_text(status.error().code);
  } else if (S_ISLNK(status->st_mode)) {
    why = "it is a link";
  } else if (!S_ISREG(status->st_mode)) {
    why = "it is not a regular file";
  } else {
    why = "it could not be read";
  }
  return std::string(kUnreadableContent) + ": " + veltrix::json::quote_debug(relative_path) + ": " + why;
}

std::expected<HashedFile, std::string> hash_publication_file(const std::filesystem::path& data_root,
                                                             std::string_view relative_path, PrFileOp kind) {
  // A deletion is decided by its path alone and its content is never read. The hash of empty
  // content fills sync_hash, so the entry still has a value to record as last pushed.
  if (kind == PrFileOp::Delete) {
    if (auto refused = clone_scope::ensure_deletable_path(data_root, relative_path)) {
      return std::unexpected(std::move(*refused));
    }
    return HashedFile{PlannedFile{std::string(relative_path), std::nullopt, veltrix::file_hash_for_sync("")},
                      std::nullopt};
  }
  // The path comes from the interface: read beneath the root, never through a link.
  auto bytes = git::read_working_file(data_root, relative_path);
  if (!bytes) return fail(unreadable_text(data_root, relative_path));
  // Both hashes come from the buffer that is kept, so a later edit on disk cannot separate the
  // approved bytes from their hashes. They must be computed before the next line moves the buffer
  // away.
  PlannedFile file{std::string(relative_path), veltrix::sha256_hex(*bytes), veltrix::file_hash_for_sync(*bytes)};
  return HashedFile{std::move(file), std::move(*bytes)};
}

std::expected<std::vector<HashedFile>, std::string> collect_publication_contents(
    const std::filesystem::path& data_root, const std::vector<std::pair<std::string, PrFileOp>>& operations,
    const std::vector<PlannedRename>& renames) {
  std::vector<HashedFile> collected;
  // Appends only after hashing succeeded; each caller below returns at the first error, which
  // discards the whole list.
  auto add = [&](std::string_view path, PrFileOp kind) -> std::expected<void, std::string> {
    auto hashed = hash_publication_file(data_root, path, kind);
    if (!hashed) return std::unexpected(std::move(hashed.error()));
    collected.push_back(std::move(*hashed));
    return {};
  };
  for (const auto& [path, kind] : operations) {
    if (auto added = add(path, kind); !added) return std::unexpected(std::move(added.error()));
  }
  // An update of c.md and a rename of a.md to b.md give three entries: update c.md, delete a.md,
  // create b.md.
  for (const PlannedRename& rename : renames) {
    if (auto added = add(rename.old_path, PrFileOp::Delete); !added) return std::unexpected(std::move(added.error()));
    if (auto added = add(rename.new_path, PrFileOp::Create); !added) return std::unexpected(std::move(added.error()));
  }
  return collected;
}

std::expected<PublicationRecord, std::string> write_publication_record(
    const std::filesystem::path& state_file, ipc::dto::pr_publication::PrPublicationOperation operation,
    std::string branch, std::optional<std::string> before_tip, std::optional<std::uint32_t> pr_number,
    std::vector<HashedFile> files) {
  PublicationRecord record{state_file, Intent{}, {}};
  record.intent.id = veltrix::random_uuid_v4();
  record.intent.operation = operation;
  record.intent.branch = std::move(branch);
  record.intent.before_tip = std::move(before_tip);
  record.intent.pr_number = pr_number;
  record.intent.files.reserve(files.size());
  for (HashedFile& hashed : files) {
    // Must run before the next line moves hashed.file, whose relative_path is the key. Deletions
    // have no bytes and get no entry in approved.
    if (hashed.bytes) record.approved.insert_or_assign(hashed.file.relative_path, std::move(*hashed.bytes));
    record.intent.files.push_back(std::move(hashed.file));
  }
  // On failure the local record and its bytes are dropped, so the caller receives nothing to send
  // from.
  if (auto begun = begin_publication(state_file, record.intent); !begun) {
    return std::unexpected(std::move(begun.error()));
  }
  return record;
}

std::expected<std::optional<PublicationRecord>, std::string> read_publication_record(
    const std::filesystem::path& state_file) {
  auto store = saved_state::read_saved_state_object_or_message(state_file);
  if (!store) return std::unexpected(std::move(store.error()));
  auto intent = parse_publication_intent(state_file, *store);
  if (!intent) return std::unexpected(std::move(intent.error()));
  // No record is a success with an empty optional, distinct from the errors above for an
  // unreadable store or an unusable record.
  if (!*intent) return std::nullopt;
  // approved stays empty, so approved_content fails for every path of a record read back from
  // disk.
  return std::optional<PublicationRecord>(PublicationRecord{state_file, std::move(**intent), {}});
}

// The view points into the record's map and is valid only while that record lives and the entry is
// unchanged. An empty file gives an empty view, not an error; a planned deletion gives the error
// unless the path also has bytes from another entry.
std::expected<std::string_view, std::string> approved_content(const PublicationRecord& record,
                                                              std::string_view relative_path) {
  auto found = record.approved.find(relative_path);
  if (found == record.approved.end()) return fail(kContentUnavailable);
  return std::string_view(found->second);
}

veltrix::json::Value Intent::to_value() const { return veltrix::record::to_value(*this); }

std::expected<std::optional<Intent>, std::string> parse_publication_intent(
    const std::filesystem::path& state_file, const std::optional<StoreObject>& store) {
  if (auto checked = attribution_scope::read_attribution_scope(state_file, store); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  const veltrix::json::Value* value = store ? store->find(kPublicationKey) : nullptr;
  // Covers three cases alike: no store, no member, and the null left by an earlier clear.
  if (value == nullptr || value->is_null()) return std::nullopt;
  auto intent = veltrix::record::decode<Intent>(*value);
  // Returning an error instead of none matters: begin_publication would take none as free space
  // and overwrite the record.
  if (!intent) return unusable(state_file, kInvalidRecord);
  if (!is_acceptable(*intent)) return unusable(state_file, kRequiresRecovery);
  return std::optional<Intent>(std::move(*intent));
}

std::expected<void, std::string> begin_publication(const std::filesystem::path& state_file, const Intent& intent) {
  return saved_state::update_saved_state(
      state_file, [&](std::optional<StoreObject> current) -> std::expected<StoreObject, std::string> {
        // Checked inside the transaction, so two writers cannot both find the place free and store
        // their intents.
        auto stored = parse_publication_intent(state_file, current);
        if (!stored) return std::unexpected(std::move(stored.error()));
        // Any stored record blocks, even one equal to intent, so a repeated call fails.
        if (*stored) return fail(kNeedsReview);
        StoreObject next = current ? std::move(*current) : StoreObject{};
        next.insert_or_assign(std::string(kPublicationKey), intent.to_value());
        return next;
      });
}

// Leaves "state" alone; when attributions change as well, settle_publication writes both together.
std::expected<void, std::string> clear_publication(const std::filesystem::path& state_file, const Intent& expected) {
  return saved_state::update_saved_state(state_file, [&](std::optional<StoreObject> current) {
    return cleared(state_file, std::move(current), expected);
  });
}

std::expected<void, std::string> settle_publication(const std::filesystem::path& state_file, const Intent& expected,
                                                    const pr_state::PrState& state) {
  return saved_state::update_saved_state(
      state_file, [&](std::optional<StoreObject> current) -> std::expected<StoreObject, std::string> {
        auto next = cleared(state_file, std::move(current), expected);
        // Added only when clearing succeeded; otherwise the error passes through and nothing is
        // written. One write for both members means an interruption cannot leave the record
        // cleared beside the old attributions.
        if (next) next->insert_or_assign(std::string(pr_state::kStateKey), state.to_value());
        return next;
      });
}

std::expected<void, std::string> record_publication_files(lib::App& app, const std::filesystem::path& state_file,
                                                          const Intent& intent,
                                                          const ipc::dto::pr_publication::PrPublicationReview& review) {
  using ipc::dto::pr_publication::PrPublicationOperation;
  using ipc::dto::pr_publication::PrPublicationStatus;
  auto runtime = app.state<ManagedPrRuntime>();
  if (!runtime) return std::unexpected(std::string(kPublicationStateUnavailable));
  auto held = runtime->lock();
  if (!held) return std::unexpected(std::string(kPublicationStateUnavailable));
  PrRuntime& r = **held;
  // Compared under the lock, because r.files belongs to the file the runtime uses now. Settling
  // another file would write one account's attributions into the other's state.
  if (r.state_path != state_file) return std::unexpected(std::string(kAccountChanged));

  // Starts from a full copy because settling replaces "state" whole; beginning with the planned
  // files alone would lose every other entry. r.files stays untouched until the save succeeds.
  pr_state::PrState settled{r.files};
  const bool applied = review.status == PrPublicationStatus::Applied;
  const bool close = intent.operation == PrPublicationOperation::Close;
  // Any other status skips this block, yet the record is still cleared and the attributions are
  // written back as they were.
  if (applied) {
    if (!review.pr_number) return std::unexpected(std::string(kConfirmedPrMissing));
    const std::uint32_t number = *review.pr_number;
    if (close) {
      // Closing number 12 removes each path whose pending_pr is 12; paths of number 15 or of no
      // pull request stay.
      std::erase_if(settled.files, [&](const auto& entry) { return entry.second.pending_pr == number; });
    } else {
      for (const PlannedFile& file : intent.files) {
        // Replaces an existing entry, so a path attributed to number 7 moves to 12 when 12
        // publishes it. The conflict flag starts again at false, and the stored hash makes
        // pending_row report no change until the file's content differs.
        settled.files.insert_or_assign(file.relative_path, pr_state::FilePrState{number, file.sync_hash, false});
      }
    }
  }
  // Saved under the lock, so that memory and file cannot disagree.
  if (auto saved = settle_publication(state_file, intent, settled); !saved) return saved;
  r.files = std::move(settled.files);
  if (applied && close) {
    // The number can be dereferenced because an applied review without one has already returned
    // above.
    forget_own_close(r, *review.pr_number);
  }
  // Set before the notification, so the woken poller finds the flag already false. This happens
  // for every settled outcome, not just applied ones.
  r.attribution_reconciled = false;
  r.poll_notify->notify();
  return {};
}

}  // namespace veltrix_lib::pr::publication
