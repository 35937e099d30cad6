#include "app/pr/publication.hpp"

#include <utility>

#include "app/pr/attribution_scope.hpp"
#include "app/pr/runtime.hpp"
#include "app/saved_state/transaction.hpp"
#include "core/record/record.hpp"
#include "core/uuid.hpp"

namespace veltrix::record {

template <>
inline const auto record_of<veltrix_lib::pr::publication::PlannedFile> = record(
    "PlannedFile", "veltrix_lib::pr::publication", doc(" One approved file change of a publication."),
    field("relative_path", &veltrix_lib::pr::publication::PlannedFile::relative_path,
          " The data-relative path of the file."),
    field("exact_hash", &veltrix_lib::pr::publication::PlannedFile::exact_hash,
          " SHA-256 of the file's exact approved bytes; null when the publication deletes it."),
    field("sync_hash", &veltrix_lib::pr::publication::PlannedFile::sync_hash,
          " The content hash of the approved bytes; of empty content for a deletion."));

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

using saved_state::StoreObject;

std::unexpected<std::string> fail(std::string_view text) { return std::unexpected(std::string(text)); }

bool is_acceptable(const Intent& intent) {
  return intent.version == 1 && veltrix::read_uuid(intent.id).has_value() && intent.branch.starts_with("veltrix/");
}

// The stored record must equal `expected`; then "publication" becomes null.
std::expected<StoreObject, std::string> cleared(const std::filesystem::path& state_file,
                                                std::optional<StoreObject> current, const Intent& expected) {
  auto stored = parse_publication_intent(state_file, current);
  if (!stored) return std::unexpected(std::move(stored.error()));
  if (!*stored || **stored != expected) return fail(kRecordChanged);
  current->insert_or_assign(std::string(kPublicationKey), veltrix::json::Value());
  return std::move(*current);
}

}  // namespace

veltrix::json::Value Intent::to_value() const { return veltrix::record::to_value(*this); }

std::expected<std::optional<Intent>, std::string> parse_publication_intent(
    const std::filesystem::path& state_file, const std::optional<StoreObject>& store) {
  if (auto checked = attribution_scope::read_attribution_scope(state_file, store); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  const veltrix::json::Value* value = store ? store->find(kPublicationKey) : nullptr;
  if (value == nullptr || value->is_null()) return std::nullopt;
  auto intent = veltrix::record::decode<Intent>(*value);
  if (!intent) return fail(kInvalidRecord);
  if (!is_acceptable(*intent)) return fail(kRequiresRecovery);
  return std::optional<Intent>(std::move(*intent));
}

std::expected<void, std::string> begin_publication(const std::filesystem::path& state_file, const Intent& intent) {
  return saved_state::update_saved_state(
      state_file, [&](std::optional<StoreObject> current) -> std::expected<StoreObject, std::string> {
        auto stored = parse_publication_intent(state_file, current);
        if (!stored) return std::unexpected(std::move(stored.error()));
        if (*stored) return fail(kNeedsReview);
        StoreObject next = current ? std::move(*current) : StoreObject{};
        next.insert_or_assign(std::string(kPublicationKey), intent.to_value());
        return next;
      });
}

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
  if (r.state_path != state_file) return std::unexpected(std::string(kAccountChanged));

  pr_state::PrState settled{r.files};
  const bool applied = review.status == PrPublicationStatus::Applied;
  const bool close = intent.operation == PrPublicationOperation::Close;
  if (applied) {
    if (!review.pr_number) return std::unexpected(std::string(kConfirmedPrMissing));
    const std::uint32_t number = *review.pr_number;
    if (close) {
      std::erase_if(settled.files, [&](const auto& entry) { return entry.second.pending_pr == number; });
    } else {
      for (const PlannedFile& file : intent.files) {
        settled.files.insert_or_assign(file.relative_path, pr_state::FilePrState{number, file.sync_hash, false});
      }
    }
  }
  // Saved under the lock, so that memory and file cannot disagree.
  if (auto saved = settle_publication(state_file, intent, settled); !saved) return saved;
  r.files = std::move(settled.files);
  if (applied && close) {
    mark_recently_closed(r, *review.pr_number);
    std::erase_if(r.open_prs, [&](const auto& pr) { return pr.number == *review.pr_number; });
  }
  r.attribution_reconciled = false;
  r.poll_notify->notify();
  return {};
}

}  // namespace veltrix_lib::pr::publication
