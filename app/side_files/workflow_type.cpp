/*
 * Creates, reads, edits, deletes and reveals the workflow-type file of a context, and lists the
 * repository URLs already known in the data folder. The commands at the end take the data root
 * under the workspace lock and pass it to the functions above them, which work on the disk alone.
 * workflow_type_path is the gate that checks the slug before a command touches the file, and
 * read_workflow_type_file builds the status that the changing commands return. Edits and deletes
 * are noted in RecentSelfWrites around the disk change, while a new skeleton is not. Commands that
 * change the file publish the workflow types after they succeed.
 */
#include "app/side_files/workflow_type.hpp"

#include <algorithm>
#include <cerrno>
#include <set>
#include <utility>

#include <sys/stat.h>

#include "app/side_files/files.hpp"
#include "app/side_files/workflow_denylist.hpp"
#include "app/data/data_files.hpp"
#include "app/data/contexts.hpp"
#include "app/lib/desktop.hpp"
#include "app/sync/workflow_type_file.hpp"
#include "app/sync/workflow_types.hpp"
#include "app/target_scan/registry.hpp"
#include "core/json/value.hpp"
#include "core/json/writer.hpp"
#include "core/model/artifact_id.hpp"
#include "core/origins.hpp"
#include "platform/path_text.hpp"
#include "platform/unicode.hpp"

