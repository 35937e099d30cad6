#pragma once
// Artifacts named as git and the hosting service name them; and the clone scope, the
// record that binds the rename ledger and the repository session of the pull-request
// side to one physical data clone: the file names it gives, its check and the creation
// of a clone's two files.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/data/selection.hpp"
#include "app/ipc/dto/pr.hpp"
#include "app/pr/memory_legacy.hpp"
#include "app/pr/pr_state.hpp"
#include "app/saved_state/store.hpp"
#include "core/json/value.hpp"
#include "core/model/artifact_id.hpp"

namespace veltrix_lib::git {
struct RepoOrigin;  // app/git/origin.hpp
}

namespace veltrix_lib::ipc::dto::pr {
struct PrFileSummaryDto;  // app/ipc/dto/pr_summaries.hpp
}

namespace veltrix_lib::pr::clone_scope {

// The artifact's data-relative path as valid UTF-8 (invalid sequences replaced by
// U+FFFD) with every "\" written "/".
std::string repository_path(const veltrix::model::ArtifactId& id);

// Whether a path a peer sent (from any system) stays inside the data folder: not empty,
// no leading "/" or "\", no drive prefix (a letter and ":"), and no ".." segment, with
// "/" and "\" both splitting. "." segments pass.
bool is_data_relative_path(std::string_view path);

// None when a pull request may delete `path`: it is data-relative and nothing stands
// there in the working tree (a folder does not count; a link does, as git tracks it).
// Else "refusing to delete `<path>`: not a data-relative path" or "…: the file still
// exists in the working tree".
std::optional<std::string> ensure_deletable_path(const std::filesystem::path& data_root, std::string_view path);

// Whether the working file of `id` has the content hash of its text in `main_texts`;
// false when either side is missing or unreadable.
bool matches_upstream_text(const std::optional<memory_legacy::MainTexts>& main_texts,
                           const std::filesystem::path& data_root, const veltrix::model::ArtifactId& id);

// One file of a pull-request change: its repository path and what happens to it.
using FileOp = std::pair<std::string, ipc::dto::pr::PrFileOp>;

// The file operations that publish the memory `id` with `op`: its AGENTS.md as `op`,
// and the deletion of its legacy CLAUDE.md when main (or, for an update, the pull
// request itself in `attributed`) still carries it and the working tree no longer does.
// `same_as_main` drops the AGENTS.md operation of a create or update. None for any
// other kind; the caller handles its single path. Fails with the refusal texts of
// `ensure_deletable_path` for a delete. `main_texts` none means main could not be read.
std::expected<std::optional<std::vector<FileOp>>, std::string> file_ops_for_create(
    const std::filesystem::path& data_root, const veltrix::model::ArtifactId& id, ipc::dto::pr::PrFileOp op,
    bool same_as_main, const std::optional<memory_legacy::MainTexts>& main_texts);
std::expected<std::optional<std::vector<FileOp>>, std::string> file_ops_for_update(
    const std::filesystem::path& data_root, const veltrix::model::ArtifactId& id, ipc::dto::pr::PrFileOp op,
    bool same_as_main, const std::optional<memory_legacy::MainTexts>& main_texts,
    const std::vector<std::string>& attributed);

// The row of pull request `pr_number` that reports the memory `memory` for its legacy
// file, whose last pushed hash is `legacy_hash`; none when the memory's own path already
// has an entry of that pull request in `files`.
std::optional<ipc::dto::pr::PrFileSummaryDto> lookup_by_repository_path(const pr_state::FilePrStates& files,
                                                                        std::uint32_t pr_number,
                                                                        const veltrix::model::ArtifactId& memory,
                                                                        const std::optional<std::string>& legacy_hash);

inline constexpr std::string_view kCouldNotVerifyClone = "Could not verify data clone identity";

// The clone a file belongs to. Its compact text {"version":1,"clone":{…}} names the file.
struct Scope {
  std::uint32_t version = 1;
  data_folder::selection::CloneIdentity clone;
  bool operator==(const Scope&) const = default;

  // The record as stored under "clone_scope": an object with "clone" and "version".
  veltrix::json::Value to_value() const;
};

// Which clone-scoped file: "rename-ledger-clone-v1-…" holding "ledger", or
// "repository-session-clone-v1-…" holding the session's "version" and "signed_out".
enum class CloneScopeKind { RenameLedgerFile, RepositorySessionFile };

// The scope of the clone at `clone_folder`, or "Could not verify data clone identity".
std::expected<Scope, std::string> inspect_clone_scope(const std::filesystem::path& clone_folder);

// The path of the scope's file of `kind` in `folder`. Depends only on the identity,
// never on the clone's path.
std::filesystem::path clone_scope_path(const Scope& scope, const std::filesystem::path& folder,
                                       CloneScopeKind kind);

// The check every read and write of such a file runs (`scoped_file::check_scoped_file`):
// a name without the kind's prefix passes; otherwise "Saved clone identity is missing",
// "… requires a different Veltrix version", "… is invalid", "Invalid clone record path"
// or "Saved local state belongs to another clone".
std::expected<void, std::string> read_clone_scope(const std::filesystem::path& path,
                                                  const std::optional<saved_state::StoreObject>& store,
                                                  CloneScopeKind kind);

// One store transaction on `path` that creates the clone-scoped file of `kind`: "clone_scope"
// with "ledger" {"entries":{}}, or with "version" 1 and "signed_out" `signed_out`. A
// file that appeared meanwhile is checked (scope, then its ledger or session record) and
// kept unchanged. Fails with the check's, the ledger's, the session's or the store's texts.
std::expected<void, std::string> create_clone_scoped_file(const std::filesystem::path& path, CloneScopeKind kind,
                                                          const Scope& scope, bool signed_out);

// Makes sure both files of `scope` in `folder` exist and are sound. Both are read and
// checked before either is created; the earlier per-repository session at
// `earlier_session` is read only when the clone's session file is absent, and only its
// "signed_out" is carried over. The ledger is created first; a file created before a
// later failure stays. Fails with the first text of any step.
std::expected<void, std::string> ensure_clone_scoped_files(const Scope& scope, const std::filesystem::path& folder,
                                                           const std::filesystem::path& earlier_session);

// The per-repository session file of the earlier format, which names the clone by its
// path: `folder` joined with "repository-session-", the content hash of the clone's path
// (lossy UTF-8), "\n", the host (the `azure_url`, or "github.com"), "\n" and
// "<owner>/<repo>", and ".json". It finds a clone's session before its clone-scoped file
// exists; moving the clone changes it.
std::filesystem::path repository_scope_key(const std::filesystem::path& folder, const git::RepoOrigin& origin,
                                           const std::filesystem::path& clone_folder);

}  // namespace veltrix_lib::pr::clone_scope
