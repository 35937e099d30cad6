/*
 * Reads, lists, checks and saves the per-context lists of repository URLs, and decides whether
 * such a file may be pushed. The command functions at the end take the workspace lock, or a folder
 * passed by the caller, and hand a data root to plain functions that work on the disk. A save
 * moves through a fixed chain: refusals, hash gate, cleaning, validation, ownership check, write.
 * The registry, read afresh from the data root, answers which context owns a URL and so links the
 * listing, the save and the target check. Bad input the interface can act on comes back as an
 * outcome value, while disk and git failures come back as error text.
 */
#include "app/side_files/origins.hpp"

#include <algorithm>
#include <cerrno>
#include <set>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/side_files/memory_meta.hpp"
#include "app/side_files/files.hpp"
#include "app/side_files/status.hpp"
#include "app/data/data_files.hpp"
#include "app/data/files_ahead.hpp"
#include "app/data/paths.hpp"
#include "app/data/contexts.hpp"
#include "app/git/conflict_markers.hpp"
#include "app/repository/access.hpp"
#include "app/target_scan/match_url.hpp"
#include "app/target_scan/registry.hpp"
#include "core/content_hash.hpp"
#include "core/field_rules.hpp"
#include "core/model/artifact_id.hpp"
#include "core/model/identifiers.hpp"
#include "core/origins.hpp"
#include "platform/beneath.hpp"
#include "platform/unicode.hpp"