namespace veltrix_lib::commands::workflow_type {
namespace {

namespace files = sync::workflow_types;
using ipc::dto::context_sidecars::SuggestedRepoDto;

using veltrix::platform::path_text;

std::string does_not_exist(const std::filesystem::path& path) { return path.string() + " does not exist"; }

std::string blocked_text(std::string_view slug) {
  return "context " + std::string(slug) + " is blocked from hosting a workflow type by the denylist";
}

// The bytes of the regular file beneath the root.
std::expected<std::string, veltrix::platform::SystemError> read_bytes(const std::filesystem::path& data_root,
                                                                      std::string_view slug) {
  return data_files::read(data_root, workflow_type_relative_path(slug));
}

// The file's text, or none when it cannot be read as UTF-8 text.
std::optional<std::string> read_text(const std::filesystem::path& data_root, std::string_view slug) {
  auto bytes = read_bytes(data_root, slug);
  if (!bytes || !veltrix::platform::is_valid_utf8(*bytes)) return std::nullopt;
  return std::move(*bytes);
}

// The file's text, or "read <path>: <error>".
std::expected<std::string, std::string> read_text_or_error(const std::filesystem::path& data_root,
                                                          std::string_view slug) {
  const std::filesystem::path path = data_root / workflow_type_relative_path(slug);
  auto bytes = read_bytes(data_root, slug);
  if (!bytes) return std::unexpected("read " + path.string() + ": " + data_files::error_text(bytes.error().code));
  if (!veltrix::platform::is_valid_utf8(*bytes)) return std::unexpected("read " + path.string() + ": invalid UTF-8");
  return std::move(*bytes);
}

// The file when it is valid and, with `trusted`, its fields keep their rules: a pulled
// file that breaks one is refused with the reason, where the editor would open it. An
// edit needs only a valid file, since it replaces the fields the rules judge.
std::expected<files::WorkflowTypeFile, std::string> read_valid_file(const std::filesystem::path& data_root,
                                                                    std::string_view slug, bool trusted) {
  auto text = read_text_or_error(data_root, slug);
  if (!text) return std::unexpected(std::move(text.error()));
  // Shared by both refusals below: alone when the text does not parse, followed by ": " and the
  // reason when a field breaks a rule.
  const std::string invalid = (data_root / workflow_type_relative_path(slug)).string() + " is not a valid workflow-type file";
  auto file = files::parse_workflow_type_file(*text);
  if (!file) return std::unexpected(invalid);
  if (auto fault = trusted ? files::workflow_type_fault(*file) : std::nullopt) {
    return std::unexpected(invalid + ": " + *fault);
  }
  return std::move(*file);
}

// The file when it is valid and its fields keep their rules; none otherwise.
std::optional<files::WorkflowTypeFile> trusted_file(std::string_view text) {
  auto file = files::parse_workflow_type_file(text);
  if (!file || files::workflow_type_fault(*file)) return std::nullopt;
  return file;
}

// Whether anything is at the path itself: a link, dangling or not, counts.
bool entry_exists(const std::filesystem::path& data_root, std::string_view slug) {
  auto status = data_files::stat(data_root, workflow_type_relative_path(slug));
  // Only ENOENT reads as absent. With another error, such as a denied permission, something is
  // assumed to be there, so write_skeleton does not write over it and a delete goes on to report
  // the real error.
  return status || status.error().code != ENOENT;
}

// The write takes the data-relative path, while the error text names the full one, so the user can
// find the file.
std::expected<void, std::string> write_text(const std::filesystem::path& data_root, std::string_view slug,
                                            std::string_view text) {
  auto written = data_files::write(data_root, workflow_type_relative_path(slug), text);
  // A failed look at the file after its replacement still leaves the text written.
  if (!written && written.error().step != data_files::WriteFailure::Step::stat) {
    return std::unexpected(side_files::format_side_file_error(data_root / workflow_type_relative_path(slug),
                                                              written.error().error.code));
  }
  return {};
}

// The slug serves as both id and name, which is why write_skeleton checks the slug as an id first.
// For "billing" the result has id and name "billing", an empty description, schema_version 1, an
// empty repo list and no `version` key.
std::string skeleton_text(std::string_view slug) {
  veltrix::json::Object file;
  file.insert_or_assign("description", veltrix::json::Value(std::string()));
  file.insert_or_assign("id", veltrix::json::Value(slug));
  file.insert_or_assign("name", veltrix::json::Value(slug));
  file.insert_or_assign("schema_version", veltrix::json::Value::from_u64(1));
  file.insert_or_assign("suggested_repos", veltrix::json::Value(veltrix::json::Array{}));
  return veltrix::json::write_pretty(veltrix::json::Value(std::move(file)));
}

std::string trimmed(std::string_view text) { return std::string(veltrix::platform::trim_white_space(text)); }

// The rows of the patch as stored, or the refusal of the first faulty one.
std::expected<std::vector<files::SuggestedRepo>, std::string> stored_rows(const std::vector<SuggestedRepoDto>& rows) {
  std::vector<files::SuggestedRepo> out;
  out.reserve(rows.size());
  // Rows are judged in order and the first fault ends the save. Messages count from 1: a blank
  // name in rows[1] gives "Repo #2 needs a name.", while a row named "api" with a blank URL gives
  // "Repo api needs an origin URL."
  for (std::size_t i = 0; i < rows.size(); ++i) {
    std::string name = trimmed(rows[i].name);
    if (name.empty()) return std::unexpected("Repo #" + std::to_string(i + 1) + " needs a name.");
    const std::string url = trimmed(rows[i].origin_url);
    if (url.empty()) return std::unexpected("Repo " + name + " needs an origin URL.");
    // A base of spaces only is stored like an absent one, as none, so no empty branch name reaches
    // the file.
    std::optional<std::string> base;
    if (rows[i].default_base) {
      if (std::string text = trimmed(*rows[i].default_base); !text.empty()) base = std::move(text);
    }
    // `name` is moved here, so the messages that quote it have to come earlier. Credentials inside
    // the URL are removed before the row can be written to disk.
    out.push_back({std::move(name), veltrix::origins::strip_origin_credentials(url), rows[i].required,
                   std::move(base)});
  }
  return out;
}

// Taken by value so that the strings can be moved out. The URLs are stripped again on the way out,
// because a file that was pulled or edited by hand did not pass through stored_rows.
WorkflowTypeFileDto file_dto(files::WorkflowTypeFile file) {
  WorkflowTypeFileDto dto{file.schema_version, std::move(file.id), std::move(file.name), std::move(file.description),
                          file.version, {}};
  dto.suggested_repos.reserve(file.suggested_repos.size());
  for (files::SuggestedRepo& row : file.suggested_repos) {
    dto.suggested_repos.push_back(SuggestedRepoDto{std::move(row.name),
                                                   veltrix::origins::strip_origin_credentials(row.origin_url),
                                                   row.required, std::move(row.default_base)});
  }
  return dto;
}

// Asks by the context's slug and not by the `id` in its file, so declaring another id does not
// change the answer.
bool is_blocked(const std::filesystem::path& data_root, std::string_view slug) {
  return workflow_denylist::blocked_workflow_types(data_root).contains(std::string(slug));
}

// The data root of the workspace, copied under its lock.
std::expected<std::filesystem::path, std::string> copied_root(lib::State<ManagedWorkspace>& workspace) {
  // Returning a copy lets the lock go at the end of this function; a reference would outlive it.
  // Callers then do their disk work without holding the workspace.
  auto held = workspace->lock();
  if (!held) return std::unexpected(std::string(kWorkspacePoisoned));
  return (*held)->root();
}

}  // namespace

// Gives the "/"-separated form that the data_files calls take. The slug is not checked here; that
// is the work of workflow_type_path, which has to run before a slug from outside is used.
std::string workflow_type_relative_path(std::string_view slug) {
  return "contexts/" + std::string(slug) + "/" + std::string(kFileName);
}

// Succeeds when the context folder is there, whether or not the file is; callers that need the
// file ask entry_exists or read it. The result is the full path, used for messages, self-writes
// and the file manager.
std::expected<std::filesystem::path, std::string> workflow_type_path(const std::filesystem::path& data_root,
                                                                     std::string_view slug) {
  if (data_root.empty()) return std::unexpected(std::string("no data folder is mounted"));
  if (slug == "global") return std::unexpected(std::string("the global context cannot host a workflow type"));
  const std::string missing = "context " + std::string(slug) + " does not exist";
  // A ".." would name a folder outside `contexts`; no path is built from it.
  if (!veltrix::model::is_single_path_component(slug)) return std::unexpected(missing);
  auto folder = data_files::stat(data_root, "contexts/" + std::string(slug));
  // A plain file named like the context is refused with the same text as a missing folder.
  if (!folder || !S_ISDIR(folder->st_mode)) return std::unexpected(missing);
  return data_root / workflow_type_relative_path(slug);
}

// Has three outcomes. With no readable UTF-8 text, `exists` stays false, even if entry_exists
// finds something at the path; with text that fails the rules, `exists` is true and `valid` false;
// otherwise `id` is filled too. `blocked_by_policy` is not set here, so a caller that reports it
// must ask the denylist itself.
WorkflowTypeStatusDto read_workflow_type_file(const std::filesystem::path& data_root, std::string_view slug) {
  WorkflowTypeStatusDto status;
  status.path = path_text(data_root / workflow_type_relative_path(slug));
  auto text = read_text(data_root, slug);
  if (!text) return status;
  status.exists = true;
  if (auto file = trusted_file(*text)) {
    status.valid = true;
    status.id = std::move(file->id);
  }
  return status;
}

// Returns the refusal when the id is taken and none when it is free. If context "billing" declares
// id "pay", asking for "pay" on behalf of "orders" gives "workflow type id pay is already declared
// by context billing".
std::optional<std::string> check_type_id_unique(const std::filesystem::path& data_root, std::string_view own_slug,
                                                std::string_view id) {
  for (const std::string& slug : data_folder::named_context_slugs(data_root)) {
    // Without this skip, an update would collide with the id in its own file.
    if (slug == own_slug) continue;
    auto text = read_text(data_root, slug);
    if (!text) continue;
    // Parsing is enough here: a file that breaks a field rule still holds its id, so repairing it
    // later cannot produce a duplicate. Files that do not parse hold none.
    auto file = files::parse_workflow_type_file(*text);
    if (file && file->id == id) {
      return "workflow type id " + std::string(id) + " is already declared by context " + slug;
    }
  }
  return std::nullopt;
}

std::expected<WorkflowTypeStatusDto, std::string> write_skeleton(const std::filesystem::path& data_root,
                                                                 std::string_view slug) {
  if (auto path = workflow_type_path(data_root, slug); !path) return std::unexpected(std::move(path.error()));
  // Asked before the look for an existing file, so a blocked context is refused even when it
  // already has one.
  if (is_blocked(data_root, slug)) return std::unexpected(blocked_text(slug));
  // Whatever is at the path is kept and only reported, so a second call changes nothing on disk.
  if (entry_exists(data_root, slug)) return read_workflow_type_file(data_root, slug);
  // The slug is passed twice, as the context to skip and as the id the skeleton will declare.
  if (auto taken = check_type_id_unique(data_root, slug, slug)) return std::unexpected(std::move(*taken));
  // No self-write: the watcher reports the new file like an outside change.
  if (auto written = write_text(data_root, slug, skeleton_text(slug)); !written) {
    return std::unexpected(std::move(written.error()));
  }
  return read_workflow_type_file(data_root, slug);
}

// Replaces name, description and repos, and carries schema_version, id and version over from the
// file, which must therefore exist and parse. Every check runs before the self-write is recorded,
// so a refused update leaves both the disk and that record untouched.
std::expected<WorkflowTypeStatusDto, std::string> apply_workflow_type_update(
    const std::filesystem::path& data_root, std::string_view slug, fs::self_writes::RecentSelfWrites& self_writes,
    const WorkflowTypeUpdate& update) {
  auto path = workflow_type_path(data_root, slug);
  if (!path) return std::unexpected(std::move(path.error()));
  auto current = read_valid_file(data_root, slug, false);
  if (!current) return std::unexpected(std::move(current.error()));
  // Has to precede the construction of `rewritten`, which moves `current->id` away.
  if (auto taken = check_type_id_unique(data_root, slug, current->id)) return std::unexpected(std::move(*taken));
  std::string name = trimmed(update.name);
  if (name.empty()) return std::unexpected(std::string("The workflow type name cannot be empty."));
  auto rows = stored_rows(update.suggested_repos);
  if (!rows) return std::unexpected(std::move(rows.error()));

  // Built from scratch: keys outside the tables are dropped, an absent version is null.
  const files::WorkflowTypeFile rewritten{current->schema_version, std::move(current->id), std::move(name),
                                          update.description,      current->version,       std::move(*rows)};
  // The rule the companion tool's reader applies, before anything is written.
  if (auto fault = files::workflow_type_fault(rewritten)) return std::unexpected(std::move(*fault));
  const std::string text = veltrix::json::write_pretty(veltrix::record::to_value(rewritten));
  // Recorded before the write, because the watcher may notice the change before write_text returns
  // and would take it for an outside one.
  self_writes.record(*path);
  if (auto written = write_text(data_root, slug, text); !written) return std::unexpected(std::move(written.error()));
  self_writes.settle(*path);
  // Read back from disk, so the status describes what was stored and not what was asked for.
  return read_workflow_type_file(data_root, slug);
}

// Neither parses the file nor asks the denylist, so a broken file, or one in a blocked context,
// can still be removed.
std::expected<WorkflowTypeStatusDto, std::string> delete_workflow_type_file(
    const std::filesystem::path& data_root, fs::self_writes::RecentSelfWrites& self_writes, std::string_view slug) {
  auto path = workflow_type_path(data_root, slug);
  if (!path) return std::unexpected(std::move(path.error()));
  // Gives a plain message for a missing file and avoids recording a self-write for a change that
  // will not happen.
  if (!entry_exists(data_root, slug)) return std::unexpected(does_not_exist(*path));
  self_writes.record(*path);
  if (auto removed = data_files::remove(data_root, workflow_type_relative_path(slug)); !removed) {
    return std::unexpected("delete " + path->string() + ": " + data_files::error_text(removed.error().code));
  }
  self_writes.settle(*path);
  return read_workflow_type_file(data_root, slug);
}

// Collects in two passes: first the origins registered for each context, which carry its slug and
// title, then the repos suggested in workflow-type files, which carry no slug. Both passes share
// `seen`, so a URL found in the registry is not listed again from a file.
std::vector<KnownOrigin> known_origin_urls_impl(const std::filesystem::path& data_root,
                                                const veltrix::resolve::Corpus& loaded) {
  if (data_root.empty()) return {};
  namespace origins = veltrix::origins;
  const auto registry = target_scan::registry::read_all_context_origins(data_root);
  const std::vector<std::string> slugs = data_folder::named_context_slugs(data_root);
  std::set<std::string> seen;
  std::vector<KnownOrigin> known;
  for (const std::string& slug : slugs) {
    const std::string label = data_folder::context_title(loaded, slug);
    for (const std::string& url : registry.origins_for_context(slug)) {
      // Compared in normalized form but shown as first met, without credentials. Two spellings
      // that normalize alike give one entry, under the context that comes first in `slugs`.
      if (seen.insert(origins::normalize_origin(url)).second) {
        known.push_back(KnownOrigin{slug, origins::strip_origin_credentials(url), label});
      }
    }
  }
  for (const std::string& slug : slugs) {
    auto text = read_text(data_root, slug);
    if (!text) continue;
    auto file = files::parse_workflow_type_file(*text);
    if (!file) continue;
    for (const files::SuggestedRepo& row : file->suggested_repos) {
      const std::string url = trimmed(row.origin_url);
      // The empty test must come first, or a blank URL would be put into `seen`. Rows are trimmed
      // again because a file edited by hand may hold spaces.
      if (url.empty() || !seen.insert(origins::normalize_origin(url)).second) continue;
      std::string shown = origins::strip_origin_credentials(url);
      std::string label = trimmed(row.name);
      // A label made of the URL shows it as safely as the URL itself.
      if (label.empty()) label = shown;
      known.push_back(KnownOrigin{std::nullopt, std::move(shown), std::move(label)});
    }
  }
  // Stable, so entries with equal labels keep the order they were found in, registered origins
  // ahead of suggested ones.
  std::ranges::stable_sort(known, {}, &KnownOrigin::label);
  return known;
}

// A context without the file is a success with `exists` false; only a poisoned lock or a refused
// slug fails. The lock is held through both disk reads, as `data_root` refers to the workspace's
// own value.
std::expected<WorkflowTypeStatusDto, std::string> workflow_type_status(repository_access::RepositoryGuard,
                                                                       lib::State<ManagedWorkspace> workspace,
                                                                       std::string context) {
  auto held = workspace->lock();
  if (!held) return std::unexpected(std::string(kWorkspacePoisoned));
  const std::filesystem::path& data_root = (*held)->root();
  if (auto path = workflow_type_path(data_root, context); !path) return std::unexpected(std::move(path.error()));
  WorkflowTypeStatusDto status = read_workflow_type_file(data_root, context);
  status.blocked_by_policy = is_blocked(data_root, context);
  return status;
}

std::expected<WorkflowTypeStatusDto, std::string> scaffold_workflow_type(repository_access::RepositoryGuard,
                                                                         lib::App& app,
                                                                         lib::State<ManagedWorkspace> workspace,
                                                                         std::string context) {
  auto data_root = copied_root(workspace);
  if (!data_root) return std::unexpected(std::move(data_root.error()));
  auto status = write_skeleton(*data_root, context);
  // Also runs when the file was already there and nothing was written, since write_skeleton
  // reports that as success.
  if (status) sync::workflow_types::publish_workflow_types(app);
  return status;
}

std::expected<WorkflowTypeFileDto, std::string> read_workflow_type(repository_access::RepositoryGuard,
                                                                   lib::State<ManagedWorkspace> workspace,
                                                                   std::string context) {
  // Declared outside the block so that the root outlives the lock, which covers only the copy and
  // the slug check. The file itself is read after the lock is released.
  std::filesystem::path data_root;
  {
    auto held = workspace->lock();
    if (!held) return std::unexpected(std::string(kWorkspacePoisoned));
    data_root = (*held)->root();
    if (auto path = workflow_type_path(data_root, context); !path) return std::unexpected(std::move(path.error()));
  }
  auto file = read_valid_file(data_root, context, true);
  if (!file) return std::unexpected(std::move(file.error()));
  return file_dto(std::move(*file));
}

std::expected<WorkflowTypeStatusDto, std::string> update_workflow_type(
    repository_access::RepositoryGuard, lib::App& app, lib::State<ManagedWorkspace> workspace,
    lib::State<fs::self_writes::RecentSelfWrites> self_writes, std::string context, WorkflowTypeUpdate patch) {
  std::filesystem::path data_root;
  {
    auto held = workspace->lock();
    if (!held) return std::unexpected(std::string(kWorkspacePoisoned));
    data_root = (*held)->root();
    // Refused before the patch or even the slug is checked, so a blocked context gets the denylist
    // message whatever else is wrong with the request.
    if (is_blocked(data_root, context)) return std::unexpected(blocked_text(context));
  }
  auto status = apply_workflow_type_update(data_root, context, *self_writes, patch);
  // Comes after the write has returned, and a failed update publishes nothing.
  if (status) sync::workflow_types::publish_workflow_types(app);
  return status;
}

std::expected<WorkflowTypeStatusDto, std::string> disable_workflow_type(
    repository_access::RepositoryGuard, lib::App& app, lib::State<ManagedWorkspace> workspace,
    lib::State<fs::self_writes::RecentSelfWrites> self_writes, std::string context) {
  auto data_root = copied_root(workspace);
  if (!data_root) return std::unexpected(std::move(data_root.error()));
  auto status = delete_workflow_type_file(*data_root, *self_writes, context);
  if (!status) return status;
  // Filled in here because the delete leaves it unset. It tells the caller whether scaffolding the
  // context again would be refused.
  status->blocked_by_policy = is_blocked(*data_root, context);
  sync::workflow_types::publish_workflow_types(app);
  return status;
}

std::expected<std::monostate, std::string> reveal_workflow_type(repository_access::RepositoryGuard, lib::App& app,
                                                                lib::State<ManagedWorkspace> workspace,
                                                                std::string context) {
  std::filesystem::path data_root;
  std::filesystem::path path;
  {
    auto held = workspace->lock();
    if (!held) return std::unexpected(std::string(kWorkspacePoisoned));
    data_root = (*held)->root();
    auto located = workflow_type_path(data_root, context);
    if (!located) return std::unexpected(std::move(located.error()));
    path = std::move(*located);
  }
  // A link counts as present even when its target is gone, so it can still be shown. The lock has
  // been released by now and is not held while the file manager starts.
  if (!entry_exists(data_root, context)) return std::unexpected(does_not_exist(path));
  auto shown = lib::reveal_in_file_manager(app.launcher(), path);
  if (!shown) return std::unexpected(std::move(shown.error()));
  return std::monostate{};
}

std::expected<std::vector<KnownOrigin>, std::string> known_origin_urls(repository_access::RepositoryGuard,
                                                                       lib::State<ManagedWorkspace> workspace) {
  auto held = workspace->lock();
  if (!held) return std::unexpected(std::string(kWorkspacePoisoned));
  // Root and corpus are taken under one lock, so the titles belong to the same workspace as the
  // files being read.
  return known_origin_urls_impl((*held)->root(), (*held)->corpus());
}

}  // namespace veltrix_lib::commands::workflow_type
