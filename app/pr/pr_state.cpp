/*
 * Loads, checks and saves the per-file pull-request state held in a saved-state file. The record
 * descriptions give the stored form, which to_value writes and checked_pr_state decodes. Existing
 * content passes through checked_pr_state on a load and before a save. The writers call it inside
 * the update_saved_state callback, so check and replacement belong to one transaction, and an
 * error returned from the callback abandons the write.
 */
#include "app/pr/pr_state.hpp"

#include <utility>

#include "app/pr/attribution_scope.hpp"
#include "app/pr/scoped_file.hpp"
#include "app/saved_state/transaction.hpp"
#include "core/record/record.hpp"

namespace veltrix::record {

// The quoted names are the stored keys, so renaming one cuts off values already saved. Every field
// is defaulted, so an entry may omit it.
template <>
inline const auto record_of<veltrix_lib::pr::pr_state::FilePrState> = record(
    "FilePrState", "veltrix_lib::pr::pr_state", doc(" The pull-request state of one data file."),
    field("pending_pr", &veltrix_lib::pr::pr_state::FilePrState::pending_pr,
          " The number of the open pull request that carries the file's change, or null.", defaulted),
    field("last_pushed_sha", &veltrix_lib::pr::pr_state::FilePrState::last_pushed_sha,
          " The content hash of the file as last pushed to its pull request's branch, or null;\n"
          " not a git object name.",
          defaulted),
    field("conflict", &veltrix_lib::pr::pr_state::FilePrState::conflict,
          " The file's pull request is marked as conflicting; false when absent.", defaulted));

// A state object without "files" decodes to an empty map, whereas a store object without "state"
// is an error.
template <>
inline const auto record_of<veltrix_lib::pr::pr_state::PrState> = record(
    "PrState", "veltrix_lib::pr::pr_state", doc(" The per-file pull-request state of a PR state file."),
    field("files", &veltrix_lib::pr::pr_state::PrState::files, " The files by data-relative path.", defaulted));

}  // namespace veltrix::record

namespace veltrix_lib::pr::pr_state {
namespace {

using saved_state::StoreObject;

}  // namespace

veltrix::json::Value PrState::to_value() const { return veltrix::record::to_value(*this); }

std::expected<PrState, std::string> checked_pr_state(const std::filesystem::path& path,
                                                     const std::optional<StoreObject>& store) {
  // The scope check runs first, so a file that fails it is refused before its state is decoded.
  if (auto checked = attribution_scope::read_attribution_scope(path, store); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  return saved_state::record_from_saved_state<PrState>(
      store, kStateKey, saved_state::MissingRecord::required,
      [](const veltrix::json::Value& value) { return veltrix::record::decode<PrState>(value); });
}

std::expected<PrState, std::string> load_pr_state(const std::filesystem::path& path) {
  auto store = saved_state::read_saved_state_object_or_message(path);
  if (!store) return std::unexpected(std::move(store.error()));
  // Two layers are unwrapped: the outer one reports a failed read, the inner one is empty when
  // there is no file.
  return checked_pr_state(path, *store);
}

std::expected<void, std::string> save_pr_state(const std::filesystem::path& path, const PrState& state) {
  return saved_state::update_saved_state(
      path, [&](std::optional<StoreObject> current) -> std::expected<StoreObject, std::string> {
        // The stored state is only a check: the caller's replaces it whole.
        if (auto stored = checked_pr_state(path, current); !stored) return std::unexpected(std::move(stored.error()));
        // Starting from the current object keeps its other members; an empty one is used only when
        // no file exists.
        StoreObject next = current ? std::move(*current) : StoreObject{};
        next.insert_or_assign(std::string(kStateKey), state.to_value());
        return next;
      });
}

std::expected<PrState, std::string> create_scoped_pr_state(const std::filesystem::path& path,
                                                           const attribution_scope::Scope& scope,
                                                           const PrState& initial) {
  // The callback replaces this value when it finds an existing file, so the caller gets the state
  // that is really stored.
  PrState in_force = initial;
  auto done = saved_state::update_saved_state(
      path, [&](std::optional<StoreObject> current) -> std::expected<StoreObject, std::string> {
        if (current) {
          auto stored = checked_pr_state(path, current);
          if (!stored) return std::unexpected(std::move(stored.error()));
          in_force = std::move(*stored);
          // Hands the object back unchanged, so the other writer's scope and state survive.
          return std::move(*current);
        }
        StoreObject created;
        // Scope and state enter the new file in the same write, so no reader finds the state
        // without the scope it is checked against.
        created.insert_or_assign(
            std::string(scoped_file::scope_key(scoped_file::ScopedFileKind::PrAttributionFile)), scope.to_value());
        created.insert_or_assign(std::string(kStateKey), initial.to_value());
        return created;
      });
  if (!done) return std::unexpected(std::move(done.error()));
  return in_force;
}

}  // namespace veltrix_lib::pr::pr_state
