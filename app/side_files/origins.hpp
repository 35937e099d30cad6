#pragma once
// The per-context origins files as the interface reads, lists, previews and saves them,
// a folder's own origin for one-click capture, their pull-request status and push
// operation, and the body of the manual target-path check. Nothing is cached: every
// call reads the disk. Files are read, written and removed beneath the data root
// without following links. URLs sent to the interface lose their credentials first;
// match keys and lookups use them as read, so a file holding a credential stays
// push-blocked until a save strips it.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "app/data/utf8_check.hpp"
#include "app/data/file_pr_state.hpp"
#include "app/data/workspace_state.hpp"
#include "app/fs/self_writes.hpp"
#include "app/git/runner.hpp"
#include "app/ipc/dto/origins.hpp"
#include "app/ipc/dto/target_candidates.hpp"
#include "app/lib/app.hpp"
#include "app/lib/repository_lease.hpp"
#include "app/side_files/status.hpp"

namespace veltrix_lib::commands::origins {

using ipc::dto::context_sidecars::ContextOriginsFileDto;
using ipc::dto::context_sidecars::ContextOriginsSummaryDto;
using ipc::dto::context_sidecars::FolderOriginDto;
using ipc::dto::context_sidecars::NormalizeOriginPreviewDto;
using ipc::dto::context_sidecars::OriginsPrStatusDto;
using ipc::dto::context_sidecars::SaveContextOriginsOutcome;
using ipc::dto::data_folder::TargetPathValidationDto;
using ipc::dto::root_sidecars::RegistryOpDto;

// `<root>/contexts/<slug>/origins.yaml`.
std::filesystem::path origins_file_path(const std::filesystem::path& data_root, std::string_view slug);

// None for a `context` that names one folder under `contexts`; otherwise the refusal
// "artifact path escapes the data folder: contexts/<context>/origins.yaml", given before
// any path is built from it.
std::optional<std::string> context_refusal(std::string_view context);

// One context's file: empty for an empty root or an absent file; a file that does not
// parse keeps its hash and gives its parse error; bytes that are not UTF-8 are decoded
// with replacement characters, still give the URLs they parse to and the "Invalid
// UTF-8: …" parse error. Fails with "read <path>: <error>", the escape text for a link,
// or the `context_refusal` of a `slug` that is not a single folder name.
std::expected<ContextOriginsFileDto, std::string> load_context_origins(const std::filesystem::path& data_root,
                                                                       std::string_view slug);

// One row per named context, in slug order: its title, URLs, parse error and the owner
// of its first lost collision. Titles come from `loaded` (the mounted workspace's
// corpus) when given, else from each context's values file. Empty for an empty root.
std::vector<ContextOriginsSummaryDto> list_context_origins_impl(const std::filesystem::path& data_root,
                                                                const veltrix::resolve::Corpus* loaded);

// The origin of the folder `path` (its `.git` folder or file), or none: the URL without
// credentials, its match key, whether the URL as read carried credentials, and the
// context that owns its key.
std::optional<FolderOriginDto> read_folder_origin_impl(const std::filesystem::path& data_root,
                                                       const std::filesystem::path& path);

NormalizeOriginPreviewDto normalize_origin_preview(std::string url);

// The guarded save: the repository precondition, the context's rule
// (`field_rules::context_folder_fault`), the hash gate, the URLs trimmed, blanks
// dropped and credentials stripped; an empty list deletes a file that holds nothing else
// (no `extra`, the default `schema_version`); otherwise the current document (or a new
// one) takes the URLs (none: the list is left out), keeping `schema_version` and `extra`, is
// validated (`Invalid`: an address that is no https, http or ssh one among them), checked
// against every other context's list (`Conflict`) and written. Fails with "read …",
// "remove …", "create …", "write …", the escape text or
// the `context_refusal`, which comes first.
std::expected<SaveContextOriginsOutcome, std::string> write_context_origins(
    const std::filesystem::path& data_root, veltrix_lib::fs::self_writes::RecentSelfWrites& self_writes, std::string_view context,
    const std::vector<std::string>& urls, const std::optional<std::string>& expected_hash);

// Whether the working-tree file at the data-relative path is push-blocked: unreadable
// for any reason but absence (a link included), not UTF-8, holding conflict markers, not
// parsing or not validating (a credential included). An absent file is not.
bool origins_blocked_invalid(const std::filesystem::path& data_root, std::string_view relative);

// The status row of one context's file; blocked only inside a git repository. Fails
// with git's failure text when git does not answer.
std::expected<OriginsPrStatusDto, std::string> origins_file_status(const veltrix_lib::git::GitRunner& git,
                                                                   const std::filesystem::path& data_root,
                                                                   std::string_view slug,
                                                                   std::optional<std::uint32_t> in_pr);

// The operation a push of the context's file applies (none when it equals main), or the
// refusal "The origins of <slug> are unreadable or have invalid UTF-8, conflict markers,
// invalid YAML, or embedded credentials — resolve them before pushing.",
// or the status's failure.
std::expected<PushOperation, std::string> origins_push_op(const veltrix_lib::git::GitRunner& git,
                                                                         const std::filesystem::path& data_root,
                                                                         std::string_view slug);

// The rows of the contexts whose file is among `ahead` (data-relative paths) or is
// push-blocked, in slug order, each with the pending pull request of its record, kept
// when divergent or blocked; fails with the first status git did not answer, or
// with the text of `read_named_context_slugs` when `contexts` cannot be listed.
std::expected<std::vector<OriginsPrStatusDto>, std::string> origins_pr_status_inner(
    const veltrix_lib::git::GitRunner& git, const std::filesystem::path& data_root,
    const std::vector<std::string>& ahead, const veltrix_lib::pr::pr_state::FilePrStates& records);

// The manual target-path check of `path` for `context_slug` against the registry read
// from `data_root`: not a folder, no `.git` folder, no origin, then the context that owns
// the origin's key (this one: `ok`; another: `matches_other_context`), else `no_match`
// with this context's URLs, or `no_origins_registered` when it has none.
TargetPathValidationDto validate_target_path_body(const std::filesystem::path& data_root,
                                                  const std::filesystem::path& path, std::string_view context_slug);

// The commands. `context_origins` and `save_context_origins` hold the workspace lock for
// their whole run, the others only to copy the data root ("workspace lock poisoned").
std::expected<ContextOriginsFileDto, std::string> context_origins(repository_access::RepositoryGuard repository,
                                                                  lib::State<ManagedWorkspace> workspace,
                                                                  std::string context);
std::expected<SaveContextOriginsOutcome, std::string> save_context_origins(
    repository_access::RepositoryGuard repository, lib::State<ManagedWorkspace> workspace,
    lib::State<veltrix_lib::fs::self_writes::RecentSelfWrites> self_writes, std::string context,
    std::vector<std::string> origin_urls, std::optional<std::string> expected_hash);
// `data_folder_path` when given and not empty, else the mounted root.
std::expected<std::vector<ContextOriginsSummaryDto>, std::string> list_context_origins(
    repository_access::RepositoryGuard repository, lib::State<ManagedWorkspace> workspace,
    std::optional<std::string> data_folder_path);
// `context` is accepted and has no effect.
std::expected<std::optional<FolderOriginDto>, std::string> read_folder_origin(
    repository_access::RepositoryGuard repository, lib::State<ManagedWorkspace> workspace, std::string path,
    std::optional<std::string> context);
}  // namespace veltrix_lib::commands::origins
