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

#include "app/data_folder/selection.hpp"
#include "app/saved_state/store.hpp"
#include "core/json/value.hpp"
#include "core/model/artifact_id.hpp"

namespace veltrix_lib::pr::git_cli {
struct RepoOrigin;  // app/pr/git_cli/origin.hpp
}

namespace veltrix_lib::pr::clone_scope {

// The artifact's data-relative path as valid UTF-8 (invalid sequences replaced by
// U+FFFD) with every "\" written "/".
std::string repository_path(const veltrix::model::ArtifactId& id);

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
std::filesystem::path repository_scope_key(const std::filesystem::path& folder, const git_cli::RepoOrigin& origin,
                                           const std::filesystem::path& clone_folder);

}  // namespace veltrix_lib::pr::clone_scope
