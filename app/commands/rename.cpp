/*
 * Gives an artifact a new slug and carries the change into the files that refer to it. rename()
 * makes the refusals that depend on other runtimes, then holds the workspace lock while
 * rewrite_references() validates, tries every rewrite without writing, and applies them with the
 * artifact itself last. Disk changes come before the matching workspace update, so a failed write
 * leaves the old entry in memory. The outcome of each file goes into the batch result. A capture
 * of both paths is set only when a non-context rename completes, and rename() needs it to queue
 * the delete approval and record the ledger hint.
 */
#include "app/commands/rename.hpp"

#include <optional>
#include <utility>

#include "app/commands/create.hpp"
#include "app/side_files/memory_meta.hpp"
#include "app/side_files/workflow_denylist.hpp"
#include "app/data/artifact_ids.hpp"
#include "app/data/context_relative_path.hpp"
#include "app/data/data_files.hpp"
#include "app/data/paths.hpp"
#include "app/pr/rename_ledger.hpp"
#include "app/pr/runtime.hpp"
#include "app/sync/pending_deletes.hpp"
#include "app/sync/storage.hpp"
#include "core/model/content.hpp"
#include "core/model/context.hpp"
#include "core/model/flow.hpp"
#include "core/model/identifiers.hpp"
#include "core/model/prompt.hpp"
#include "core/parser/context_values.hpp"
#include "core/parser/markdown.hpp"
#include "core/parser/prompt.hpp"
#include "core/resolve/corpus.hpp"
#include "platform/log.hpp"
#include "platform/unicode.hpp"

