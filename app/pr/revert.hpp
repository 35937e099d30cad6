#pragma once
// Putting files of the data clone back to what origin/main carries, on the local disk
// only: every blob read of one revert is pinned to the commit origin/main resolved to
// once, a skill's own SKILL.md stands for its whole folder, and a memory that main still
// carries only under its legacy CLAUDE.md name is refused. No git command that changes
// the clone runs here; the file work is that of app/git/clone_files.hpp, which
// opens beneath the root, follows no link and records each self-write first.
// Blocking; no state is kept between calls.
#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/git/runner.hpp"
#include "app/pr/clone_files.hpp"
#include "app/pr/memory_legacy.hpp"
#include "core/model/artifact_id.hpp"

namespace veltrix_lib::fs::self_writes {
class RecentSelfWrites;
}

namespace veltrix_lib::pr::revert {

inline constexpr std::string_view kOriginMainUnresolved = "origin/main is not available — fetch main first";
inline constexpr std::string_view kSkippedDelete =
    "not deleted: a restore in the same batch failed — fix it and revert again";

// What happened to one row of a batch.
struct RevertPathResult {
  struct Done {
    git::RevertKind kind = git::RevertKind::Noop;
    friend bool operator==(const Done&, const Done&) = default;
  };
  struct Failed {
    std::string message;
    friend bool operator==(const Failed&, const Failed&) = default;
  };
  // A deletion left undone because a restore of the same batch failed.
  struct Skipped {
    friend bool operator==(const Skipped&, const Skipped&) = default;
  };
  std::variant<Done, Failed, Skipped> value;
  friend bool operator==(const RevertPathResult&, const RevertPathResult&) = default;
};

struct RevertPathOutcome {
  std::string path;
  RevertPathResult result;
  friend bool operator==(const RevertPathOutcome&, const RevertPathOutcome&) = default;
};

// What a batch will do, decided before any file is touched. The last three lists keep
// the input's order with repeats removed.
struct RevertBatchPlan {
  struct Restore {
    std::string path;
    std::string bytes;
  };
  struct Skill {
    std::string path;  // the skill's own SKILL.md
    veltrix::model::ArtifactId id;
  };
  std::map<std::string, std::string> refused;  // path -> refusal, in byte order
  std::vector<Restore> restores;
  std::vector<Skill> skills;
  std::vector<std::string> deletes;
  // Plain paths main holds as a folder: neither written nor deleted.
  std::vector<std::string> folders;
};

// The memories origin/main at `commit` carries only as CLAUDE.md. Fails with "git ls-tree
// <commit> -- contexts/ failed: <error>".
std::expected<memory_legacy::MemoryIds, std::string> legacy_only(const git::GitRunner& git,
                                                                 const std::filesystem::path& root,
                                                                 std::string_view commit);

// One path back to `commit`: one row for a plain path; for a skill's own SKILL.md the
// folder's rows, written files first. Only the first failure is answered; files changed
// before it stay changed.
std::expected<std::vector<git::RevertedPath>, std::string> revert_one_path(
    const git::GitRunner& git, const std::filesystem::path& root, fs::self_writes::RecentSelfWrites& self_writes,
    std::string_view commit, std::string_view path);

// Refuses the whole batch, touching nothing, on a failed legacy listing, the first
// invalid path or a failed blob read. Writes nothing.
std::expected<RevertBatchPlan, std::string> plan_revert_batch(const git::GitRunner& git,
                                                              const std::filesystem::path& root,
                                                              std::string_view commit,
                                                              const std::vector<std::string>& paths);

// Restores first, deletions last, refusals after them; once a restore failed every
// deletion is skipped. Never fails as a whole.
std::vector<RevertPathOutcome> apply_revert_plan(const git::GitRunner& git, const std::filesystem::path& root,
                                                 fs::self_writes::RecentSelfWrites& self_writes,
                                                 std::string_view commit, const RevertBatchPlan& plan);

// The blocking jobs of the revert commands; each resolves origin/main first and touches
// nothing when it does not resolve, nor when git does not answer (its failure's text).

// `kOriginMainUnresolved`, or `revert_one_path` at the resolved commit.
std::expected<std::vector<git::RevertedPath>, std::string> run_single_revert(
    const git::GitRunner& git, const std::filesystem::path& root, fs::self_writes::RecentSelfWrites& self_writes,
    std::string_view path);

struct OriginMainUnresolved {};
using BatchJobResult = std::variant<OriginMainUnresolved, std::vector<RevertPathOutcome>>;

// Unresolved, the rows, or the plan's refusal.
std::expected<BatchJobResult, std::string> run_revert_batch(const git::GitRunner& git,
                                                            const std::filesystem::path& root,
                                                            fs::self_writes::RecentSelfWrites& self_writes,
                                                            const std::vector<std::string>& paths);

// The legacy-only memories sorted by their repository paths, component by component;
// empty while origin/main does not resolve; fails when git does not answer.
std::expected<std::vector<veltrix::model::ArtifactId>, std::string> list_legacy_memories(
    const git::GitRunner& git, const std::filesystem::path& root);

}  // namespace veltrix_lib::pr::revert
