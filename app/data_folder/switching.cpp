#include "app/data_folder/switching.hpp"

#include <uuid/uuid.h>

#include <algorithm>
#include <cstdint>
#include <utility>

#include "app/data_folder/change.hpp"
#include "app/data/identity_records.hpp"
#include "app/git/origin.hpp"
#include "app/lib/app.hpp"
#include "app/lib/repository_context.hpp"
#include "app/saved_state/transaction.hpp"
#include "app/sync/runtime.hpp"
#include "app/sync/storage.hpp"
#include "core/json/render.hpp"
#include "core/record/record.hpp"
#include "core/uuid.hpp"
#include "platform/path_components.hpp"
#include "platform/unicode.hpp"

namespace veltrix_lib::data_folder::switching {
namespace {

using saved_state::SavedStateFailure;
using selection::SavedSelection;
namespace json = veltrix::json;

// The same clone: the same path, component by component, and an equal identity.
bool same_clone(const selection::BoundClone& a, const selection::BoundClone& b) {
  return veltrix::platform::same_path(a.path.native(), b.path.native()) && a.identity == b.identity;
}

bool same_change(const Committed& a, const Committed& b) {
  return a.id == b.id && same_clone(a.previous, b.previous) && same_clone(a.destination, b.destination) &&
         a.origin_url == b.origin_url;
}

}  // namespace

std::expected<std::optional<selection::BoundClone>, selection::SelectionError> check_pending_selection(
    const std::filesystem::path& file) {
  auto recorded = selection::read_saved_selection(file, false);
  if (!recorded) return std::unexpected(recorded.error());
  if (!*recorded) return std::nullopt;
  const SavedSelection& record = **recorded;
  auto fresh = selection::identify_clone(record.path);
  if (!fresh) return std::unexpected(fresh.error());
  if (!record.identity) {
    if (!selection::write_selection(file, record, *fresh)) {
      return std::unexpected(selection::selection_error::Storage{});
    }
  } else if (*record.identity != fresh->identity) {
    return std::unexpected(selection::selection_error::CloneChanged{});
  }
  if (auto failed = selection::check_error(selection::compare_clone_identity(*fresh))) {
    return std::unexpected(*failed);
  }
  return std::move(*fresh);
}

std::expected<void, std::string> save_verified_selection(const std::filesystem::path& file,
                                                         const Committed& committed) {
  auto fresh = selection::inspect_clone(committed.destination.path);
  if (!fresh) return std::unexpected(std::string(selection::display_text(selection::CloneCheck::unavailable)));
  if (*fresh != committed.destination.identity) {
    return std::unexpected(std::string(selection::display_text(selection::CloneCheck::changed)));
  }
  return saved_state::update_saved_state(
      file,
      [&](std::optional<saved_state::StoreObject> current) -> std::expected<saved_state::StoreObject, std::string> {
        const auto fail = [](std::string_view text) { return std::unexpected(std::string(text)); };
        if (!current) return fail("Missing repository selection");
        // Checked before the selection is decoded, whose failure would only say "invalid".
        const json::Value* replacement = current->find("replacement");
        if (replacement != nullptr && !replacement->is_object()) return fail("Invalid repository change");
        auto record = selection::read_clone_identity(current);
        if (!record) return fail(saved_state::failure_message(record.error()));
        if (!*record) return fail("Missing repository selection");
        auto journal = read_replacement(*current, **record);
        if (!journal) return fail(saved_state::failure_message(journal.error()));
        if (!*journal) return fail("Missing repository change");
        if (!same_change((*journal)->committed, committed)) return fail("The repository change was superseded");
        const selection::CloneCheck check = selection::compare_clone_identity(committed.destination);
        if (check != selection::CloneCheck::same) return fail(selection::display_text(check));
        saved_state::StoreObject next = std::move(*current);
        next.find("replacement")->as_object().insert_or_assign("status", json::Value(std::string_view("active")));
        return next;
      });
}

namespace {

constexpr std::string_view kCloneUnavailable = "Could not verify the physical data clone";
constexpr std::string_view kCloneReplaced = "The saved data clone was replaced";

// The clone at `clone.path` still is `clone`, read freshly.
std::expected<void, std::string> still_the_clone(const selection::BoundClone& clone) {
  auto fresh = selection::inspect_clone(clone.path);
  if (!fresh) return std::unexpected(std::string(kCloneUnavailable));
  if (*fresh != clone.identity) return std::unexpected(std::string(kCloneReplaced));
  return {};
}

// The selection and journal members of a begun change, over `current`; every other
// key, and members of an earlier "replacement" the journal does not have, are kept.
std::expected<saved_state::StoreObject, std::string> begun_document(saved_state::StoreObject current,
                                                                   const Committed& change) {
  if (!veltrix::platform::is_valid_utf8(change.destination.path.native())) {
    return std::unexpected(std::string("Could not encode selection"));
  }
  if (!veltrix::platform::is_valid_utf8(change.previous.path.native())) {
    return std::unexpected(std::string("Could not encode replacement"));
  }
  json::Object replacement;
  if (const json::Value* earlier = current.find("replacement"); earlier != nullptr && earlier->is_object()) {
    replacement = earlier->as_object();
  }
  json::Value committed = veltrix::record::to_value(change);
  for (const json::Member& member : committed.as_object()) replacement.insert_or_assign(member.key, member.value);
  replacement.insert_or_assign("version", json::Value::from_u64(1));
  replacement.insert_or_assign("status", json::Value(std::string_view("pending")));
  current.insert_or_assign("clone_schema_version", json::Value::from_u64(2));
  current.insert_or_assign("path", json::Value(change.destination.path.string()));
  current.insert_or_assign("clone_identity", veltrix::record::to_value(change.destination.identity));
  current.insert_or_assign("replacement", json::Value(std::move(replacement)));
  return current;
}

}  // namespace

std::shared_ptr<Pending> pending_state(lib::App& app) {
  return app.state_or_create<Pending>([] { return std::make_shared<Pending>(); });
}

std::expected<Committed, std::string> verify_saved_clone(const std::filesystem::path& file,
                                                         const PreparedChange& prepared) {
  if (auto previous = still_the_clone(prepared.previous); !previous) return std::unexpected(previous.error());
  auto fresh = selection::inspect_candidate(git::GitRunner(), prepared.destination.path);
  if (!fresh) return std::unexpected(std::move(fresh.error()));
  if (!veltrix::platform::same_path(fresh->path.native(), prepared.destination.path.native()) ||
      fresh->identity != prepared.destination.identity || fresh->origin_url != prepared.origin_url ||
      fresh->origin != prepared.origin) {
    return std::unexpected(std::string("The selected clone or its remote changed; review the selection again"));
  }
  Committed change{prepared.id, prepared.previous, prepared.destination, prepared.origin_url};
  auto written = saved_state::update_saved_state(
      file,
      [&](std::optional<saved_state::StoreObject> current) -> std::expected<saved_state::StoreObject, std::string> {
        // Compared as values, so that a reformatted but equal file passes.
        if (!current || *current != prepared.snapshot) {
          return std::unexpected(std::string("The saved repository selection changed; review the selection again"));
        }
        if (auto previous = still_the_clone(prepared.previous); !previous) return std::unexpected(previous.error());
        const selection::CloneCheck check = selection::compare_clone_identity(prepared.destination);
        if (check != selection::CloneCheck::same) return std::unexpected(std::string(selection::display_text(check)));
        return begun_document(std::move(*current), change);
      });
  if (!written) return std::unexpected(std::move(written.error()));
  return change;
}

std::expected<PreparedChange, std::string> prepare_change(const std::filesystem::path& file,
                                                          const selection::BoundClone& mounted,
                                                          const std::filesystem::path& candidate) {
  const auto fail = [](std::string_view text) { return std::unexpected(std::string(text)); };
  auto read = saved_state::read_saved_state_object(file);
  if (!read) return fail(saved_state::failure_message(read.error()));
  if (!*read) return fail("No saved repository selection");
  auto record = selection::read_clone_identity(*read);
  if (!record) return fail(saved_state::failure_message(record.error()));
  if (!*record) return fail("No saved repository selection");
  const SavedSelection& saved = **record;
  if (!saved.identity || !veltrix::platform::same_path(saved.path.native(), mounted.path.native()) ||
      *saved.identity != mounted.identity) {
    return fail("The active repository selection changed");
  }
  auto journal = read_replacement(**read, saved);
  if (!journal) return fail(saved_state::failure_message(journal.error()));
  if (*journal && (*journal)->status == Status::pending) {
    return fail("Finish recovering the repository change before choosing another clone");
  }
  if (auto failed = selection::check_error(selection::compare_clone_identity(mounted))) {
    return fail(selection::display_text(*failed));
  }
  std::error_code error;
  const std::filesystem::path canonical = std::filesystem::canonical(mounted.path, error);
  if (error) return fail("The active clone is unavailable");
  const selection::BoundClone previous{canonical, mounted.identity};
  if (auto failed = selection::check_error(selection::compare_clone_identity(previous))) {
    return fail(selection::display_text(*failed));
  }
  auto found = selection::inspect_candidate(git::GitRunner(), candidate);
  if (!found) return std::unexpected(std::move(found.error()));
  if (found->identity == mounted.identity) return fail("This clone is already selected");
  return PreparedChange{veltrix::random_uuid_v4(), previous, {found->path, found->identity},
                        std::move(found->origin_url), std::move(found->origin), std::move(**read)};
}

std::expected<TargetSnapshot, ChangeFailure> capture_target_snapshot(lib::App& app) {
  auto runtime = app.state<sync::ManagedSyncRuntime>();
  if (!runtime) return std::unexpected(ChangeFailure::unavailable);
  auto held = runtime->lock();
  if (!held) return std::unexpected(ChangeFailure::unavailable);
  auto targets = sync::storage::load_targets((*held)->targets_path);
  if (!targets) return std::unexpected(ChangeFailure::storage);
  return TargetSnapshot{(*held)->home, std::move(*targets)};
}

std::expected<std::filesystem::path, ChangeFailure> runtime_state_path(lib::App& app) {
  auto runtime = app.state<sync::ManagedSyncRuntime>();
  if (!runtime) return std::unexpected(ChangeFailure::unavailable);
  auto held = runtime->lock();
  if (!held) return std::unexpected(ChangeFailure::unavailable);
  return (*held)->state_path;
}

std::expected<Preview, ChangeFailure> stage_prepared_change(lib::App& app, const std::filesystem::path& candidate) {
  auto state_path = runtime_state_path(app);
  if (!state_path) return std::unexpected(state_path.error());
  const std::filesystem::path file = state_path->replace_filename(selection::kSelectionFile);
  auto mounted_state = app.state<selection::MountedClone>();
  if (!mounted_state) return std::unexpected(ChangeFailure::unavailable);
  auto mounted = mounted_state->verified_clone();
  if (!mounted) return std::unexpected(ChangeFailure::changed);
  if (!*mounted) return std::unexpected(ChangeFailure::unavailable);
  auto prepared = prepare_change(file, **mounted, candidate);
  if (!prepared) return std::unexpected(ChangeFailure::invalid_candidate);
  auto snapshot = capture_target_snapshot(app);
  if (!snapshot) return std::unexpected(snapshot.error());
  std::uint64_t count = snapshot->home ? 1 : 0;
  for (const auto& [context, targets] : snapshot->targets.by_context) count += targets.size();
  Preview preview{prepared->id, path_text(prepared->destination.path), prepared->origin,
                  static_cast<std::uint32_t>(std::min<std::uint64_t>(count, UINT32_MAX))};
  auto entry = std::make_shared<const PendingEntry>(
      PendingEntry{std::move(*prepared), std::move(*snapshot), repository_context::current_token(app)});
  auto slot = pending_state(app)->slot.lock();
  if (!slot) return std::unexpected(ChangeFailure::unavailable);
  **slot = std::move(entry);
  return preview;
}

}  // namespace veltrix_lib::data_folder::switching