namespace veltrix_lib::commands::rename {
namespace {

using ipc::dto::workspace::BatchEntry;
using ipc::dto::workspace::BatchEntryStatus;
using veltrix::model::ArtifactId;
using veltrix::model::ArtifactKind;

constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";

// The identity's current slug: its sub-path for a memory.
std::string_view slug_of(const ArtifactId& id) {
  // The `requires` test picks the member by whether the identity has a sub-path, so the variants
  // need not be named. The returned view points into `id`, which must outlive it.
  return std::visit(
      [](const auto& value) -> std::string_view {
        if constexpr (requires { value.subpath; }) {
          return value.subpath;
        } else {
          return value.slug;
        }
      },
      id.value);
}

// The same variant and scope under the new slug; a memory moves to the one level it names.
ArtifactId renamed(const ArtifactId& id, std::string_view new_slug) {
  // Copying first keeps kind and scope. A memory's sub-path is replaced whole: "a/b" renamed to
  // "c" becomes "c", not "a/c".
  ArtifactId next = id;
  std::visit(
      [&](auto& value) {
        if constexpr (requires { value.subpath; }) {
          value.subpath = std::string(new_slug);
        } else {
          value.slug = std::string(new_slug);
        }
      },
      next.value);
  return next;
}

// The entry on disk that stands for the artifact: the skill's folder for a skill.
std::string disk_relative(const ArtifactId& id) {
  std::string relative = id.relative_path();
  // Cutting at the last slash turns "a/b/c" into "a/b", so the move takes along everything in the
  // skill's folder.
  if (id.kind() == ArtifactKind::Skill) relative.resize(relative.rfind('/'));
  return relative;
}

std::expected<std::string, std::string> read_text(const std::filesystem::path& root, const std::string& relative) {
  auto bytes = data_files::read(root, relative);
  const std::string shown = (root / relative).string();
  if (!bytes) return std::unexpected("read " + shown + ": " + data_files::error_text(bytes.error().code));
  // Text that is not UTF-8 is refused here, before a parser or the workspace can receive it. The
  // message has the same "read <path>:" form as an I/O failure.
  if (!veltrix::platform::is_valid_utf8(*bytes)) return std::unexpected("read " + shown + ": " + std::string(kNotUtf8));
  return std::move(*bytes);
}

std::string write_failure_text(const std::filesystem::path& root, const std::string& relative,
                               const data_files::WriteFailure& failure) {
  const std::filesystem::path path = root / relative;
  const std::string error = data_files::error_text(failure.error.code);
  // A failed parent creation names the parent folder, since that is what could not be made; the
  // other two steps name the file itself.
  switch (failure.step) {
    case data_files::WriteFailure::Step::create_parent: return "create " + path.parent_path().string() + ": " + error;
    case data_files::WriteFailure::Step::write: return "write " + path.string() + ": " + error;
    case data_files::WriteFailure::Step::stat: return "stat " + path.string() + ": " + error;
  }
  std::unreachable();
}

// Reads, parses and renders a record after `set_slug`; `Message` turns a failure into
// its display text.
template <class Read, class Write, class Message>
std::expected<std::string, std::string> reslugged(std::string_view text, Read read, Write write, Message message,
                                                  std::string_view new_slug) {
  // The slug is changed on the parsed record and the whole file is rendered again from it, so the
  // output has the writer's form rather than the old text with one line edited.
  auto record = read(text);
  if (!record) return std::unexpected(message(record.error()));
  record->slug = std::string(new_slug);
  auto written = write(*record);
  if (!written) return std::unexpected(message(written.error()));
  return std::move(*written);
}

std::string frontmatter_message(const veltrix::parser::FrontmatterError& error) { return error.message(); }
std::string plain_message(const std::string& error) { return error; }

// The own file's text with the new slug: a content, prompt or flow, or a context's
// values.yaml, read at `relative`.
std::expected<std::string, std::string> own_text(const std::filesystem::path& root, ArtifactKind kind,
                                                 const std::string& relative, std::string_view new_slug) {
  // The text comes from disk, not from the workspace's copy. If the artifact refers to itself, its
  // group was written earlier in the batch, and this read picks up that change.
  auto text = read_text(root, relative);
  if (!text) return text;
  switch (kind) {
    case ArtifactKind::Content:
      return reslugged(*text, &veltrix::read_content, &veltrix::format_content_frontmatter, &frontmatter_message,
                       new_slug);
    case ArtifactKind::Prompt:
      return reslugged(*text, &veltrix::parser::parse_prompt, &veltrix::parser::render_prompt_file,
                       &frontmatter_message, new_slug);
    case ArtifactKind::Flow:
      return reslugged(
          *text, &veltrix::model::Flow::from_yaml_str,
          [](const veltrix::model::Flow& flow) { return flow.to_yaml_string(); }, &plain_message, new_slug);
    case ArtifactKind::Context:
      return reslugged(*text, &veltrix::parser::parse_context_values, &veltrix::parser::render_context_yaml,
                       &frontmatter_message, new_slug);
    // The text of these kinds is returned as it stands. Callers test rewrites_own_file first or
    // pass a context, so they do not normally get here.
    case ArtifactKind::Skill:
    case ArtifactKind::Command:
    case ArtifactKind::Agent:
    case ArtifactKind::Memory: return std::move(*text);
  }
  std::unreachable();
}

// Has to agree with the switch in own_text. True means a new file is written and the old one
// removed; false means the entry is moved as it is, with no slug changed inside.
bool rewrites_own_file(ArtifactKind kind) {
  return kind == ArtifactKind::Content || kind == ArtifactKind::Prompt || kind == ArtifactKind::Flow ||
         kind == ArtifactKind::Context;
}

// Steps 1 to 4 of a group's rewrite: the new text, or the reason.
std::expected<std::string, std::string> group_text(const std::filesystem::path& root, const ReferrerGroup& group,
                                                   std::string_view old_slug, std::string_view new_slug) {
  // Serves both the dry run and the real pass. The real pass reads the file again, so an edit made
  // between the two is either carried over or reported as a failure.
  auto text = read_text(root, group.artifact.relative_path());
  if (!text) return text;
  return rewrite_text(group, *text, old_slug, new_slug);
}

std::expected<void, std::string> rewrite_group(veltrix::workspace::Workspace& workspace,
                                               fs::self_writes::RecentSelfWrites& self_writes,
                                               const ReferrerGroup& group, std::string_view old_slug,
                                               std::string_view new_slug) {
  const std::filesystem::path& root = workspace.root();
  auto text = group_text(root, group, old_slug, new_slug);
  if (!text) return std::unexpected(std::move(text.error()));
  const std::string relative = group.artifact.relative_path();
  // The path is recorded before the write and settled after it. The workspace takes the new text
  // last, with the value the write returned, so a failed write leaves the old text in memory.
  self_writes.record(root / relative);
  auto written = data_files::write(root, relative, *text);
  if (!written) return std::unexpected(write_failure_text(root, relative, written.error()));
  self_writes.settle(root / relative);
  workspace.put_text(group.artifact, std::move(*text), *written);
  return {};
}

std::expected<void, std::string> move_context(veltrix::workspace::Workspace& workspace,
                                              fs::self_writes::RecentSelfWrites& self_writes,
                                              const ArtifactId& old_id, const ArtifactId& new_id,
                                              std::string_view old_slug, std::string_view new_slug) {
  const std::filesystem::path& root = workspace.root();
  const std::string from = "contexts/" + std::string(old_slug);
  const std::string to = "contexts/" + std::string(new_slug);
  self_writes.record(root / from);
  self_writes.record(root / to);
  // The folder moves as a whole and an existing target is not replaced. From here on values.yaml
  // exists only under the new path, which is why the next read uses `new_id`.
  if (auto moved = data_files::move_no_replace(root, from, to); !moved) {
    return std::unexpected("rename " + (root / from).string() + " -> " + (root / to).string() + ": " +
                           data_files::error_text(moved.error().code));
  }
  const std::string values = new_id.relative_path();
  auto text = own_text(root, ArtifactKind::Context, values, new_slug);
  if (!text) return std::unexpected(std::move(text.error()));
  self_writes.record(root / values);
  auto written = data_files::write(root, values, *text);
  if (!written) return std::unexpected(write_failure_text(root, values, written.error()));
  // The workspace changes only after the folder move and the values.yaml write have both
  // succeeded: the old entry goes, the scope is renamed, and the new text is stored under the new
  // id.
  workspace.remove(old_id);
  workspace.rename_context_scope(old_slug, new_slug);
  workspace.put_text(new_id, std::move(*text), *written);
  return {};
}

// Every entry starts as not attempted, so those behind a failure already carry the right status
// when the batch stops.
BatchEntry entry_of(const ArtifactId& id, std::string label) {
  return BatchEntry{artifact_id_to_dto(id), std::move(label), {BatchEntryStatus::NotAttempted{}}};
}

std::uint32_t count_of(std::size_t n) { return static_cast<std::uint32_t>(n); }

std::string protected_message(std::string_view slug) {
  return "context '" + std::string(slug) + "' is protected and cannot be renamed";
}

// A context the registry still lists targets for would strand them under the old slug.
std::expected<void, std::string> refuse_context_with_targets(const std::filesystem::path& targets_path,
                                                             std::string_view slug) {
  // A target list that cannot be loaded refuses the rename as well. A context that is absent from
  // the list, or listed with no targets, passes.
  auto targets = sync::storage::load_targets(targets_path);
  if (!targets) return std::unexpected(std::move(targets.error()));
  const auto listed = targets->by_context.find(std::string(slug));
  if (listed != targets->by_context.end() && !listed->second.empty()) {
    return std::unexpected("context '" + std::string(slug) + "' has sync targets — remove them before renaming it");
  }
  return {};
}

void warn_ledger(std::string_view text) {
  veltrix::platform::log_warn(kRenameModule, "rename: persisting the rename ledger failed: {}", text);
}

}  // namespace

RenameCapture capture_of(const ArtifactId& old_id, const ArtifactId& new_id) {
  // Both paths leave with forward slashes, so the capture has the same form on Windows as
  // elsewhere.
  auto slashed = [](std::string path) {
    std::ranges::replace(path, '\\', '/');
    return path;
  };
  return RenameCapture{slashed(old_id.relative_path()), slashed(new_id.relative_path())};
}

std::string label_of(const ArtifactId& id) { return id.relative_path(); }

std::expected<std::filesystem::path, std::string> absolute_path_of(const std::filesystem::path& data_root,
                                                                   const ArtifactId& id) {
  return artifact_disk_path(data_root, id);
}

std::shared_ptr<lib::PollWake> push_delete_approval(sync::SyncRuntime& runtime, std::string context,
                                                     std::string prefix) {
  // Takes the runtime by reference, so the caller holds its lock. The wake handle is returned
  // rather than notified here, which lets the caller release that lock first.
  runtime.clone.delete_approvals.push_back(
      sync::DeleteApproval{std::move(context), std::move(prefix), sync::pending_deletes::approval_now()});
  return runtime.poll_notify;
}

std::expected<void, std::string> move_artifact(veltrix::workspace::Workspace& workspace,
                                               fs::self_writes::RecentSelfWrites& self_writes,
                                               const ArtifactId& old_id, const ArtifactId& new_id,
                                               std::string_view new_slug) {
  // A hook for tests, run when set. It fires after the referrers are rewritten and before the
  // artifact moves, contexts included.
  if (testing::before_move) testing::before_move();
  if (const auto* context = std::get_if<ArtifactId::Context>(&old_id.value)) {
    return move_context(workspace, self_writes, old_id, new_id, context->slug, new_slug);
  }
  const std::filesystem::path& root = workspace.root();
  const std::string from = disk_relative(old_id);
  const std::string to = disk_relative(new_id);
  const std::filesystem::path p = root / from;
  const std::filesystem::path q = root / to;
  self_writes.record(p);
  self_writes.record(q);
  // The destination's parent is prepared before the old file is touched, so a failure here leaves
  // the artifact in place.
  if (auto parent = data_files::open_parent(root, to, true); !parent) {
    return std::unexpected("create " + q.parent_path().string() + ": " + data_files::error_text(parent.error().code));
  }

  if (!rewrites_own_file(old_id.kind())) {
    if (auto moved = data_files::move_no_replace(root, from, to); !moved) {
      return std::unexpected("rename " + p.string() + " -> " + q.string() + ": " +
                             data_files::error_text(moved.error().code));
    }
    self_writes.settle(p);
    self_writes.settle(q);
    // The content did not change, so the removed entry's text and modification time are reused
    // under the new id without another read. If the workspace held no entry, nothing is added.
    if (auto entry = workspace.remove(old_id)) workspace.put_text(new_id, std::move(entry->text), entry->mtime);
    return {};
  }

  auto text = own_text(root, old_id.kind(), from, new_slug);
  if (!text) return std::unexpected(std::move(text.error()));
  // Never over a file that appeared at the new path since the checks.
  auto written = data_files::write_new(root, to, *text);
  std::optional<std::string> stat_failure;
  if (!written) {
    // A failed stat means the new file is written and only its modification time is unknown. The
    // old file must still be removed, or both would remain, so this failure is kept and returned
    // after the removal. Any other failure stops here with the old file intact.
    if (written.error().step != data_files::WriteFailure::Step::stat) {
      return std::unexpected(write_failure_text(root, to, written.error()));
    }
    stat_failure = write_failure_text(root, to, written.error());
  }
  self_writes.settle(q);
  // Removal comes after the new file is written, so stopping between the two leaves two copies
  // rather than none.
  if (auto removed = data_files::remove(root, from); !removed) {
    return std::unexpected("remove " + p.string() + ": " + data_files::error_text(removed.error().code));
  }
  self_writes.settle(p);
  // Without a modification time `written` holds no value to pass on, so the function returns
  // before the workspace update reads it.
  if (stat_failure) return std::unexpected(std::move(*stat_failure));
  workspace.remove(old_id);
  workspace.put_text(new_id, std::move(*text), *written);
  return {};
}

// Reports failure in two ways. An unexpected result is a refusal made before any write. Once the
// entries are listed, a failure is returned inside the batch instead, with `interrupted` set and
// the reason on the entry concerned. The caller must hold the workspace lock throughout.
std::expected<RenameBatch, std::string> rewrite_references(veltrix::workspace::Workspace& workspace,
                                                           fs::self_writes::RecentSelfWrites& self_writes,
                                                           const ArtifactId& old_id, std::string_view new_slug) {
  const std::filesystem::path& root = workspace.root();
  if (auto checked = old_id.checked_disk_path(root); !checked) return std::unexpected(std::move(checked.error()));
  const std::string old_label = label_of(old_id);
  // Tested before the entry lookup so that such a file gets advice on how to fix it instead of
  // "artifact not found".
  if (workspace.is_non_utf8(old_id)) {
    return std::unexpected(old_label + " is not valid UTF-8 text; save it as UTF-8 before renaming it");
  }
  if (!workspace.get_entry(old_id)) return std::unexpected("artifact not found: " + old_label);
  const auto* context = std::get_if<ArtifactId::Context>(&old_id.value);
  if (context && workflow_denylist::blocked_workflow_types(root).contains(context->slug)) {
    return std::unexpected("context '" + context->slug + "' is on the workflow-type denylist — remove it there first");
  }
  if (!veltrix::model::is_slug_charset(new_slug)) {
    return std::unexpected("\"" + std::string(new_slug) + "\" is not a valid kebab-case slug");
  }
  // The new name makes a new file: the create rules beyond the character set.
  if (auto fault = veltrix::model::new_name_fault("slug", new_slug)) return std::unexpected(std::move(*fault));
  if (context && new_slug == "global") return std::unexpected(std::string("\"global\" is reserved and cannot name a context"));
  const std::string old_slug(slug_of(old_id));
  // Without this test the current slug would go on to the occupancy check and be reported as an
  // artifact that already exists.
  if (new_slug == old_slug) return std::unexpected(std::string("the new slug is the same as the current slug"));

  const ArtifactId new_id = renamed(old_id, new_slug);
  auto new_path = new_id.checked_disk_path(root);
  if (!new_path) return std::unexpected(std::move(new_path.error()));
  const std::string new_label = label_of(new_id);
  // The target counts as taken if the workspace has it as text, knows it as a non-UTF-8 file, or
  // finds something on disk that it has not loaded.
  if (workspace.get_entry(new_id) || workspace.is_non_utf8(new_id) ||
      data_files::entry_status(root, disk_relative(new_id))) {
    return std::unexpected("an artifact already exists at " + new_label);
  }
  // A context moves as a folder, so the folder has to be free too. One that holds other files but
  // no values.yaml would pass the check above.
  if (context) {
    const std::string folder = "contexts/" + std::string(new_slug);
    if (data_files::entry_status(root, folder)) {
      return std::unexpected("an artifact already exists at " + (root / folder).string());
    }
  }

  const std::vector<ReferrerGroup> groups =
      group_referrers(veltrix::resolve::Corpus::referrers(workspace.reference_index(), old_id));
  RenameBatch batch;
  BatchResult& result = batch.result;
  // The order matters below: entries[i] belongs to groups[i], and the artifact's own entry comes
  // last. Three referring files give a total of 4, with the artifact at index 3.
  for (const ReferrerGroup& group : groups) result.entries.push_back(entry_of(group.artifact, label_of(group.artifact)));
  result.entries.push_back(entry_of(new_id, old_label + " → " + new_label));
  result.total_count = count_of(result.entries.size());

  // The dry run: a failure here leaves every file as it was.
  auto dry_failure = [&]() -> std::optional<std::pair<std::size_t, std::string>> {
    // Runs the same functions as the real pass and drops their text. The index returned with a
    // reason selects the entry to mark; groups.size() stands for the artifact itself, which is
    // tried only if its kind rewrites its own file.
    for (std::size_t i = 0; i < groups.size(); ++i) {
      if (auto text = group_text(root, groups[i], old_slug, new_slug); !text) return std::pair{i, text.error()};
    }
    if (rewrites_own_file(old_id.kind())) {
      if (auto text = own_text(root, old_id.kind(), old_id.relative_path(), new_slug); !text) {
        return std::pair{groups.size(), text.error()};
      }
    }
    return std::nullopt;
  }();
  if (dry_failure) {
    // Only this entry is marked as failed. The others stay not attempted and the applied count
    // stays 0.
    result.entries[dry_failure->first].status = {BatchEntryStatus::Failed{std::move(dry_failure->second)}};
    result.interrupted = true;
    return batch;
  }

  // The `<=` gives one extra turn, which moves the artifact after its referrers. They are
  // rewritten first, while an artifact inside the moving folder can still be found at its old
  // path. A failure ends the loop, and files already rewritten are not put back.
  for (std::size_t i = 0; i <= groups.size(); ++i) {
    BatchEntry& entry = result.entries[i];
    auto done = i < groups.size() ? rewrite_group(workspace, self_writes, groups[i], old_slug, new_slug)
                                  : move_artifact(workspace, self_writes, old_id, new_id, new_slug);
    if (!done) {
      entry.status = {BatchEntryStatus::Failed{std::move(done.error())}};
      result.interrupted = true;
      break;
    }
    entry.status = {BatchEntryStatus::Applied{}};
    ++result.applied_count;
  }
  // Runs after an interrupted batch too, because the groups applied before the failure have
  // already changed texts in the workspace.
  workspace.reindex();

  // A partial batch leaves without a capture, so rename() queues no delete approval and records no
  // hint for a move that did not complete.
  if (result.applied_count != result.total_count) return batch;
  // The side file follows the move; its failures leave the rename standing.
  if (context) {
    (void)memory_meta::rename_memory_entries(root, self_writes, old_slug, new_slug);
    // A renamed context also returns without a capture, so rename() ends right after the batch for
    // it.
    return batch;
  }
  if (const auto* memory = std::get_if<ArtifactId::Memory>(&old_id.value)) {
    (void)memory_meta::rename_memory_subpath(root, self_writes, memory->context.folder(), old_slug, new_slug);
  }
  batch.capture = capture_of(old_id, new_id);
  return batch;
}

// Refusals come first and change nothing: protected context, memory in the global scope, pull
// request session still loading, context with sync targets. Steps after the batch no longer alter
// its result, since the files have already moved. The unnamed guard parameter is held for the
// whole call.
std::expected<BatchResult, std::string> rename(repository_access::RepositoryGuard, lib::App& app,
                                               lib::State<ManagedWorkspace> workspace,
                                               lib::State<fs::self_writes::RecentSelfWrites> self_writes,
                                               ipc::dto::ArtifactIdDto id, std::string new_slug) {
  const ArtifactId old_id = artifact_id_from_dto(id);
  const auto* context = std::get_if<ArtifactId::Context>(&old_id.value);
  if (context && !protected_contexts::is_deletable(old_id)) return std::unexpected(protected_message(context->slug));
  // The built-in context deploys only its root memory; a moved one would be withdrawn.
  if (const auto* memory = std::get_if<ArtifactId::Memory>(&old_id.value);
      memory && memory->context.folder() == veltrix::model::context_scope::kGlobalSlug) {
    return std::unexpected(std::string(kGlobalSubpathMemory));
  }

  auto pr_runtime = app.state<pr::ManagedPrRuntime>();
  // Checked before any file moves, because the ledger hint is written through this runtime at the
  // end. With no such runtime, both the check and the hint are skipped.
  if (pr_runtime) {
    auto held = pr_runtime->lock();
    if (!held) return std::unexpected(std::string(pr::kPrStateUnavailable));
    if (!(*held)->session_loaded) return std::unexpected(std::string(kStillLoading));
  }

  // Held to the batch's end, so no target is added for the old slug meanwhile.
  sync::SharedLock lifecycle_lock;
  // Declared after `lifecycle_lock` so that it is destroyed first on an early return; the access
  // must not outlast the lock it came from.
  std::optional<veltrix::platform::Guarded<std::monostate>::Access> lifecycle;
  auto sync_runtime = app.state<sync::ManagedSyncRuntime>();
  if (context && sync_runtime) {
    std::filesystem::path targets_path;
    {
      // The runtime lock is held just long enough to copy the path and the shared lock. It is
      // released before the wait on the lifecycle lock, so that wait does not block other users of
      // the runtime.
      auto held = sync_runtime->lock();
      if (!held) return std::unexpected(std::string(sync::kSyncRuntimePoisoned));
      targets_path = (*held)->targets_path;
      lifecycle_lock = (*held)->context_lifecycle_lock;
    }
    auto taken = lifecycle_lock->lock();
    if (!taken) return std::unexpected(std::string(sync::kContextLifecycleLockPoisoned));
    lifecycle.emplace(std::move(*taken));
    if (auto refused = refuse_context_with_targets(targets_path, context->slug); !refused) {
      return std::unexpected(std::move(refused.error()));
    }
  }

  RenameBatch batch;
  {
    // The workspace lock ends with this block, so it is not held while the sync and pull request
    // runtimes are locked below.
    auto held = workspace->lock();
    if (!held) return std::unexpected(std::string(kWorkspacePoisoned));
    auto ran = rewrite_references(**held, *self_writes, old_id, new_slug);
    if (!ran) return std::unexpected(std::move(ran.error()));
    batch = std::move(*ran);
  }
  // Released once the batch is done, on both complete and partial outcomes; the remaining steps do
  // not need the target list to stay still.
  lifecycle.reset();
  if (!batch.capture) return std::move(batch.result);

  if (const std::optional<ContextRelativePath> pair = context_relative_path(old_id); pair && sync_runtime) {
    std::shared_ptr<lib::PollWake> wake;
    // The runtime lock lasts for this statement only. Notifying on the next line, after its
    // release, lets a woken poller take the lock without waiting for this call.
    if (auto held = sync_runtime->lock()) wake = push_delete_approval(**held, pair->context, pair->prefix);
    if (wake) wake->notify();
  }

  if (pr_runtime) {
    auto held = pr_runtime->lock();
    if (!held) {
      // The files have moved already; the composer then shows a deletion and a new file.
      warn_ledger(pr::kPrRuntimeLockPoisoned);
    } else if (auto ledger = pr::rename_ledger::record_rename_hint((*held)->ledger_path, batch.capture->old_path,
                                                                   batch.capture->new_path);
               !ledger) {
      // A hint that could not be saved is only logged. The ledger in memory is replaced only by
      // what the recording returns, so after a failure it keeps its earlier content.
      warn_ledger(ledger.error());
    } else {
      (*held)->rename_ledger = std::move(*ledger);
    }
  }
  return std::move(batch.result);
}

}  // namespace veltrix_lib::commands::rename
