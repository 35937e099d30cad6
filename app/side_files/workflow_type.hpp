#pragma once
// A context's `contexts/<slug>/workflow-type.json` as the commands report, enable,
// read, edit, disable and reveal it, the origin URLs the editor's picker offers, and the
// type files' pull-request status with the refusal of a broken file at push time.
// Nothing is cached: every call reads the disk. Files are read, written and removed
// beneath the data root without following links, and a context is one folder name
// directly under `contexts` (a link there is no context). URLs reach the interface and
// the file without their credentials. Edits take no expected hash; the commands that
// change a file republish the companion tool's catalog.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <asio/awaitable.hpp>

#include "app/data/file_pr_state.hpp"
#include "app/data/workspace_state.hpp"
#include "app/fs/self_writes.hpp"
#include "app/git/runner.hpp"
#include "app/ipc/dto/context_sidecars.hpp"
#include "app/ipc/dto/origins.hpp"
#include "app/lib/app.hpp"
#include "app/lib/repository_lease.hpp"
#include "app/side_files/status.hpp"

namespace veltrix_lib::commands::workflow_type {

using ipc::dto::context_sidecars::KnownOrigin;
using ipc::dto::context_sidecars::RegistryOpDto;
using ipc::dto::context_sidecars::WorkflowTypeFileDto;
using ipc::dto::context_sidecars::WorkflowTypePrStatusDto;
using ipc::dto::context_sidecars::WorkflowTypeStatusDto;
using ipc::dto::context_sidecars::WorkflowTypeUpdate;

inline constexpr std::string_view kFileName = "workflow-type.json";

// "contexts/<slug>/workflow-type.json".
std::string workflow_type_relative_path(std::string_view slug);

// The path of the context's file, which need not exist, or, in this order: "no data
// folder is mounted" for an empty root; "the global context cannot host a workflow type"
// for "global"; "context <slug> does not exist" for a slug that is not one folder name
// (empty, ".", "..", holding "/", "\" or NUL) or whose `contexts/<slug>` is not a folder
// beneath the root (a link is not).
std::expected<std::filesystem::path, std::string> workflow_type_path(const std::filesystem::path& data_root,
                                                                     std::string_view slug);

// The status of the file of a context that `workflow_type_path` accepted:
// `exists` when it reads as UTF-8 text, `valid` and `id` when it parses as a valid file
// whose fields keep their rules (`workflow_type_fault`), `blocked_by_policy` false.
// Never fails.
WorkflowTypeStatusDto read_workflow_type_file(const std::filesystem::path& data_root, std::string_view slug);

// None when no named context other than `own_slug` declares `id` (byte for byte, blanks
// included) in a valid file; otherwise "workflow type id <id> is already declared by
// context <slug>" for the first such context in slug order.
std::optional<std::string> check_type_id_unique(const std::filesystem::path& data_root, std::string_view own_slug,
                                                std::string_view id);

// Enables a workflow type: after the path checks, refuses a denylisted context ("context
// <slug> is blocked from hosting a workflow type by the denylist"), then answers the
// status of whatever is already at the path (a link included) without writing, then
// refuses an id another context declares, then writes the skeleton (id and name the
// slug). Records no self-write. Fails with "write <path>: <error>".
std::expected<WorkflowTypeStatusDto, std::string> write_skeleton(const std::filesystem::path& data_root,
                                                                 std::string_view slug);

// Rewrites the file from `update`: after the path checks, "read <path>: <error>" (also
// for an absent file), "<path> is not a valid workflow-type file", the file's id owned
// elsewhere, "The workflow type name cannot be empty.", "Repo #<n> needs a name.", "Repo
// <name> needs an origin URL.", then the first fault of the rewritten file
// (`workflow_type_fault`, before anything is written). Keeps `schema_version`, `id` and
// `version` (null when
// absent), drops unknown keys, stores trimmed texts, an origin URL without credentials
// and a blank default base as null. Records the self-write, then writes; fails with
// "write <path>: <error>".
std::expected<WorkflowTypeStatusDto, std::string> apply_workflow_type_update(
    const std::filesystem::path& data_root, std::string_view slug, fs::self_writes::RecentSelfWrites& self_writes,
    const WorkflowTypeUpdate& update);

// Removes the entry at the path itself (a link is removed, never followed): after the
// path checks, "<path> does not exist" when nothing is there; records the self-write,
// then deletes; fails with "delete <path>: <error>".
std::expected<WorkflowTypeStatusDto, std::string> delete_workflow_type_file(
    const std::filesystem::path& data_root, fs::self_writes::RecentSelfWrites& self_writes, std::string_view slug);

// The picker's URLs: each named context's registered origins, labelled with its title,
// then the suggested repositories of the valid type files, labelled with their trimmed
// name (else the URL), each match key once, the first seen winning; sorted by label,
// stable. URLs lose their credentials; keys come from the URLs as read. Titles come
// from `loaded`, the mounted workspace's corpus. Empty for an empty root.
std::vector<KnownOrigin> known_origin_urls_impl(const std::filesystem::path& data_root,
                                                const veltrix::resolve::Corpus& loaded);

// Whether the working-tree file at the data-relative path is push-blocked: a regular
// file beneath the root (no link) whose UTF-8 text holds a conflict region or is not one
// JSON value. A file that cannot be read as UTF-8 text is not.
bool workflow_type_push_blocked(const std::filesystem::path& data_root, std::string_view relative);

// The status row of one context's file, with `in_pr` passed through. Runs git; fails
// with its text when git does not answer.
std::expected<WorkflowTypePrStatusDto, std::string> workflow_type_file_status(
    const veltrix_lib::git::GitRunner& git, const std::filesystem::path& data_root, std::string_view slug,
    std::optional<std::uint32_t> in_pr);

// The rows of the contexts whose file is among `ahead` (data-relative paths) or is
// push-blocked, in slug order, each with the pending pull request of its record, kept
// when divergent or blocked. Runs git; fails with the first status git did not answer, or
// with the text of `read_named_context_slugs` when `contexts` cannot be listed.
std::expected<std::vector<WorkflowTypePrStatusDto>, std::string> workflow_types_pr_status_inner(
    const veltrix_lib::git::GitRunner& git, const std::filesystem::path& data_root,
    const std::vector<std::string>& ahead, const veltrix_lib::pr::pr_state::FilePrStates& records);

// The operation a push of the context's file applies (none when it equals main), or
// "The workflow type of <slug> has conflict markers or is not valid JSON — resolve it
// before pushing."; a slug that is not one folder name is refused with "context <slug>
// does not exist", or the status's failure. Runs git.
std::expected<PushOperation, std::string> workflow_type_push_op(
    const veltrix_lib::git::GitRunner& git, const std::filesystem::path& data_root, std::string_view slug);

// The commands. `workflow_type_status` and `known_origin_urls` hold the workspace lock
// for their whole run; `read_workflow_type` and `reveal_workflow_type` only to locate
// the file; the others only to copy the data root (`update_workflow_type` also refuses a
// denylisted context under it, before anything else). Scaffold, update and disable
// republish the catalog after a success, never after a refusal. "workspace lock
// poisoned" when the lock is.
std::expected<WorkflowTypeStatusDto, std::string> workflow_type_status(repository_access::RepositoryGuard repository,
                                                                       lib::State<ManagedWorkspace> workspace,
                                                                       std::string context);
std::expected<WorkflowTypeStatusDto, std::string> scaffold_workflow_type(
    repository_access::RepositoryGuard repository, lib::App& app, lib::State<ManagedWorkspace> workspace,
    std::string context);
// Fails with "read <path>: <error>" (also when absent), "<path> is not a valid
// workflow-type file", or that text, ": " and the fault of a field that breaks its rule.
std::expected<WorkflowTypeFileDto, std::string> read_workflow_type(repository_access::RepositoryGuard repository,
                                                                   lib::State<ManagedWorkspace> workspace,
                                                                   std::string context);
std::expected<WorkflowTypeStatusDto, std::string> update_workflow_type(
    repository_access::RepositoryGuard repository, lib::App& app, lib::State<ManagedWorkspace> workspace,
    lib::State<fs::self_writes::RecentSelfWrites> self_writes, std::string context, WorkflowTypeUpdate patch);
// Never refused for a denylisted context; its status says so.
std::expected<WorkflowTypeStatusDto, std::string> disable_workflow_type(
    repository_access::RepositoryGuard repository, lib::App& app, lib::State<ManagedWorkspace> workspace,
    lib::State<fs::self_writes::RecentSelfWrites> self_writes, std::string context);
// Shows the file selected in the file manager; fails with "<path> does not exist" or
// "launch the file manager: <error>".
std::expected<std::monostate, std::string> reveal_workflow_type(repository_access::RepositoryGuard repository,
                                                                lib::App& app, lib::State<ManagedWorkspace> workspace,
                                                                std::string context);
std::expected<std::vector<KnownOrigin>, std::string> known_origin_urls(repository_access::RepositoryGuard repository,
                                                                       lib::State<ManagedWorkspace> workspace);
}  // namespace veltrix_lib::commands::workflow_type
