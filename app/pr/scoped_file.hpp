#pragma once
// Saved-state files of the pull-request side that belong to one identity rather than
// to the profile: the rename ledger and the repository session of one data clone, and
// the pull-request state of one clone, repository and account. Such a file is named
// with its kind's prefix, the content hash of its scope record's compact JSON text and
// ".json", and holds the same record under its kind's scope key, so that a clone
// replaced at the same path, a file copied by hand or another account never picks up
// foreign state. A file whose name lacks the prefix carries no scope and passes
// unexamined.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/saved_state/store.hpp"

namespace veltrix_lib::pr::scoped_file {

enum class ScopedFileKind { RenameLedgerFile, RepositorySessionFile, PrAttributionFile };

// "rename-ledger-clone-v1-", "repository-session-clone-v1-" or "pr-attribution-v1-".
std::string_view prefix(ScopedFileKind kind);
// The store key of the scope record: "clone_scope", or "scope" for the PR state.
std::string_view scope_key(ScopedFileKind kind);

// Whether the final component of `path` is valid UTF-8 and begins with the kind's
// prefix; a name that is exactly the prefix counts.
bool has_scoped_prefix(const std::filesystem::path& path, ScopedFileKind kind);

// `folder` joined with the kind's prefix, `file_hash_for_sync` of `scope_text` (the
// scope's compact JSON text) and ".json".
std::filesystem::path scoped_path(ScopedFileKind kind, std::string_view scope_text,
                                  const std::filesystem::path& folder);

// The check of a file read as `kind` (`store` is none when there is no file). A name
// without the prefix succeeds at once. Otherwise, in this order, the kind's texts: the
// scope key is needed ("… is missing"), its "version" must be the unsigned integer 1
// ("… requires a different Veltrix version", read before anything else of the
// scope), the scope must decode ("… is invalid"), the path must have a folder
// ("Invalid clone record path", "Invalid PR state path"), and the name recomputed from
// the scope must be the path, compared by components and case-sensitively ("Saved
// local state belongs to another clone", "Saved PR state belongs to another clone,
// repository or account"). Reads and changes nothing.
std::expected<void, std::string> check_scoped_file(const std::filesystem::path& path,
                                                   const std::optional<saved_state::StoreObject>& store,
                                                   ScopedFileKind kind);

}  // namespace veltrix_lib::pr::scoped_file
