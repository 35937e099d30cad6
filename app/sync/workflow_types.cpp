/*
 * Builds the catalog of workflow types from the contexts' files, publishes it into the profile
 * folder, and picks a context for a folder by its git origin. Publishing counts the request, takes
 * the catalog mutex, collects the types, and writes only when the file on disk differs. Collecting
 * and resolving hold a file to the same decoding, validity and field rules; collecting logs why it
 * skips a file that is present, while resolving passes over it silently.
 */
#include "app/sync/workflow_types.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <utility>

#include "app/data/workflow_denylist_read.hpp"
#include "app/data/workspace_state.hpp"
#include "app/data/contexts.hpp"
#include "app/lib/integration.hpp"
#include "app/lib/product.hpp"
#include "app/lib/util.hpp"
#include "app/saved_state/atomic_write.hpp"
#include "app/sync/runtime.hpp"
#include "app/target_scan/match_url.hpp"
#include "app/target_scan/registry.hpp"
#include "core/json/reader.hpp"
#include "core/json/reindent.hpp"
#include "core/origin_credentials.hpp"
#include "core/origins.hpp"
#include "platform/beneath.hpp"
#include "platform/log.hpp"
#include "platform/path_text.hpp"
#include "platform/unicode.hpp"

namespace veltrix_lib::sync::workflow_types {
namespace {

constexpr const char* kModule = "veltrix_lib::sync::workflow_types";

// Made on first use and shared afterwards, so the request count and the writers' mutex are common
// to all callers with the same application.
std::shared_ptr<PublishRecord> record(lib::App& app) {
  return app.state_or_create<PublishRecord>([] { return std::make_shared<PublishRecord>(); });
}

std::string relative_file(std::string_view slug) { return "contexts/" + std::string(slug) + "/workflow-type.json"; }

// The text of a context's workflow-type file beneath the data root; none, without a
// message, when there is no such file.
enum class Presence { missing, present };
// Only "no such entry" and "a path component is no folder" count as missing. Another error, such
// as denied access, counts as present, so the caller goes on to the read and logs its failure
// instead of dropping the context without a word.
Presence file_presence(int root, std::string_view slug) {
  auto status = veltrix::platform::stat_beneath(root, relative_file(slug));
  if (status) return Presence::present;
  return status.error().code == ENOENT || status.error().code == ENOTDIR ? Presence::missing : Presence::present;
}

// The profile folder is the one that holds the targets file: /p/sync-targets.json gives /p. A bare
// file name has no parent and gives none, as do an absent runtime and a failed lock. The path is
// copied out because the runtime may only be read under its lock.
std::optional<std::filesystem::path> copied_profile_folder(lib::App& app) {
  auto runtime = app.state<ManagedSyncRuntime>();
  if (!runtime) return std::nullopt;
  auto held = runtime->lock();
  if (!held || !(*held)->targets_path.has_parent_path()) return std::nullopt;
  return (*held)->targets_path.parent_path();
}

// A member absent from both objects counts as the same; absent from one only, it counts as
// different.
bool same_member(const veltrix::json::Object& a, const veltrix::json::Object& b, std::string_view key) {
  const veltrix::json::Value* left = a.find(key);
  const veltrix::json::Value* right = b.find(key);
  if (!left || !right) return !left && !right;
  return *left == *right;
}

// Whether the catalog file there lists the same schema, version and types.
bool unchanged(const std::filesystem::path& file, const veltrix::json::Value& fresh) {
  // Each failure to find, open, read or parse the old file answers false, which makes the caller
  // write a new one.
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) return false;
  auto opened = veltrix::platform::open_folder(file.parent_path());
  if (!opened) return false;
  auto text = veltrix::platform::read_file_beneath(opened->get(), file.filename().native());
  if (!text) return false;
  auto existing = veltrix::json::parse(*text);
  if (!existing || !existing->is_object()) return false;
  const auto& old_object = existing->as_object();
  const auto& new_object = fresh.as_object();
  // The time of generation is left out of the comparison; it changes from run to run, and with it
  // in, each publish would rewrite the file.
  return same_member(old_object, new_object, "schema_version") && same_member(old_object, new_object, "veltrix_version") &&
         same_member(old_object, new_object, "types");
}

}  // namespace