namespace veltrix_lib::commands::origins {
namespace {

namespace core = veltrix::origins;
using target_scan::registry::origins_relative_path;
using Outcome = SaveContextOriginsOutcome;

// The raw bytes of one context's file beneath the root, or none when it is absent.
std::expected<std::optional<std::string>, std::string> read_bytes(const std::filesystem::path& data_root,
                                                                  std::string_view relative) {
  auto bytes = data_files::read(data_root, relative);
  if (bytes) return std::optional<std::string>(std::move(*bytes));
  // Absence is an answer here, not a failure. An empty file is different: it gives a present but
  // empty string, so callers still see a file that exists and has a hash.
  if (bytes.error().code == ENOENT) return std::nullopt;
  if (data_files::is_escape(bytes.error())) return std::unexpected(data_files::escape_message(relative));
  return std::unexpected("read " + (data_root / relative).string() + ": " + data_files::error_text(bytes.error().code));
}

// Keeps order and count, so two entries that differ only in their credentials come out as two
// equal ones.
std::vector<std::string> stripped(const std::vector<std::string>& urls) {
  std::vector<std::string> out;
  out.reserve(urls.size());
  for (const std::string& url : urls) out.push_back(core::strip_origin_credentials(url));
  return out;
}

// Removes the file beneath the root: a link there is removed itself, never followed.
std::expected<void, std::string> remove_file(const std::filesystem::path& data_root, std::string_view slug) {
  const std::string relative = origins_relative_path(slug);
  auto removed = data_files::remove(data_root, relative);
  if (!removed) {
    if (data_files::is_escape(removed.error())) return std::unexpected(data_files::escape_message(relative));
    return std::unexpected("remove " + (data_root / relative).string() + ": " +
                           data_files::error_text(removed.error().code));
  }
  return {};
}

// Announces the path, writes, then settles it, and answers the hash of the text it was given
// without reading the file back. A failure that returns early leaves the path recorded but not
// settled.
std::expected<std::string, std::string> write_file(const std::filesystem::path& data_root, std::string_view slug,
                                                   fs::self_writes::RecentSelfWrites& self_writes,
                                                   std::string_view text) {
  const std::string relative = origins_relative_path(slug);
  const std::filesystem::path path = data_root / relative;
  // Must come before the write, so that the path is already known as a self-write when the change
  // shows on the disk.
  self_writes.record(path);
  auto written = data_files::write(data_root, relative, text);
  if (!written) {
    const auto& failure = written.error();
    if (data_files::is_escape(failure.error)) return std::unexpected(data_files::escape_message(relative));
    switch (failure.step) {
      case data_files::WriteFailure::Step::create_parent:
        // Names the folder, not the file: for the slug "web" the text starts with "create
        // <root>/contexts/web: ".
        return std::unexpected("create " + path.parent_path().string() + ": " +
                               data_files::error_text(failure.error.code));
      case data_files::WriteFailure::Step::write:
        return std::unexpected(side_files::format_side_file_error(path, failure.error.code));
      case data_files::WriteFailure::Step::stat:
        // Leaves the switch and carries on to the success path. Returning an error here would
        // report a failed save although the new text is on the disk.
        break;  // the text is written; only the look at it afterwards failed
    }
  }
  self_writes.settle(path);
  // The same hash function as in load_context_origins, so the interface can send this value as the
  // expected hash of its next save without loading the file again.
  return veltrix::file_hash_for_sync(text);
}

// Returns the path by value, so a caller can keep it after the workspace lock is released.
std::filesystem::path workspace_root(const veltrix::workspace::Workspace& workspace) { return workspace.root(); }

}  // namespace

// The slug is joined as it stands, with no check here, so a slug from outside has to pass
// context_refusal first, as it does in write_context_origins.
std::filesystem::path origins_file_path(const std::filesystem::path& data_root, std::string_view slug) {
  return data_root / "contexts" / std::string(slug) / std::string(core::kFileName);
}

std::optional<std::string> context_refusal(std::string_view context) {
  if (veltrix::model::is_single_path_component(context)) return std::nullopt;
  // The path built here only fills the message; nothing opens it.
  return data_files::escape_message(origins_relative_path(context));
}

std::expected<ContextOriginsFileDto, std::string> load_context_origins(const std::filesystem::path& data_root,
                                                                       std::string_view slug) {
  if (auto refused = context_refusal(slug)) return std::unexpected(std::move(*refused));
  ContextOriginsFileDto out;
  if (data_root.empty()) return out;
  auto bytes = read_bytes(data_root, origins_relative_path(slug));
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  if (!*bytes) return out;
  // Set before parsing, together with the hash, so a broken file is still reported as present and
  // can be replaced by a save that names its hash.
  out.exists = true;
  // Taken over the raw bytes, not the decoded text. The save hashes raw bytes too; hashing the
  // repaired text here would make a file with bad UTF-8 fail the hash gate.
  out.hash = veltrix::file_hash_for_sync(**bytes);
  auto encoding = utf8_error(**bytes);
  auto file = core::parse_origins_file(encoding ? veltrix::platform::decode_lossy(**bytes) : **bytes);
  if (file) out.origin_urls = stripped(file->match_origins);
  // The encoding fault wins over a parse error: when both occur only the first is reported, and
  // when the repaired text parses, the URLs are given along with the fault.
  if (encoding) {
    out.parse_error = std::move(*encoding);
  } else if (!file) {
    out.parse_error = file.error().message();
  }
  return out;
}

std::vector<ContextOriginsSummaryDto> list_context_origins_impl(const std::filesystem::path& data_root,
                                                                const veltrix::resolve::Corpus* loaded) {
  std::vector<ContextOriginsSummaryDto> rows;
  if (data_root.empty()) return rows;
  // Read once for the whole listing, because a collision shows only when the files of different
  // contexts are compared.
  const auto registry = target_scan::registry::read_all_context_origins(data_root);
  for (const std::string& slug : data_folder::named_context_slugs(data_root)) {
    ContextOriginsSummaryDto row;
    row.context_slug = slug;
    row.title =
        loaded != nullptr ? data_folder::context_title(*loaded, slug) : data_folder::context_title(data_root, slug);
    // A failed load does not stop the listing: the row keeps its slug and title, with no URLs and
    // no parse error.
    if (auto file = load_context_origins(data_root, slug)) {
      row.origin_urls = std::move(file->origin_urls);
      row.parse_error = std::move(file->parse_error);
    }
    auto lost = std::ranges::find(registry.collisions, slug, &target_scan::registry::OriginsCollision::context);
    if (lost != registry.collisions.end()) row.collision_with = lost->owning_context;
    rows.push_back(std::move(row));
  }
  return rows;
}

std::optional<FolderOriginDto> read_folder_origin_impl(const std::filesystem::path& data_root,
                                                       const std::filesystem::path& path) {
  auto url = target_scan::match_url::read_origin_url(path / ".git");
  if (!url) return std::nullopt;
  const auto registry = target_scan::registry::read_all_context_origins(data_root);
  // The credential flag, the key and the owner are taken from the URL as read. Asking the stripped
  // URL for credentials would lose the very fact the flag reports.
  return FolderOriginDto{core::strip_origin_credentials(*url), core::normalize_origin(*url),
                         core::origin_has_credentials(*url), registry.context_for_origin(*url)};
}

NormalizeOriginPreviewDto normalize_origin_preview(std::string url) {
  return {core::normalize_origin(url), core::origin_has_credentials(url)};
}

std::expected<SaveContextOriginsOutcome, std::string> write_context_origins(
    const std::filesystem::path& data_root, fs::self_writes::RecentSelfWrites& self_writes, std::string_view context,
    const std::vector<std::string>& urls, const std::optional<std::string>& expected_hash) {
  // The order matters: the name is refused before it becomes part of a path that is opened, and
  // the repository is checked before the file is read.
  if (auto refused = context_refusal(context)) return std::unexpected(std::move(*refused));
  if (auto missing = memory_meta::data_repo_precondition(data_root)) return Outcome{Outcome::RepoMissing{*missing}};
  if (auto fault = veltrix::field_rules::context_folder_fault(context)) return std::unexpected(std::move(*fault));

  auto bytes = read_bytes(data_root, origins_relative_path(context));
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  std::optional<side_files::CurrentFile> current;
  std::optional<core::OriginsFile> document;
  // Two separate facts: `current` says that a file exists, `document` that it also parsed. A
  // broken file sets only the first, so it takes part in the hash gate, but the save then starts
  // from an empty document.
  if (*bytes) {
    current = side_files::CurrentFile{{}, veltrix::file_hash_for_sync(**bytes)};
    if (veltrix::platform::is_valid_utf8(**bytes)) {
      if (auto parsed = core::parse_origins_file(**bytes)) document = std::move(*parsed);
    }
  }
  // Comes before the URLs are looked at, so a stale hash answers with the conflict whatever the
  // new list holds, and nothing has been written yet.
  if (!side_files::passes_hash_gate(current, expected_hash)) return Outcome{Outcome::DiskConflict{}};

  std::vector<std::string> cleaned;
  for (const std::string& url : urls) {
    const std::string_view trimmed = veltrix::platform::trim_white_space(url);
    if (!trimmed.empty()) cleaned.push_back(core::strip_origin_credentials(trimmed));
  }

  core::OriginsFile file = document.value_or(core::OriginsFile{});  // harmless: no git; none there yet is empty
  // An emptied list goes with the file only when the file holds nothing else; other keys
  // and a schema version of their own stay, without the list.
  if (cleaned.empty() && file.extra.empty() && file.schema_version == core::OriginsFile{}.schema_version) {
    // There was no file and there is nothing to store, so the save succeeds without touching the
    // disk or the self-write record.
    if (!current) return Outcome{Outcome::Saved{}};
    const std::filesystem::path path = origins_file_path(data_root, context);
    // The same order as in write_file: record, change the disk, settle. A failed removal returns
    // before the settle.
    self_writes.record(path);
    if (auto removed = remove_file(data_root, context); !removed) return std::unexpected(std::move(removed.error()));
    self_writes.settle(path);
    // Carries no hash, since no file is left to compare the next save with.
    return Outcome{Outcome::Saved{}};
  }

  // Replaces the whole list rather than merging, so a URL missing from the request is dropped. The
  // other keys of the parsed document stay in `file`.
  file.match_origins = cleaned;
  // Runs on the cleaned list, so credentials typed into the request have already been stripped and
  // are not what fails it.
  if (auto messages = core::validate_origins_file(file); !messages.empty()) {
    return Outcome{Outcome::Invalid{std::move(messages)}};
  }
  const auto registry = target_scan::registry::read_all_context_origins(data_root);
  for (const std::string& url : cleaned) {
    // The registry still holds this context's previous list, so the context is passed along to be
    // left out; otherwise saving an unchanged URL would conflict with itself. The first URL owned
    // elsewhere ends the save, and only that one is reported.
    if (auto other = registry.other_owner(url, context)) return Outcome{Outcome::Conflict{url, std::move(*other)}};
  }
  auto text = core::render_origins_file(file);
  // Rendering finishes before write_file is called, so a document that cannot be rendered leaves
  // the old file as it was.
  if (!text) return std::unexpected(text.error().message());
  auto hash = write_file(data_root, context, self_writes, *text);
  if (!hash) return std::unexpected(std::move(hash.error()));
  return Outcome{Outcome::Saved{std::move(*hash)}};
}

bool origins_blocked_invalid(const std::filesystem::path& data_root, std::string_view relative) {
  auto bytes = data_files::read(data_root, relative);
  if (!bytes) return bytes.error().code != ENOENT;
  if (!veltrix::platform::is_valid_utf8(*bytes)) return true;
  // Tested apart from the parser, so markers block the push even in text that would parse.
  if (git::count_conflict_markers(*bytes) > 0) return true;
  auto file = core::parse_origins_file(*bytes);
  // The order of the two tests matters: the parsed file may be dereferenced only once it is known
  // to exist.
  return !file || !core::validate_origins_file(*file).empty();
}

std::expected<OriginsPrStatusDto, std::string> origins_file_status(const git::GitRunner& git,
                                                                   const std::filesystem::path& data_root,
                                                                   std::string_view slug,
                                                                   std::optional<std::uint32_t> in_pr) {
  const std::string relative = origins_relative_path(slug);
  // Outside a git repository the second test is skipped, so the file is not read and does not
  // count as blocked.
  const bool blocked = publishable::has_git_folder(data_root) && origins_blocked_invalid(data_root, relative);
  auto status = root_sidecar_status(git, data_root, relative, in_pr, blocked);
  if (!status) return std::unexpected(std::move(status.error()));
  return OriginsPrStatusDto{std::string(slug),        relative,
                            status->divergent_from_main, status->operation,
                            status->blocked_invalid,  status->in_pr};
}

std::expected<PushOperation, std::string> origins_push_op(const git::GitRunner& git,
                                                                         const std::filesystem::path& data_root,
                                                                         std::string_view slug) {
  // No pull request number is passed, because the operation returned below does not carry one.
  const auto status = origins_file_status(git, data_root, slug, std::nullopt);
  if (!status) return std::unexpected(status.error());
  if (status->blocked_invalid) {
    // Two levels of failure: the outer error means the status could not be obtained, while this
    // inner one means it was obtained and the push is refused.
    return PushOperation(std::unexpect, "The origins of " + std::string(slug) +
                                            " are unreadable or have invalid UTF-8, conflict markers, invalid "
                                            "YAML, or embedded credentials — resolve them before pushing.");
  }
  return PushOperation(status->operation);
}

std::expected<std::vector<OriginsPrStatusDto>, std::string> origins_pr_status_inner(
    const git::GitRunner& git, const std::filesystem::path& data_root, const std::vector<std::string>& ahead,
    const veltrix_lib::pr::pr_state::FilePrStates& records) {
  // A set, because a context can qualify twice, once as ahead and once as broken, and must give
  // one row. It also puts the rows in slug order.
  std::set<std::string> slugs;
  for (const std::string& path : ahead) {
    // Paths that are not an origins file of a context give no slug and are passed over.
    if (auto slug = context_slug_of_sidecar_path(path, core::kFileName)) slugs.insert(std::move(*slug));
  }
  // A context missed here would hide a broken file from the status.
  auto named = data_folder::read_named_context_slugs(data_root);
  if (!named) return std::unexpected(std::move(named.error()));
  for (const std::string& slug : *named) {
    // Adds broken files that are not in `ahead`, which the loop above cannot find.
    if (origins_blocked_invalid(data_root, origins_relative_path(slug))) slugs.insert(slug);
  }
  std::vector<OriginsPrStatusDto> rows;
  for (const std::string& slug : slugs) {
    std::optional<std::uint32_t> in_pr;
    // Records are keyed by the data-relative path, as in "contexts/web/origins.yaml". Without a
    // record the row has no pending pull request.
    if (auto record = records.find(origins_relative_path(slug)); record != records.end()) {
      in_pr = record->second.pending_pr;
    }
    auto row = origins_file_status(git, data_root, slug, in_pr);
    if (!row) return std::unexpected(std::move(row.error()));
    // Being listed in `ahead` is not enough: a file that now equals main and is not blocked gives
    // no row.
    if (row->divergent_from_main || row->blocked_invalid) rows.push_back(std::move(*row));
  }
  return rows;
}

TargetPathValidationDto validate_target_path_body(const std::filesystem::path& data_root,
                                                  const std::filesystem::path& path, std::string_view context_slug) {
  using V = TargetPathValidationDto;
  const auto registry = target_scan::registry::read_all_context_origins(data_root);
  // The system would test only the part before a NUL.
  if (path.native().find('\0') != std::string::npos) return V{V::NotADirectory{}};
  struct stat status {};
  // stat follows links, so a link to a folder passes. A path that cannot be looked at gets the
  // same answer as one that is not a folder.
  if (::stat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return V{V::NotADirectory{}};
  const std::filesystem::path dot_git = path / ".git";
  // Stricter than read_folder_origin_impl: a `.git` that is a regular file, as in a linked
  // worktree, is refused here.
  if (::stat(dot_git.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return V{V::NotAGitClone{}};
  auto url = target_scan::match_url::read_origin_url(dot_git);
  if (!url) return V{V::NoOriginUrl{}};
  if (auto owner = registry.context_for_origin(*url)) {
    // Only the owner counts: a context that lists the URL but lost it to another one in the
    // registry gets the answer below, naming that owner.
    if (*owner == context_slug) {
      return V{V::Ok{{std::string(context_slug), veltrix::platform::decode_lossy(path.native()),
                      core::strip_origin_credentials(*url)}}};
    }
    return V{V::MatchesOtherContext{std::move(*owner)}};
  }
  // Reached only when no context owns the origin. An empty list is told apart from a list without
  // a match, since the first calls for registering a URL and the second for comparing them.
  std::vector<std::string> registered = registry.origins_for_context(context_slug);
  if (registered.empty()) return V{V::NoOriginsRegistered{std::string(context_slug)}};
  // The registry holds the URLs as read from the files, so they are stripped here before they go
  // to the interface.
  return V{V::NoMatch{core::strip_origin_credentials(*url), core::normalize_origin(*url), stripped(registered)}};
}

// The guard parameter has no name because the body does not use it; it is held for the length of
// the call.
std::expected<ContextOriginsFileDto, std::string> context_origins(repository_access::RepositoryGuard,
                                                                  lib::State<ManagedWorkspace> workspace,
                                                                  std::string context) {
  auto held = workspace->lock();
  if (!held) return std::unexpected(std::string(kWorkspacePoisoned));
  return load_context_origins(workspace_root(**held), context);
}

std::expected<SaveContextOriginsOutcome, std::string> save_context_origins(
    repository_access::RepositoryGuard, lib::State<ManagedWorkspace> workspace,
    lib::State<fs::self_writes::RecentSelfWrites> self_writes, std::string context,
    std::vector<std::string> origin_urls, std::optional<std::string> expected_hash) {
  // Held until the return, so the read, the hash gate and the write form one step. Without it, two
  // saves through this command could both pass the gate with the same hash, and the later would
  // overwrite the earlier.
  auto held = workspace->lock();
  if (!held) return std::unexpected(std::string(kWorkspacePoisoned));
  return write_context_origins(workspace_root(**held), *self_writes, context, origin_urls, expected_hash);
}

std::expected<std::vector<ContextOriginsSummaryDto>, std::string> list_context_origins(
    repository_access::RepositoryGuard, lib::State<ManagedWorkspace> workspace,
    std::optional<std::string> data_folder_path) {
  // An empty string counts as not given. A given folder is listed without the workspace lock, and
  // with no corpus, so the titles are read from that folder.
  if (data_folder_path && !data_folder_path->empty()) {
    if (auto fault = veltrix::model::relative_path_fault("the data folder", *data_folder_path)) {
      return std::unexpected(std::move(*fault));
    }
    return list_context_origins_impl(*data_folder_path, nullptr);
  }
  // Held through the listing: the titles are the parsed contexts', not read again.
  auto held = workspace->lock();
  if (!held) return std::unexpected(std::string(kWorkspacePoisoned));
  // The corpus is borrowed from the workspace, so the pointer is good only while `held` lives.
  return list_context_origins_impl(workspace_root(**held), &(*held)->corpus());
}

std::expected<std::optional<FolderOriginDto>, std::string> read_folder_origin(repository_access::RepositoryGuard,
                                                                              lib::State<ManagedWorkspace> workspace,
                                                                              std::string path,
                                                                              std::optional<std::string>) {
  if (auto fault = veltrix::model::relative_path_fault("the folder", path)) return std::unexpected(std::move(*fault));
  std::filesystem::path data_root;
  {
    // The inner block ends the lock once the root is copied, so reading the folder's git data and
    // the registry does not hold up other users of the workspace.
    auto held = workspace->lock();
    if (!held) return std::unexpected(std::string(kWorkspacePoisoned));
    data_root = workspace_root(**held);
  }
  return read_folder_origin_impl(data_root, path);
}

}  // namespace veltrix_lib::commands::origins
