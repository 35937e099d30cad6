#include "app/lib/app.hpp"
#pragma once
// The withdrawal and republication of the companion tool's workflow-type catalog,
// which must never outlive the data folder it was published from; with the boot-recovery
// flag of `app/data/boot_recovery.hpp`.
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "app/data/boot_recovery.hpp"

namespace veltrix_lib::lib {
class App;
}
namespace veltrix_lib::repository_access {
class ExclusiveRepositoryLease;
}

namespace veltrix_lib::data_folder::boot {

// What the republication of the companion tool's workflow-type catalog takes over from
// the withdrawal that ran before it under the same exclusive lease.
struct CatalogPublication {
  lib::App* app = nullptr;              // not owned; outlives the publication
  std::filesystem::path profile_folder;  // the folder of "sync-targets.json"; the catalog lives here
  std::string version;                   // the program's version, written into the catalog
  const repository_access::ExclusiveRepositoryLease* lease = nullptr;  // not owned; held throughout
  bool integration_enabled = false;      // the companion-tool integration, as withdraw read it
};

// Withdraws the catalog published from the previous data folder: reads the integration
// flag (false while no flags are managed), finds the profile folder as the parent of the
// sync runtime's "sync-targets.json" and removes "workflow-types.json" there, whether the
// integration is on or off. Fails with "Integration configuration is unavailable", "Sync
// configuration is unavailable", "Profile is unavailable" or "Could not withdraw the
// previous Corvane catalog"; a missing catalog is no failure.
std::expected<CatalogPublication, std::string> withdraw_previous_catalog(
    lib::App& app, const repository_access::ExclusiveRepositoryLease& lease);

// Publishes the catalog of `data_root` when the integration was on at withdrawal: checks
// the source, lists the contexts, collects their workflow types, checks the source again
// (a clone swapped in meanwhile discards the collection) and writes the catalog. Fails
// with the first failing step's text; nothing is written then.
std::expected<void, std::string> republish_workflow_types(CatalogPublication publication,
                                                          const std::filesystem::path& data_root);

// Whether `data_root` is the mounted clone: success without a mounted-clone state; else
// the mounted clone must be recorded and unchanged on disk, and `data_root` must be that
// same clone. Fails with the check's display text, "No data clone is mounted for catalog
// publication", "Could not verify the physical data clone", "The saved data clone was
// replaced", the inspection's text of `data_root`, or "The catalog source no longer
// matches the mounted clone".
std::expected<void, std::string> check_catalog_source(const CatalogPublication& publication,
                                                      const std::filesystem::path& data_root);

// The named contexts of `data_root` in byte order: folders under `contexts` that are not
// links, without "global" and names that are not UTF-8. Fails with "Could not read
// contexts for the Corvane catalog" or "Could not read a catalog context".
std::expected<std::vector<std::string>, std::string> catalog_context_slugs(const std::filesystem::path& data_root);

// Removes "workflow-types.json" of `profile_folder`; an absent file counts as removed.
// Fails with "Could not withdraw the previous Corvane catalog".
std::expected<void, std::string> remove_published_catalog(const std::filesystem::path& profile_folder);

}  // namespace veltrix_lib::data_folder::boot
