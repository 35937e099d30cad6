// Target discovery on real files: which clones the filter keeps, the diagnostics made
// from the origins registry and how often they are logged, the leases the scan holds
// and drops around its walk, its failures, and a dismissal racing an add.
#include "app/commands/target_scan.hpp"

#include <filesystem>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/sync/registry.hpp"
#include "app/lib/repository_context.hpp"
#include "app/repository/access.hpp"
#include "app/run_task.hpp"
#include "app/sync/storage.hpp"
#include "app/sync/sync_events_fixture.hpp"
#include "app/test_app.hpp"
#include "core/record/record.hpp"
#include "support/temp_dir.hpp"
#include "workspace/workspace.hpp"

namespace veltrix_lib::commands::target_scan {
namespace {

namespace fs = std::filesystem;
namespace kinds = ipc::dto::sync_events;
using veltrix::testing::write_file;
using veltrix_lib::sync::DismissedBlob;
using veltrix_lib::sync::ManagedSyncRuntime;
using veltrix_lib::sync::PersistedTarget;
using veltrix_lib::sync::SyncTargetsBlob;
using veltrix_lib::target_scan::registry::BrokenOriginsFile;
using veltrix_lib::target_scan::registry::OriginsCollision;

// A folder that the scan takes for a clone with this origin.
void make_clone(const fs::path& folder, const std::string& origin) {
  write_file(folder / ".git" / "config", "[core]\n\tbare = false\n[remote \"origin\"]\n\turl = " + origin + "\n");
}

TEST(IsUnconfigured, DropsTargetsTheGlobalFolderItsHomeAndDismissalsOfItsContext) {
  veltrix::testing::TempDir dir;
  const fs::path home = dir / "home";
  for (const char* name : {"target", "link-real", "slash", "other", "Case", "plain", ".claude"}) {
    fs::create_directories(home / name);
  }
  fs::create_directory_symlink(home / "link-real", dir / "link");
  SyncTargetsBlob targets;
  PersistedTarget target;
  target.id = "t1";
  target.path = (home / "target").string();
  targets.by_context["beta"].push_back(target);
  DismissedBlob dismissed;
  dismissed.by_context["alpha"] = {(dir / "link").string(), (home / "slash").string() + "/",
                                   (home / "case").string()};
  dismissed.by_context["beta"] = {(home / "other").string()};

  struct Case {
    std::string name;
    fs::path folder;
    bool with_global;
    bool offered;
  };
  for (const Case& c : std::vector<Case>{
           {"a target of another context", home / "target", true, false},
           {"the global folder", home / ".claude", true, false},
           {"the home folder", home, true, false},
           {"the home folder, home unknown", home, false, true},
           {"dismissed through a link", home / "link-real", true, false},
           {"dismissed with a trailing slash", home / "slash", true, false},
           {"dismissed in another context", home / "other", true, true},
           {"dismissed in another letter case", home / "Case", true, true},
           {"nowhere", home / "plain", true, true},
       }) {
    SCOPED_TRACE(c.name);
    const auto global = c.with_global ? std::optional<fs::path>(home / ".claude") : std::nullopt;
    EXPECT_EQ(is_unconfigured("alpha", c.folder, targets, global, dismissed), c.offered);
  }
}

TEST(OriginsDiagnostics, OnePerContextAndKindWithoutCredentials) {
  OriginsRegistry registry;
  registry.collisions = {
      {"https://u:tok@github.com/team/a.git", "github.com/team/a", "alpha", "beta"},
      {"https://github.com/team/b.git", "github.com/team/b", "alpha", "beta"},
      {"git@github.com:team/c.git", "github.com/team/c", "alpha", "gamma"},
  };
  registry.broken = {
      {"delta", R"(match_origins: invalid type: string "https://u:tok@h/r", expected a sequence)"},
      {"delta", "read contexts/delta/origins.yaml: Permission denied"},
  };
  std::vector<std::string> got;
  for (const KeyedDiagnostic& d : collect_origins_diagnostics(registry)) {
    got.push_back(d.key + " " + veltrix::record::to_json_text(d.event));
  }
  EXPECT_EQ(got, (std::vector<std::string>{
                     R"(beta|collision {"kind":"origins_diagnostic","diagnostic":"collision","context":"beta",)"
                     R"("owning_context":"alpha","detail":"https://github.com/team/a.git"})",
                     R"(gamma|collision {"kind":"origins_diagnostic","diagnostic":"collision","context":"gamma",)"
                     R"("owning_context":"alpha","detail":"git@github.com:team/c.git"})",
                     R"(delta|broken {"kind":"origins_diagnostic","diagnostic":"broken","context":"delta",)"
                     R"("owning_context":null,"detail":"match_origins: invalid type: string \"https://h/r\", )"
                     R"(expected a sequence"})",
                 }));
}

class TargetDiscovery : public veltrix_lib::sync::testing::SyncEventsTest {
 protected:
  void SetUp() override {
    fs::create_directories(home());
    write_file(data() / "contexts" / "alpha" / "origins.yaml", "match_origins:\n  - https://github.com/team/alpha\n");
    write_file(data() / "contexts" / "beta" / "origins.yaml", "match_origins:\n  - https://github.com/team/beta\n");
    make_clone(home() / "projects" / "alpha-one", "https://u:secret@github.com/team/alpha.git");
    manage_runtime(home());
    app().manage(std::make_shared<ManagedWorkspace>(veltrix::workspace::Workspace::load(data()).value()));
  }
  void TearDown() override {
    testing::on_step = nullptr;
    testing::walk_budget.reset();
  }