// Entries follow the order of `slugs`, which also decides who keeps a duplicate id. A data root
// that cannot be opened gives an empty catalog.
WorkflowTypeCatalog collect_workflow_types(const std::filesystem::path& data_root,
                                           const std::vector<std::string>& slugs) {
  WorkflowTypeCatalog catalog;
  auto root = veltrix::platform::open_folder(data_root);
  if (!root) return catalog;
  const std::set<std::string> blocked = commands::workflow_denylist::blocked_workflow_types(data_root);
  std::set<std::string> accepted;
  for (const std::string& slug : slugs) {
    const std::string path = veltrix::platform::path_text(data_root / "contexts" / slug / "workflow-type.json");
    // Tested before the denylist, so a blocked context without a file causes no log line.
    if (file_presence(root->get(), slug) == Presence::missing) continue;
    if (blocked.contains(slug)) {
      veltrix::platform::log_warn(kModule, "workflow-types: skipping {} \u2014 context {} is on the denylist", path, slug);
      continue;
    }
    auto text = veltrix::platform::read_file_beneath(root->get(), relative_file(slug));
    if (text && !veltrix::platform::is_valid_utf8(*text)) {
      veltrix::platform::log_warn(kModule, "workflow-types: read {} failed: stream did not contain valid UTF-8", path);
      continue;
    }
    if (!text) {
      veltrix::platform::log_warn(kModule, "workflow-types: read {} failed: {}", path, text.error().message());
      continue;
    }
    auto file = decode_workflow_type_file(*text);
    if (!file) {
      veltrix::platform::log_warn(kModule, "workflow-types: parse {} failed: {}", path, file.error());
      continue;
    }
    // Together with the blank-id test below, this accepts what `is_valid_workflow_type_file`
    // accepts, but logs which rule failed. A change to the accepted versions has to be made in
    // both places, or the catalog and the auto-resolve would disagree.
    if (file->schema_version >= 2) {
      veltrix::platform::log_warn(kModule, "workflow-types: skipping {} \u2014 unsupported schema_version {}", path,
                                  file->schema_version);
      continue;
    }
    if (veltrix::platform::is_blank(file->id)) {
      veltrix::platform::log_warn(kModule, "workflow-types: skipping {} \u2014 empty id", path);
      continue;
    }
    // A pulled file can hold anything: the companion tool gets no field it cannot trust.
    if (auto fault = workflow_type_fault(*file)) {
      veltrix::platform::log_warn(kModule, "workflow-types: skipping {} \u2014 {}", path, *fault);
      continue;
    }
    // The id is claimed only after the other checks, so a refused file does not take it from a
    // later good one. When contexts a and b both use the id "build" and a comes first, a is listed
    // and b is skipped.
    if (!accepted.insert(file->id).second) {
      veltrix::platform::log_warn(kModule, "workflow-types: skipping {} \u2014 duplicate id {}", path, file->id);
      continue;
    }
    // The profile is no place for the shared repository's credentials.
    for (SuggestedRepo& repo : file->suggested_repos) {
      repo.origin_url = veltrix::origins::strip_origin_credentials(repo.origin_url);
    }
    // The set of accepted ids holds its own copy, so the id can be moved out here. A type without
    // a version is listed as version 1.
    catalog.entries.push_back(WorkflowTypeEntry{std::move(file->id), slug, std::move(file->name),
                                                std::move(file->description), file->version.value_or(1),
                                                std::move(file->suggested_repos)});
  }
  return catalog;
}

// True means the file was written, false that it already listed the same content; an error carries
// the path and the system's message.
std::expected<bool, std::string> write_workflow_types_json(const WorkflowTypeCatalog& catalog,
                                                           const std::filesystem::path& profile_folder,
                                                           std::string_view version) {
  const WorkflowTypesCatalog file{1, util::rfc3339_text(std::chrono::system_clock::now()), std::string(version),
                                  catalog.entries};
  const std::filesystem::path path = profile_folder / kCatalogFileName;
  if (unchanged(path, veltrix::record::to_value(file))) return false;
  const std::string bytes = veltrix::json::reindent_pretty(veltrix::record::to_json_text(file));
  if (auto written = saved_state::write_file_atomic(path, bytes); !written) {
    return std::unexpected("write " + veltrix::platform::path_text(path) + ": " + written.error().message());
  }
  return true;
}

