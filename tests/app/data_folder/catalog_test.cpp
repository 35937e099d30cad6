// The companion tool's catalog around a data-folder change: the withdrawal of the
// previous folder's catalog and the republication from the mounted clone only.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/data_folder/boot.hpp"
#include "app/data/selection.hpp"
#include "app/lib/call_record.hpp"
#include "app/lib/integration.hpp"
#include "app/repository/access.hpp"
#include "app/sync/runtime.hpp"
#include "app/test_app.hpp"
#include "support/expected_matchers.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::data_folder::boot {
namespace {

namespace fs = std::filesystem;
using veltrix::testing::write_file;
using veltrix::testing::FailsWith;

class Catalog : public ::testing::Test {
 protected:
  Catalog() {
    for (const fs::path& folder : {clone, other}) {
      fs::create_directories(folder / ".git");
      fs::create_directories(folder / "contexts" / "a");
    }
    fs::create_directories(profile);
    app().manage(std::make_shared<sync::ManagedSyncRuntime>(sync::SyncRuntime::create(
        std::nullopt, profile / "sync-targets.json", profile / "sync-state.json", profile / "sync-log.json")));
    flags = app().manage(std::make_shared<integration::ManagedFlags>(integration::IntegrationFlags{}));
    mounted = app().manage(std::make_shared<selection::MountedClone>(selection::identify_clone(clone).value()));
  }

  lib::App& app() { return test_app.app(); }
  fs::path catalog() const { return profile / "workflow-types.json"; }
  std::vector<std::string> calls() { return lib::call_record(app()).calls(); }
  std::expected<CatalogPublication, std::string> withdraw() { return withdraw_previous_catalog(app(), lease); }
  std::expected<void, std::string> publish(const fs::path& root) {
    auto publication = withdraw();
    if (!publication) return std::unexpected(publication.error());
    return republish_workflow_types(std::move(*publication), root);
  }
  void integration(bool on) { (*flags->lock())->corvane_integration = on; }

  veltrix::testing::TempDir dir;
  fs::path profile = dir / "profile";
  fs::path clone = dir / "clone";
  fs::path other = dir / "other";
  testing::TestApp test_app;
  std::shared_ptr<integration::ManagedFlags> flags;
  std::shared_ptr<selection::MountedClone> mounted;
  repository_access::ExclusiveRepositoryLease lease = repository_access::try_exclusive_lease(app()).value();
};

TEST_F(Catalog, WithIntegrationOffTheOldCatalogGoesAndNothingIsWritten) {
  integration(false);
  write_file(catalog(), "{}");
  auto publication = withdraw();
  ASSERT_TRUE(publication) << publication.error();
  EXPECT_FALSE(fs::exists(catalog()));
  EXPECT_FALSE(publication->integration_enabled);
  EXPECT_EQ(publication->profile_folder, profile);
  EXPECT_EQ(publication->version, "2.1.0");
  ASSERT_TRUE(republish_workflow_types(std::move(*publication), other));  // not even checked
  EXPECT_TRUE(calls().empty());
}

TEST_F(Catalog, WithIntegrationOnTheMountedCloneIsCollectedAndWritten) {
  write_file(catalog(), "{}");
  fs::create_directories(clone / "contexts" / "b");
  ASSERT_TRUE(publish(clone));
  EXPECT_EQ(calls(), (std::vector<std::string>{"collect_workflow_types", "write_workflow_types_json"}));
  EXPECT_EQ(lib::call_record(app()).details("collect_workflow_types"), std::vector<std::string>{"a,b"});
  EXPECT_EQ(lib::call_record(app()).details("write_workflow_types_json"), std::vector<std::string>{"2.1.0"});
  EXPECT_NE(veltrix::testing::read_file(catalog()).find("\"types\": []"), std::string::npos);
}

TEST_F(Catalog, ASwitchOffAfterTheWithdrawalWritesNothing) {
  auto publication = withdraw();
  ASSERT_TRUE(publication) << publication.error();
  ASSERT_TRUE(publication->integration_enabled);
  integration(false);
  ASSERT_TRUE(republish_workflow_types(std::move(*publication), clone));
  EXPECT_FALSE(fs::exists(catalog()));
}

TEST_F(Catalog, AMissingCatalogIsWithdrawnToo) {
  auto publication = withdraw();
  ASSERT_TRUE(publication) << publication.error();
  EXPECT_TRUE(publication->integration_enabled);
}

TEST_F(Catalog, WithdrawalFailures) {
  struct Case {
    std::string name;
    std::function<void(testing::TestApp&)> arrange;
    std::string error;
  };
  const Case cases[] = {
      {"poisoned flags", [](testing::TestApp& t) { testing::poison(*t.app().state<integration::ManagedFlags>()); },
       "Integration configuration is unavailable"},
      {"no sync runtime", [](testing::TestApp&) {}, "Sync configuration is unavailable"},
      {"poisoned sync runtime",
       [](testing::TestApp& t) {
         testing::poison(*t.app().manage(std::make_shared<sync::ManagedSyncRuntime>()));
       },
       "Sync configuration is unavailable"},
      {"no profile folder",
       [](testing::TestApp& t) {
         t.app().manage(std::make_shared<sync::ManagedSyncRuntime>(
             sync::SyncRuntime::create(std::nullopt, "sync-targets.json", "sync-state.json", "sync-log.json")));
       },
       "Profile is unavailable"},
      {"a catalog that cannot be deleted",
       [&](testing::TestApp& t) {
         t.app().manage(std::make_shared<sync::ManagedSyncRuntime>(sync::SyncRuntime::create(
             std::nullopt, profile / "sync-targets.json", profile / "sync-state.json", profile / "sync-log.json")));
         write_file(catalog() / "inside", "x");
       },
       "Could not withdraw the previous Corvane catalog"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TestApp fresh;
    fresh.app().manage(std::make_shared<integration::ManagedFlags>());
    c.arrange(fresh);
    auto fresh_lease = repository_access::try_exclusive_lease(fresh.app()).value();
    auto publication = withdraw_previous_catalog(fresh.app(), fresh_lease);
    ASSERT_FALSE(publication);
    EXPECT_EQ(publication.error(), c.error);
  }
  // Without managed flags the integration counts as off.
  fs::remove_all(catalog());
  testing::TestApp bare;
  bare.app().manage(std::make_shared<sync::ManagedSyncRuntime>(sync::SyncRuntime::create(
      std::nullopt, profile / "sync-targets.json", profile / "sync-state.json", profile / "sync-log.json")));
  auto bare_lease = repository_access::try_exclusive_lease(bare.app()).value();
  EXPECT_FALSE(withdraw_previous_catalog(bare.app(), bare_lease).value().integration_enabled);
}

TEST_F(Catalog, OnlyTheMountedCloneIsASource) {
  auto refused = publish(other);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "The catalog source no longer matches the mounted clone");
  EXPECT_TRUE(calls().empty());

  // The same clone reached through a link is the mounted one; retargeted once the
  // collection ran, it no longer is, and the collected catalog is not written.
  const fs::path link = dir / "link";
  fs::create_directory_symlink(clone, link);
  lib::call_record(app()).on_enter("collect_workflow_types", [&] {
    fs::remove(link);
    fs::create_directory_symlink(other, link);
  });
  refused = publish(link);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "The catalog source no longer matches the mounted clone");
  EXPECT_EQ(calls(), std::vector<std::string>{"collect_workflow_types"});
}

