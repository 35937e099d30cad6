#include "app/sync/provider_sync/distribute.hpp"

#include <algorithm>
#include <optional>
#include <system_error>
#include <utility>

#include <sys/stat.h>

#include "app/data/artifact_ids.hpp"
#include "app/fs/self_writes.hpp"
#include "app/lib/util.hpp"
#include "app/sync/copy_failure.hpp"
#include "app/sync/provider_sync/agent_translation.hpp"
#include "app/sync/scan.hpp"
#include "app/sync/target.hpp"
#include "core/content_hash.hpp"
#include "core/sync/sync_state.hpp"
#include "platform/log.hpp"
#include "platform/path_components.hpp"

namespace veltrix_lib::sync::provider_sync {
namespace {

using veltrix::sync::FileDivergence;
using veltrix::sync::FileSyncSnapshot;

constexpr std::string_view kLogTarget = "veltrix_lib::sync::provider_sync";

using target::is_folder;

// The first existing path from the copy up to (not including) the root that is a
// symbolic link; the writer would refuse it too, but this names the link.
std::optional<std::filesystem::path> linked_path(const std::filesystem::path& root,
                                                 const std::filesystem::path& relative) {
  std::filesystem::path path = root / relative;
  const std::size_t depth = veltrix::platform::path_components(relative.native()).size();
  for (std::size_t i = 0; i < depth; ++i, path = path.parent_path()) {
    // A link that leads nowhere is not in the way; only a link is followed to tell.
    struct stat own {};
    if (::lstat(path.c_str(), &own) != 0 || !S_ISLNK(own.st_mode)) continue;
    struct stat followed {};
    if (::stat(path.c_str(), &followed) == 0) return path;
  }
  return std::nullopt;
}

struct Distribution {
  const ProviderCopies& copies;
  const apply::DiffOutputs& out;
  std::string provider_id;
  bool global_auto = false;

  const FileSyncSnapshot* recorded(const std::string& key) const {
    return out.state.file_snapshot(copies.context, copies.target.id, provider_id, key);
  }

  // The copy's bytes: the plan's translation, else made from the cycle's reading of the
  // source, the verbatim bytes or their translation again. None when the reading fails
  // or no longer gives the planned hash: the next pass plans the changed source anew.
  std::optional<std::string> bytes_of(const std::string& key, const PlannedCopy& copy) const {
    if (!copy.content.empty()) return copy.content.str();
    auto read = scan::read_source(copies.data_root, copies.context, key);
    if (!read) return std::nullopt;
    std::string bytes;
    if (copy.verbatim) {
      bytes = std::move(*read);
    } else if (auto translated = translate_agent_copy(copies.provider, copies.context, key, *read)) {
      bytes = translated->text.str();
    } else {
      return std::nullopt;
    }
    if (veltrix::file_hash_for_sync(bytes) != copy.content_hash) return std::nullopt;
    return bytes;
  }

  void write(const std::string& key, const ipc::dto::ArtifactIdDto& artifact, std::set<std::string>& written,
             apply::WriteRun& run) const {
    const auto planned = copies.plan.planned.find(key);
    if (planned == copies.plan.planned.end()) return;
    const PlannedCopy& copy = planned->second;
    const apply::ActiveTarget& target = copies.target;
    // The repository may have started tracking the path; its next view screens it.
    if (!repository_guard::copy_writable(copies.view, copy.target_path)) return;
    struct stat root_status {};
    if (!global_auto && !is_folder(target.root, root_status)) return;
    if (target::is_skipped_path(target.root, copy.target_path, target.worktree_dirs)) {
      veltrix::platform::log_warn(kLogTarget, "{} push: refusing to write {} into a nested git repo under {}",
                                  provider_id, key, target.root.string());
      return;
    }
    std::optional<std::string> content = bytes_of(key, copy);
    if (!content) return;
    out.self_writes.record(target.root / copy.target_path);
    apply::TargetWrite request{target.root,       copy.target_path, copies.context,
                               key,               provider_id,      global_auto,
                               copy.content_hash, global_auto ? nullptr : &root_status,
                               mode_t{copy.executable}};
    run.add(std::move(request), std::move(*content), recorded(key),
            [this, &target, &key, &copy, &written, artifact](
                std::expected<apply::TargetWriteOutcome, CopyFailure> outcome) {
              if (!outcome) {
                // The writer refuses every link on the way; the walk only names the one it
                // met, so a copy that was written needs no walk.
                if (auto link = linked_path(target.root, copy.target_path)) {
                  push_failure_event(out.events, target.id, artifact, copies.provider,
                                     CopyFailure{FailureKind::refused_place,
                                                 std::string(kThroughSymbolicLink) + link->string()});
                  return;
                }
                push_failure_event(out.events, target.id, artifact, copies.provider, std::move(outcome.error()));
                return;
              }
              out.state.put_file_snapshot(copies.context, target.id, provider_id, key,
                                          apply::snapshot_from_outcome(*outcome, "", copy.content_hash));
              ipc::dto::sync_events::Pushed pushed{target.id, artifact, provider_name(copies.provider)};
              pushed.backup = outcome->backup;
              if (outcome->backup_of_user_file) pushed.user_file = true;
              out.events.push_back({std::move(pushed)});
              written.insert(key);
            });
  }