  fs::path home() const { return dir / "home"; }
  fs::path data() const { return dir / "data"; }

  repository_access::RepositoryGuard guard() { return {*repository_access::read_lease(app())}; }
  SyncRuntime runtime() { return {app().state<ManagedSyncRuntime>()}; }
  Workspace workspace() { return {app().state<ManagedWorkspace>()}; }

  std::expected<ScanCandidatesDto, TokenAdmissionError> scan() {
    return veltrix_lib::testing::run_task<std::expected<ScanCandidatesDto, TokenAdmissionError>>(
               app().runtime(),
               [this] { return scan_for_target_candidates(guard(), app(), runtime(), workspace(), std::nullopt); })
        .get();
  }
  std::expected<std::vector<TargetCandidateDto>, TokenAdmissionError> feed() {
    return veltrix_lib::testing::run_task<std::expected<std::vector<TargetCandidateDto>, TokenAdmissionError>>(
               app().runtime(), [this] { return list_unconfigured_candidates(guard(), app(), runtime(), workspace()); })
        .get();
  }
  std::string error_text(const TokenAdmissionError& error) { return veltrix::record::to_json_text(error); }
};

TEST_F(TargetDiscovery, WalksWithoutALeaseAndAnswersTheStrippedCandidate) {
  bool walked_unleased = false;
  testing::on_step = [&](std::string_view step) {
    if (step != "walked") return;
    // No share of the admission lease is left while the walk runs.
    walked_unleased = repository_access::try_exclusive_lease(app()).has_value();
  };
  auto scanned = scan();
  ASSERT_TRUE(scanned) << error_text(scanned.error());
  EXPECT_TRUE(walked_unleased);
  EXPECT_EQ(veltrix::record::to_json_text(*scanned),
            R"({"candidates":[{"context_slug":"alpha","path":")" + (home() / "projects" / "alpha-one").string() +
                R"(","matched_url":"https://github.com/team/alpha.git"}],"timed_out":false,"folders_scanned":3})");
}

TEST_F(TargetDiscovery, TheDataCloneAndWhatLiesAroundItAreNoCandidates) {
  // A hostile data clone registers its own origin, and so does one inside it.
  const fs::path clone = home() / "projects" / "data";
  make_clone(clone, "https://github.com/team/alpha.git");
  write_file(clone / "contexts" / "alpha" / "origins.yaml", "match_origins:\n  - https://github.com/team/alpha\n");
  make_clone(clone / "contexts" / "alpha" / "inner", "https://github.com/team/alpha.git");
  auto scanned = veltrix_lib::testing::run_task<std::expected<ScanCandidatesDto, TokenAdmissionError>>(
                     app().runtime(),
                     [&] { return scan_for_target_candidates(guard(), app(), runtime(), workspace(), clone.string()); })
                     .get();
  ASSERT_TRUE(scanned) << error_text(scanned.error());
  std::vector<std::string> paths;
  for (const TargetCandidateDto& candidate : scanned->candidates) paths.push_back(candidate.path);
  EXPECT_EQ(paths, std::vector<std::string>{(home() / "projects" / "alpha-one").string()});
}

TEST_F(TargetDiscovery, AnUnknownHomeWalksNothing) {
  (*runtime()->lock())->home.reset();
  auto scanned = scan();
  ASSERT_TRUE(scanned) << error_text(scanned.error());
  EXPECT_EQ(*scanned, (ScanCandidatesDto{{}, false, 0}));
}

