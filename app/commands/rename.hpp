#pragma once
// `rename`: an artifact takes a new slug. One sequential batch first rewrites every
// file that refers to it, at exactly the sites the reverse-reference index recorded,
// then moves the artifact (the last entry); it stops at the first failure and rolls
// nothing back. A dry run of every entry's read, parse and render comes first, so a
// site changed since indexing fails before anything is written. A captured move is
// recorded in the rename ledger and a deployable's old copies are approved for
// withdrawal. Every path opens beneath the data root through no link, and no move
// replaces what it finds.
//
// Lock order: the repository lease, the context lifecycle lock (a context rename, to
// the batch's end), the workspace mutex (the whole batch); the pull-request and sync
// runtime mutexes only for short spans, never with another.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/data/workspace_state.hpp"
#include "app/fs/self_writes.hpp"
#include "app/ipc/dto/workspace.hpp"
#include "app/lib/app.hpp"
#include "app/lib/repository_lease.hpp"
#include "app/sync/runtime.hpp"
#include "core/model/artifact_id.hpp"
#include "core/model/flow_block.hpp"
#include "core/resolve/refs.hpp"
#include "workspace/workspace.hpp"

namespace veltrix_lib::commands::rename {

using ipc::dto::workspace::BatchResult;

inline constexpr const char* kRenameModule = "veltrix_lib::commands::rename";
inline constexpr std::string_view kStillLoading = "The repository is still loading; retry the rename when it finishes";

// One referring artifact and its sites that name the renamed one, in index order.
struct ReferrerGroup {
  veltrix::model::ArtifactId artifact;
  std::vector<veltrix::resolve::RefSite> sites;
  friend bool operator==(const ReferrerGroup&, const ReferrerGroup&) = default;
};

// The sites grouped by referring artifact, in the order each first appears, then
// sorted stably by the groups' data-relative paths compared component by component.
std::vector<ReferrerGroup> group_referrers(const std::vector<veltrix::resolve::Referrer>& referrers);

// Sets block `index`'s slug to `new_slug` when it is a content_ref, simple_content_ref
// or prompt_ref naming `old_slug`; true when it did. The renamed kind is not compared.
bool rewrite_block_ref(std::vector<veltrix::model::FlowBlock>& blocks, std::size_t index, std::string_view old_slug,
                       std::string_view new_slug);

// `Block(3)`, `ContextRefField`, `ContextValue { key: "k", item: Some(1) }`, `InputFrom {
// input_name: "n", item: None }`.
std::string site_debug_text(const veltrix::resolve::RefSite& site);

// The text of the referring artifact `text` with every site rewritten, or the failure
// reason: "<path> cannot hold a reference", the reader's or writer's text, or "the
// reference at <site> was not found — the file changed since it was indexed". Pure.
std::expected<std::string, std::string> rewrite_text(const ReferrerGroup& group, std::string_view text,
                                                     std::string_view old_slug, std::string_view new_slug);

// The move as the pull-request composer pairs it: two data-relative paths with "/"
// (a skill's SKILL.md files).
struct RenameCapture {
  std::string old_path;
  std::string new_path;
  friend bool operator==(const RenameCapture&, const RenameCapture&) = default;
};

struct RenameBatch {
  BatchResult result;
  std::optional<RenameCapture> capture;  // none unless a non-context own move applied
};

RenameCapture capture_of(const veltrix::model::ArtifactId& old_id, const veltrix::model::ArtifactId& new_id);

// The data-relative path with "/": the entry's label.
std::string label_of(const veltrix::model::ArtifactId& id);

// The path on disk: the skill's folder for a skill, the artifact's file otherwise; the
// escape text for an identity that is no plain path.
std::expected<std::filesystem::path, std::string> absolute_path_of(const std::filesystem::path& data_root,
                                                                   const veltrix::model::ArtifactId& id);

// Appends the approval {context, prefix, now} to the held runtime's delete approvals and
// hands back its wake-up signal.
std::shared_ptr<lib::PollWake> push_delete_approval(sync::SyncRuntime& runtime, std::string context,
                                                     std::string prefix);

// Moves the artifact `old_id` to `new_id` on disk and in the workspace: a context's
// folder and its values.yaml slug; a skill's folder, a command, agent or memory file
// with a no-replace rename; a content, prompt or flow rewritten with its new slug to a
// file that must not exist yet, then the old one removed. Answers the failure reason;
// what was done stays.
std::expected<void, std::string> move_artifact(veltrix::workspace::Workspace& workspace,
                                               fs::self_writes::RecentSelfWrites& self_writes,
                                               const veltrix::model::ArtifactId& old_id,
                                               const veltrix::model::ArtifactId& new_id, std::string_view new_slug);

// The checks, the dry run and the batch under the held workspace; an error text means
// nothing was changed.
std::expected<RenameBatch, std::string> rewrite_references(veltrix::workspace::Workspace& workspace,
                                                           fs::self_writes::RecentSelfWrites& self_writes,
                                                           const veltrix::model::ArtifactId& old_id,
                                                           std::string_view new_slug);

// The `rename` command.
std::expected<BatchResult, std::string> rename(repository_access::RepositoryGuard repository, lib::App& app,
                                               lib::State<ManagedWorkspace> workspace,
                                               lib::State<fs::self_writes::RecentSelfWrites> self_writes,
                                               ipc::dto::ArtifactIdDto id, std::string new_slug);

namespace testing {
// Runs just before the own move touches the disk; empty in the application.
inline std::function<void()> before_move;
}  // namespace testing

}  // namespace veltrix_lib::commands::rename