TEST_F(Catalog, SourceCheckFailures) {
  const auto mount = [&](testing::TestApp& t) {
    t.app().manage(std::make_shared<selection::MountedClone>(selection::identify_clone(clone).value()));
  };
  struct Case {
    std::string name;
    std::function<void(testing::TestApp&)> arrange;
    std::string error;
  };
  const Case cases[] = {
      {"nothing mounted", [](testing::TestApp& t) { t.app().manage(std::make_shared<selection::MountedClone>()); },
       "No data clone is mounted for catalog publication"},
      {"the mounted clone re-cloned",
       [&](testing::TestApp& t) {
         mount(t);
         fs::remove_all(clone / ".git");
         fs::create_directories(clone / ".git");
       },
       "The saved data clone was replaced"},
      {"the mounted clone gone",
       [&](testing::TestApp& t) {
         mount(t);
         fs::remove_all(clone);
       },
       "Could not verify the physical data clone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_directories(clone / ".git");
    testing::TestApp fresh;
    c.arrange(fresh);
    auto checked = check_catalog_source(CatalogPublication{&fresh.app(), profile, "2.1.0", &lease, true}, clone);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error(), c.error);
  }
  // Without a mounted-clone state any source passes; a source that cannot be inspected
  // fails with the inspection's own text.
  testing::TestApp unmanaged;
  EXPECT_TRUE(check_catalog_source(CatalogPublication{&unmanaged.app(), profile, "2.1.0", &lease, true}, other));
  fs::create_directories(clone / ".git");
  testing::TestApp fresh;
  mount(fresh);
  auto missing = check_catalog_source(CatalogPublication{&fresh.app(), profile, "2.1.0", &lease, true}, dir / "none");
  ASSERT_FALSE(missing);
  EXPECT_THAT(selection::inspect_clone(dir / "none"), FailsWith(missing.error()));
}

TEST_F(Catalog, ContextSlugsSkipLinksGlobalAndNamesThatAreNotText) {
  const fs::path contexts = dir / "data" / "contexts";
  for (std::string_view name : {"b", "a", "global", "B", "\xff"}) fs::create_directories(contexts / name);
  write_file(contexts / "plain", "x");
  fs::create_directory_symlink(other, contexts / "linked");
  EXPECT_EQ(catalog_context_slugs(dir / "data"), (std::vector<std::string>{"B", "a", "b"}));

  fs::remove_all(contexts);
  EXPECT_THAT(catalog_context_slugs(dir / "data"), FailsWith("Could not read contexts for the Corvane catalog"));
  fs::create_directory_symlink(other / "contexts", contexts);
  EXPECT_THAT(catalog_context_slugs(dir / "data"), FailsWith("Could not read contexts for the Corvane catalog"));
}

}  // namespace
}  // namespace veltrix_lib::data_folder::boot