TEST_F(TargetDiscovery, AChangeDuringTheWalkRefusesWithoutCandidatesOrDiagnostics) {
  write_file(data() / "contexts" / "beta" / "origins.yaml", "match_origins: [x\n");
  struct Case {
    std::string name;
    std::function<void()> during_walk;
    std::string answer;
  };
  std::optional<repository_access::ExclusiveRepositoryLease> switching;
  for (const Case& c : std::vector<Case>{
           {"activated", [&] { repository_context::context(app())->advance(); },
            R"({"kind":"repository_access","reason":"stale"})"},
           {"still switching", [&] { switching = repository_access::try_exclusive_lease(app()).value(); },
            R"({"kind":"repository_access","reason":"busy"})"},
       }) {
    SCOPED_TRACE(c.name);
    testing::on_step = [&](std::string_view step) {
      if (step == "walked") c.during_walk();
    };
    auto listed = feed();
    switching.reset();
    ASSERT_FALSE(listed);
    EXPECT_EQ(error_text(listed.error()), c.answer);
    EXPECT_TRUE(logged().empty());
  }
}

TEST_F(TargetDiscovery, FailuresOfTheWorkersAndTheBudget) {
  testing::walk_budget = std::chrono::nanoseconds(0);
  auto timed = scan();
  ASSERT_TRUE(timed) << error_text(timed.error());
  EXPECT_TRUE(timed->timed_out);
  EXPECT_EQ(timed->folders_scanned, 0u);
  testing::walk_budget.reset();

  testing::on_step = [](std::string_view) { throw std::runtime_error("worker broke"); };
  auto thrown = scan();
  ASSERT_FALSE(thrown);
  EXPECT_EQ(error_text(thrown.error()), R"("scan task did not complete: worker broke")");
  auto validated = veltrix_lib::testing::run_task<std::expected<TargetPathValidationDto, std::string>>(
                       app().runtime(),
                       [this] {
                         return validate_target_path(guard(), app(), workspace(), home().string(), "alpha",
                                                     std::nullopt);
                       })
                       .get();
  ASSERT_FALSE(validated);
  EXPECT_EQ(validated.error(), "validate task did not complete: worker broke");
}

TEST_F(TargetDiscovery, DiagnosticsAreLoggedOncePerEpisodeAndContext) {
  write_file(data() / "contexts" / "beta" / "origins.yaml", "match_origins: [x\n");
  auto broken_entries = [&] {
    std::size_t n = 0;
    for (const std::string& entry : logged()) {
      n += entry.starts_with(R"({"context":"beta",)") && entry.find(R"("diagnostic":"broken")") != std::string::npos;
    }
    return n;
  };
  ASSERT_TRUE(feed());
  ASSERT_TRUE(feed());
  EXPECT_EQ(broken_entries(), 1u);

  // An activation rebuilds the runtime for its clone and starts a new context.
  repository_context::context(app())->advance();
  ASSERT_TRUE((*runtime()->lock())->rebuild_for_clone());
  ASSERT_TRUE(feed());
  EXPECT_EQ(broken_entries(), 2u);

  // Poisoned while the walk runs: the candidates still come, the new collision is not logged.
  write_file(data() / "contexts" / "gamma" / "origins.yaml", "match_origins:\n  - https://github.com/team/alpha\n");
  testing::on_step = [&](std::string_view step) {
    if (step == "walked") veltrix_lib::testing::poison(*runtime());
  };
  auto listed = feed();
  ASSERT_TRUE(listed) << error_text(listed.error());
  EXPECT_EQ(listed->size(), 1u);
  EXPECT_EQ(logged().size(), 2u);
}

TEST_F(TargetDiscovery, ADismissalRacingAnAddLosesNeither) {
  for (int round = 0; round < 20; ++round) {
    const fs::path added = home() / ("added-" + std::to_string(round));
    const fs::path dismissed = home() / ("dismissed-" + std::to_string(round));
    fs::create_directories(added);
    fs::create_directories(dismissed);
    std::thread adding([&] {
      auto outcome = target::add_target(guard(), app(), runtime(), workspace(), "alpha", added.string(),
                                        std::nullopt, std::nullopt);
      EXPECT_TRUE(outcome) << outcome.error();
    });
    auto dismissal = dismiss_candidate(guard(), app(), runtime(), workspace(), "alpha", dismissed.string());
    adding.join();
    ASSERT_TRUE(dismissal) << dismissal.error();
  }
  const auto targets = veltrix_lib::sync::storage::load_targets(dir / "sync-targets.json");
  const auto dismissals = veltrix_lib::sync::storage::load_dismissed(dir / "sync-targets.json");
  ASSERT_TRUE(targets && dismissals);
  EXPECT_EQ(targets->by_context.at("alpha").size(), 20u);
  EXPECT_EQ(dismissals->by_context.at("alpha").size(), 20u);
}

}  // namespace
}  // namespace veltrix_lib::commands::target_scan