std::expected<bool, std::string> build_catalog(const std::filesystem::path& data_root,
                                               const std::filesystem::path& profile_folder,
                                               std::string_view version) {
  return write_workflow_types_json(collect_workflow_types(data_root, data_folder::named_context_slugs(data_root)),
                                   profile_folder, version);
}

void publish_workflow_types(lib::App& app) {
  // Counted before the wait for the mutex and before the early returns, so the number covers calls
  // that publish nothing.
  record(app)->requests.fetch_add(1);
  // Held to the end of the function, so no other holder can come between the comparison with the
  // old file and the write. The runtime's lock is taken while this one is held; code that takes
  // both in the opposite order could deadlock.
  auto held = hold_catalog(app);
  if (!integration::corvane_integration_enabled(app)) return;
  auto data_root = commands::mounted_workspace_root(app);
  if (!data_root) return;
  auto profile = copied_profile_folder(app);
  if (!profile) return;
  if (auto built = build_catalog(*data_root, *profile, lib::product::kVersion); !built) {
    veltrix::platform::log_warn(kModule, "workflow-types: publish failed: {}", built.error());
  }
}

std::uint64_t publish_requests(lib::App& app) { return record(app)->requests.load(); }

// The caller owns the mutex until the returned lock is destroyed. It is not recursive, so a thread
// that holds it must not call `publish_workflow_types`.
std::unique_lock<std::mutex> hold_catalog(lib::App& app) {
  // The application keeps the record, so its mutex outlives this copy of the pointer.
  return std::unique_lock(record(app)->writers);
}

// A data root that cannot be opened and an entry that cannot be examined both answer false.
bool is_folder_beneath(const std::filesystem::path& data_root, const std::string& relative) {
  auto opened = veltrix::platform::open_folder(data_root);
  if (!opened) return false;
  auto status = veltrix::platform::stat_beneath(opened->get(), relative);
  return status && S_ISDIR(status->st_mode);
}

// A context whose own recorded origin matches the folder's wins outright; the suggested
// repositories are searched only when there is none.
std::optional<std::string> auto_resolve_workflow_type(const std::filesystem::path& data_root,
                                                      const std::filesystem::path& folder) {
  auto url = target_scan::match_url::read_origin_url(folder / ".git");
  if (!url) return std::nullopt;
  auto root = veltrix::platform::open_folder(data_root);
  if (!root) return std::nullopt;
  std::optional<std::string> chosen = target_scan::registry::read_all_context_origins(data_root).context_for_origin(*url);
  if (!chosen) {
    // Both sides are normalized before they are compared, so two spellings that normalize alike
    // match.
    const std::string origin = veltrix::origins::normalize_origin(*url);
    std::vector<std::string> candidates;
    for (const std::string& slug : data_folder::named_context_slugs(data_root)) {
      auto text = veltrix::platform::read_file_beneath(root->get(), relative_file(slug));
      if (!text) continue;
      auto file = parse_workflow_type_file(*text);
      if (!file || workflow_type_fault(*file)) continue;
      const bool suggests = std::ranges::any_of(file->suggested_repos, [&](const SuggestedRepo& repo) {
        return veltrix::origins::normalize_origin(repo.origin_url) == origin;
      });
      if (suggests) candidates.push_back(slug);
    }
    // Sorting makes the choice independent of the order in which the contexts are listed:
    // candidates "web" and "api" resolve to "api", with both named in the warning.
    std::ranges::sort(candidates);
    if (candidates.size() > 1) {
      std::string listed;
      for (const std::string& candidate : candidates) listed += (listed.empty() ? "\"" : ", \"") + candidate + "\"";
      veltrix::platform::log_warn(kModule, "workflow-types: ambiguous auto-resolve for {} \u2014 candidates [{}], using {}",
                                  origin, listed, candidates.front());
    }
    if (!candidates.empty()) chosen = candidates.front();
  }
  // Applies to both ways of choosing. When the chosen context has no folder the answer is none;
  // the next candidate is not tried.
  if (!chosen || !is_folder_beneath(data_root, "contexts/" + *chosen)) return std::nullopt;
  return chosen;
}

}  // namespace veltrix_lib::sync::workflow_types
