/*
 * Takes the published catalog away before a new workspace is installed and writes a fresh one once
 * the new folder is in place. The withdrawal hands its findings on in a CatalogPublication, so the
 * new file goes into the folder the old one was removed from, under the same lease. Withdrawal has
 * to come first: a failure between the two then leaves no catalog rather than a stale one. The
 * republication compares clones by their identity on disk before and after it collects, and reads
 * the integration flag again before it writes.
 */
#include "app/data_folder/boot.hpp"

#include <unistd.h>

#include <cerrno>
#include <utility>

#include "app/data/contexts.hpp"
#include "app/data/selection.hpp"
#include "app/lib/app.hpp"
#include "app/lib/call_record.hpp"
#include "app/lib/integration.hpp"
#include "app/lib/product.hpp"
#include "app/sync/runtime.hpp"
#include "app/sync/workflow_types.hpp"

namespace veltrix_lib::data_folder::boot {

std::expected<CatalogPublication, std::string> withdraw_previous_catalog(
    lib::App& app, const repository_access::ExclusiveRepositoryLease& lease) {
  bool enabled = false;
  if (auto flags = app.state<integration::ManagedFlags>()) {
    // This lock ends with the block, before the sync runtime's is taken, so the two are not held
    // together here.
    auto held = flags->lock();
    if (!held) return std::unexpected(std::string("Integration configuration is unavailable"));
    enabled = (*held)->corvane_integration;
  }
  std::filesystem::path profile;
  {
    auto runtime = app.state<sync::ManagedSyncRuntime>();
    if (!runtime) return std::unexpected(std::string("Sync configuration is unavailable"));
    auto held = runtime->lock();
    if (!held) return std::unexpected(std::string("Sync configuration is unavailable"));
    // A bare file name has no parent. The empty folder would make the catalog path relative to the
    // working directory, and the removal below would look there.
    if (!(*held)->targets_path.has_parent_path()) return std::unexpected(std::string("Profile is unavailable"));
    profile = (*held)->targets_path.parent_path();
  }
  if (auto removed = remove_published_catalog(profile); !removed) return std::unexpected(removed.error());
  return CatalogPublication{&app, std::move(profile), std::string(lib::product::kVersion), &lease, enabled};
}

std::expected<void, std::string> republish_workflow_types(CatalogPublication publication,
                                                          const std::filesystem::path& data_root) {
  // The flag as withdrawal read it decides: an integration switched on since then gets no catalog
  // from this call.
  if (!publication.integration_enabled) return {};
  if (auto checked = check_catalog_source(publication, data_root); !checked) return checked;
  auto slugs = catalog_context_slugs(data_root);
  if (!slugs) return std::unexpected(std::move(slugs.error()));
  lib::App& app = *publication.app;
  // Both steps enter the call record, where tests watch an activation's order.
  std::string joined;
  // Slugs "a" and "b" give "a,b"; no slugs give an empty text.
  for (const std::string& slug : *slugs) joined += (joined.empty() ? "" : ",") + slug;
  (void)lib::record_call(app, "collect_workflow_types", std::move(joined));
  sync::workflow_types::WorkflowTypeCatalog catalog = sync::workflow_types::collect_workflow_types(data_root, *slugs);
  if (auto checked = check_catalog_source(publication, data_root); !checked) return checked;
  // Unlike the first record, whose result is dropped, a failure here stops the call before the
  // catalog is written.
  if (auto entered = lib::record_call(app, "write_workflow_types_json", publication.version); !entered) {
    return entered;
  }
  // A switch-off since the withdrawal wins: it removed the catalog or waits to.
  auto held = sync::workflow_types::hold_catalog(app);
  // Read under the hold, which lasts until the function returns and so covers the write too.
  // Finding the integration off counts as success.
  if (!integration::corvane_integration_enabled(app)) return {};
  auto written = sync::workflow_types::write_workflow_types_json(catalog, publication.profile_folder,
                                                                 publication.version);
  if (!written) return std::unexpected(std::move(written.error()));
  return {};
}

std::expected<void, std::string> check_catalog_source(const CatalogPublication& publication,
                                                      const std::filesystem::path& data_root) {
  namespace selection = data_folder::selection;
  auto mounted_state = publication.app->state<selection::MountedClone>();
  if (!mounted_state) return {};
  auto mounted = mounted_state->verified_clone();
  if (!mounted) return std::unexpected(std::string(selection::display_text(mounted.error())));
  if (!*mounted) return std::unexpected(std::string("No data clone is mounted for catalog publication"));
  const selection::BoundClone& clone = **mounted;
  // The recorded path is inspected afresh, so another clone put at the same path shows up by its
  // different identity.
  auto again = selection::inspect_clone(clone.path);
  if (!again) return std::unexpected(std::string("Could not verify the physical data clone"));
  if (*again != clone.identity) return std::unexpected(std::string("The saved data clone was replaced"));
  auto source = selection::inspect_clone(data_root);
  if (!source) return std::unexpected(std::move(source.error()));
  // Identities are compared, not paths: another spelling of the mounted folder's path passes, a
  // different clone does not.
  if (*source != clone.identity) {
    return std::unexpected(std::string("The catalog source no longer matches the mounted clone"));
  }
  return {};
}

std::expected<std::vector<std::string>, std::string> catalog_context_slugs(const std::filesystem::path& data_root) {
  auto slugs = list_named_context_slugs(data_root);
  if (slugs) return std::move(*slugs);
  switch (slugs.error()) {
    case ContextListingFailure::folder: return std::unexpected(std::string("Could not read contexts for the Corvane catalog"));
    case ContextListingFailure::entry: return std::unexpected(std::string("Could not read a catalog context"));
  }
  // A new failure kind needs its own case above, since running past the switch to this line is
  // undefined behaviour.
  std::unreachable();
}

std::expected<void, std::string> remove_published_catalog(const std::filesystem::path& profile_folder) {
  const std::filesystem::path catalog = profile_folder / sync::workflow_types::kCatalogFileName;
  // Since a missing file passes, an activation that failed after its withdrawal can be run again.
  // A symbolic link at this path is removed itself, not its target.
  if (::unlink(catalog.c_str()) == 0 || errno == ENOENT) return {};
  return std::unexpected(std::string("Could not withdraw the previous Corvane catalog"));
}

}  // namespace veltrix_lib::data_folder::boot