  // A copy in place whose snapshot does not record the plan's and the copy's hashes
  // gets one that does; nothing is written.
  void refresh(const std::string& key) const {
    const auto planned = copies.plan.planned.find(key);
    const auto observed = copies.observations.find(key);
    if (planned == copies.plan.planned.end() || observed == copies.observations.end()) return;
    const FileSyncSnapshot* previous = recorded(key);
    const std::string& data_hash = planned->second.content_hash;
    if (previous != nullptr && previous->data_hash == data_hash && previous->target_hash == observed->second.hash) {
      return;
    }
    std::optional<veltrix::sync::CopyParent> parent;
    if (previous != nullptr) parent = previous->parent;
    out.state.put_file_snapshot(copies.context, copies.target.id, provider_id, key,
                                FileSyncSnapshot{util::now_rfc3339(), "", data_hash, observed->second.modified,
                                                 observed->second.hash, std::move(parent)});
  }
};

}  // namespace

std::set<std::string> distribute_provider_copies(const ProviderCopies& copies, const apply::DiffOutputs& out) {
  std::set<std::string> written;
  const Distribution distribution{copies, out, std::string(veltrix::sync::provider_id(copies.provider)),
                                  copies.target.id == apply::kGlobalAutoTarget};
  if (!distribution.global_auto && !is_folder(copies.target.root)) return written;
  KeySet withdrawn;
  for (const auto& [key, reason] : copies.plan.withdrawn) withdrawn.insert(key);
  apply::WriteRun run(out.effects, copies.target.id, &out.self_writes);
  // One event for each copy written.
  apply::make_room_for_events(out.events, static_cast<std::size_t>(std::ranges::count_if(
                                              copies.entries, [](const auto& entry) {
                                                return entry.second == FileDivergence::OutboundOnly;
                                              })));
  for (const auto& [key, divergence] : copies.entries) {
    switch (divergence) {
      case FileDivergence::OutboundOnly: {
        const auto artifact = scan::classify_source_path(copies.context, key);
        if (artifact) distribution.write(key, commands::artifact_id_to_dto(*artifact), written, run);
        break;
      }
      case FileDivergence::Synced:
        distribution.refresh(key);
        break;
      case FileDivergence::OutboundDelete: {
        const auto artifact = scan::classify_source_path(copies.context, key);
        if (!artifact) break;
        out.candidates.push_back(apply::DeleteCandidate{commands::artifact_id_to_dto(*artifact), copies.target.id, key,
                                                        copies.target.root, copies.target.worktree_dirs,
                                                        withdrawn.contains(key),
                                                        static_cast<std::uint8_t>(copies.provider)});
        break;
      }
      case FileDivergence::InboundOnly:
      case FileDivergence::Conflict:
      case FileDivergence::OutboundNew:
      case FileDivergence::InboundNew:
      case FileDivergence::InboundDelete:
        // The provider classification never gives them; a target edit is never imported.
        break;
    }
  }
  run.finish();
  return written;
}

}  // namespace veltrix_lib::sync::provider_sync
