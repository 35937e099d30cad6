#pragma once
// memory-meta.yaml as the commands read and write it: the interface's read and
// guarded save, whose draft flips redeploy the memories concerned; the shared
// writer; the hooks by which creating, deleting and renaming memories keep their
// entries; and the test every write into the data folder passes first, that the
// data repository is usable.
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>

#include "app/side_files/files.hpp"
#include "app/data/workspace_state.hpp"
#include "app/fs/self_writes.hpp"
#include "app/lib/app.hpp"
#include "app/lib/repository_lease.hpp"
#include "app/side_files/status.hpp"
#include "core/memory_meta.hpp"

// Declared, not included: the list and the artifact save read this header too.
namespace veltrix_lib::git {
class GitRunner;
}
namespace veltrix_lib::ipc::dto::root_sidecars {
struct CategoriesRegistryStatusDto;
enum class RegistryOpDto;
struct MemoryMetaDto;
struct MemoryMetaEntryDto;
struct SaveMemoryMetaOutcome;
}  // namespace veltrix_lib::ipc::dto::root_sidecars

namespace veltrix_lib::commands::memory_meta {

using ipc::dto::root_sidecars::CategoriesRegistryStatusDto;
using ipc::dto::root_sidecars::MemoryMetaDto;
using ipc::dto::root_sidecars::RegistryOpDto;
using ipc::dto::root_sidecars::MemoryMetaEntryDto;
using ipc::dto::root_sidecars::SaveMemoryMetaOutcome;

using MemoryMetaRead = side_files::Read<veltrix::memory_meta::MemoryMetaEntry>;

// Reads memory-meta.yaml from the disk on every call. An empty root or a missing file
// is the empty read; a file that does not parse keeps its hash and gives its parse
// error. Fails with "read <path>: <error>", or the escape text for a link.
std::expected<MemoryMetaRead, std::string> load_memory_meta(const std::filesystem::path& data_root);

// None when the data repository is usable; otherwise why not: "No data folder is
// bound. …" for an empty root, "The data folder at <root> is missing or is no longer a
// git repository. …" when the root cannot be stat'ed or <root>/.git (links followed)
// is not a folder. Creates nothing.
std::optional<std::string> data_repo_precondition(const std::filesystem::path& data_root);

// Renders `document` (`to_yaml`), records the file as a self-write, then replaces it
// atomically beneath the data root; answers the hash of the text. Fails with the
// writer's display text, "write <path>: <error>" or the escape text for a link.
std::expected<side_files::Saved, std::string> write_memory_meta(const std::filesystem::path& data_root,
                                                                fs::self_writes::RecentSelfWrites& self_writes,
                                                                const veltrix::memory_meta::MemoryMeta& document);

// The guarded save: the rows in their order, each taking the `extra` of the first
// previous entry of its (context, sub-path), the document the previous top-level
// `extra`; validation messages fail it joined by "; "; written by `write_memory_meta`
// without the rows of memories that have no file (AGENTS.md, or CLAUDE.md, a regular
// file beneath the root), each one logged.
std::expected<SaveMemoryMetaOutcome, std::string> save_memory_meta_impl(
    const std::filesystem::path& data_root, fs::self_writes::RecentSelfWrites& self_writes,
    const std::vector<MemoryMetaEntryDto>& entries, const std::optional<std::string>& expected_hash);

// A memory by (context, sub-path), compared byte for byte.
using MemoryIdentity = std::pair<std::string, std::string>;
// Each listed memory's draft flag (a later row of one memory wins); a memory not in
// the map is not a draft.
using DraftMap = std::map<MemoryIdentity, bool>;

DraftMap draft_flag_map(const std::vector<veltrix::memory_meta::MemoryMetaEntry>& rows);
DraftMap draft_flag_map(const std::vector<MemoryMetaEntryDto>& rows);

// The memories in either map whose flag differs between them, in identity order.
std::vector<MemoryIdentity> flipped_draft_memories(const DraftMap& before, const DraftMap& after);

// The `memory_meta` command: the read under the workspace lock ("workspace lock
// poisoned"), on the workspace's data root.
std::expected<MemoryMetaDto, std::string> memory_meta_wrapper(repository_access::RepositoryGuard repository,
                                                              lib::State<ManagedWorkspace> workspace);

// The `save_memory_meta` command: copies the data root under the workspace lock and
// runs without it. The draft map of a read before the save (empty when it fails), the
// guarded save (an error, `disk_conflict` and `repo_missing` answer at once), then, on
// a blocking worker holding the command's lease, `sync::apply::push_file` for every
// memory whose draft flag flipped and whose identity is a safe path (others are
// skipped). A failed worker answers "distribution task failed: <what>", although the
// file was saved.
asio::awaitable<std::expected<SaveMemoryMetaOutcome, std::string>> save_memory_meta(
    repository_access::RepositoryGuard repository, lib::App& app, lib::State<ManagedWorkspace> workspace,
    lib::State<fs::self_writes::RecentSelfWrites> self_writes, std::vector<MemoryMetaEntryDto> entries,
    std::optional<std::string> expected_hash);

// After a memory was created with metadata: sets the first entry of (context,
// sub-path) to the given category and flags (its `extra` stays) or appends one; no
// hash gate. `context` is "global" for the built-in context. Fails with "data repo
// precondition failed", "read <path>: <error>", "parse <path>: <parse error>" or the
// writer's failure; a broken file stays as it is.
std::expected<void, std::string> record_new_memory(const std::filesystem::path& data_root,
                                                   fs::self_writes::RecentSelfWrites& self_writes,
                                                   std::string_view context, std::string_view subpath,
                                                   const std::optional<std::string>& category, bool featured,
                                                   bool draft);

// The hooks of deletes and renames. Each does nothing for an empty root or an absent
// file, writes only when an entry changed, and fails with "read <path>: <error>", the
// parse error's display text alone (the broken file stays), or the writer's failure.
// Removes every entry of the memory (context, sub-path).
std::expected<void, std::string> forget_memory(const std::filesystem::path& data_root,
                                               fs::self_writes::RecentSelfWrites& self_writes,
                                               std::string_view context, std::string_view subpath);
// Removes every entry of the context `slug`.
std::expected<void, std::string> forget_context_memories(const std::filesystem::path& data_root,
                                                         fs::self_writes::RecentSelfWrites& self_writes,
                                                         std::string_view slug);
// Moves every entry of the context `old_slug` to `new_slug`; equal slugs do nothing.
std::expected<void, std::string> rename_memory_entries(const std::filesystem::path& data_root,
                                                       fs::self_writes::RecentSelfWrites& self_writes,
                                                       std::string_view old_slug, std::string_view new_slug);
// Moves every entry of the memory (`context`, `old_subpath`) to `new_subpath`, first
// dropping the stale entries already kept for (`context`, `new_subpath`); equal
// sub-paths do nothing.
std::expected<void, std::string> rename_memory_subpath(const std::filesystem::path& data_root,
                                                       fs::self_writes::RecentSelfWrites& self_writes,
                                                       std::string_view context, std::string_view old_subpath,
                                                       std::string_view new_subpath);

// Whether the working-tree side file is too broken to push: a regular file beneath the
// root whose UTF-8 text holds a conflict region, does not parse or does not validate.
bool memory_meta_push_blocked(const std::filesystem::path& data_root);

// The side file's pull-request status, with `in_pr` passed through. Runs git; fails
// with its text when git does not answer.
std::expected<CategoriesRegistryStatusDto, std::string> memory_meta_file_status(const git::GitRunner& git,
                                                    const std::filesystem::path& data_root,
                                                    std::optional<std::uint32_t> in_pr);

// The operation a push of the side file applies now (none when it equals main), or
// "The memory metadata sidecar has conflict markers or does not validate — resolve it
// before pushing.", or the status's failure. Runs git.
std::expected<PushOperation, std::string> memory_meta_push_op(const git::GitRunner& git,
                                                                             const std::filesystem::path& data_root);

}  // namespace veltrix_lib::commands::memory_meta
