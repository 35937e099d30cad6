/*
 * Builds an application on real files and gives tests the means to set up targets and watch what a
 * poller cycle does. SetUp mounts the clone, the workspace, the runtime and the flags; a test then
 * registers targets in the targets file and compares events, stored targets and file trees before
 * and after. Files belong to the fixture and not to the application, so a test can destroy the
 * application, call make_app again and go on from what is on disk.
 */
#pragma once
// An application with everything a poller cycle reaches: a real data clone of the
// passes' corpus mounted as the workspace, the sync runtime of a temp profile folder
// with a temporary home as the global auto-target's root, the integration flags and
// the register of self-writes. The application can be destroyed mid-test.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/boot/setup.hpp"
#include "app/data/workspace_state.hpp"
#include "app/data/selection.hpp"
#include "app/fs/self_writes.hpp"
#include "app/lib/events.hpp"
#include "app/lib/integration.hpp"
#include "app/sync/context_passes.hpp"
#include "app/sync/missing_roots.hpp"
#include "app/sync/passes_corpus.hpp"
#include "app/sync/poller.hpp"
#include "app/sync/runtime.hpp"
#include "app/sync/storage.hpp"
#include "app/sync/sync_events_fixture.hpp"
#include "app/test_app.hpp"
#include "support/git_repo.hpp"
#include "support/temp_dir.hpp"
#include "workspace/workspace.hpp"

namespace veltrix_lib::sync::testing {

using Tree = std::map<std::string, std::string>;  // relative path -> bytes

class PollerWorld : public ::testing::Test {
 protected:
  void SetUp() override { make_app(); }
  void TearDown() override {
    test_app.reset();
    // The hooks are globals that outlive the fixture; one left set would fire in the next test.
    before_provider_passes = {};
    before_missing_root_removal = {};
  }

  void make_app() {
    // Replaces an application that is still there. The calls to value() below throw if the clone
    // cannot be identified or loaded, which fails the test at once.
    test_app.emplace();
    lib::events::mount_events(app(), lib::application_events());
    app().manage(std::make_shared<data_folder::selection::MountedClone>(
        data_folder::selection::identify_clone(clone).value()));
    app().manage(std::make_shared<commands::ManagedWorkspace>(veltrix::workspace::Workspace::load(clone).value()));
    app().manage(std::make_shared<veltrix_lib::fs::self_writes::RecentSelfWrites>());
    runtime = app().manage(std::make_shared<ManagedSyncRuntime>(
        SyncRuntime::create(home, dir / "sync-targets.json", dir / "sync-state.json", dir / "sync-log.json")));
    flags = app().manage(std::make_shared<integration::ManagedFlags>(integration::IntegrationFlags{false, true, 0}));
  }

  lib::App& app() { return test_app->app(); }
  SyncRuntime& held() { return **runtime->lock(); }
  void set_flags(bool integration, bool notice) {
    // One guard covers both assignments, so no other thread that takes the lock sees one flag
    // changed without the other.
    auto locked = flags->lock();
    (*locked)->corvane_integration = integration;
    (*locked)->ownership_notice_seen = notice;
  }

  // Registers a target under `context` and answers its id.
  std::string add(const std::string& context, const std::filesystem::path& path, bool paused = false,
                  const std::string& added_at = "2026-01-01T00:00:00Z") {
    // The counter is shared by all contexts, so ids stay unique in the whole file: "acme-1", then
    // "global-2".
    const std::string id = context + "-" + std::to_string(++added_);
    // Goes through the targets file and not the runtime in memory, like a change made by storage
    // code.
    EXPECT_TRUE(storage::update_targets(dir / "sync-targets.json", [&](SyncTargetsBlob& blob) {
      PersistedTarget target;
      target.id = id;
      target.path = path.string();
      target.added_at = added_at;
      target.paused = paused;
      blob.by_context[context].push_back(std::move(target));
      return std::expected<void, std::string>();
    }));
    return id;
  }
  // Reads the file each time, so it shows what was persisted. An unknown id gives nothing; a
  // failed load gives nothing as well but also fails the test.
  std::optional<PersistedTarget> stored(const std::string& id) {
    auto targets = storage::load_targets(dir / "sync-targets.json");
    EXPECT_TRUE(targets) << targets.error();
    for (const auto& [context, list] : targets.value_or(SyncTargetsBlob{}).by_context) {
      for (const PersistedTarget& target : list) {
        if (target.id == id) return target;
      }
    }
    return std::nullopt;
  }

  // The event kinds sent so far, from `from` on.
  std::vector<std::string> kinds(std::size_t from = 0) {
    // `from` is an index into all events sent. Taking sent().size() before a step and passing it
    // here leaves only that step's events.
    return event_kinds(sent(), from);
  }
  std::size_t count(std::string_view kind, std::size_t from = 0) {
    const auto all = kinds(from);
    return static_cast<std::size_t>(std::ranges::count(all, std::string(kind)));
  }
  std::vector<std::string> sent() {
    std::vector<std::string> out;
    for (const auto& event : test_app->events()) out.push_back(event.json);
    return out;
  }
  std::string joined(std::size_t from = 0) {
    std::string out;
    const auto all = sent();
    for (std::size_t i = from; i < all.size(); ++i) out += all[i] + "\n";
    return out;
  }

  // Every regular file below `root` but git's own, with its bytes; empty when missing.
  static Tree tree(const std::filesystem::path& root) {
    Tree files;
    if (!std::filesystem::exists(root)) return files;
    for (auto it = std::filesystem::recursive_directory_iterator(root);
         it != std::filesystem::recursive_directory_iterator(); ++it) {
      // Stops the descent as well as skipping the entry; with `continue` alone the walk would
      // still enter the folder and list git's files.
      if (it->path().filename() == ".git") {
        it.disable_recursion_pending();
        continue;
      }
      // Paths relative to the root make trees of different folders comparable with ==. Empty
      // folders leave no trace.
      if (it->is_regular_file()) files[std::filesystem::relative(it->path(), root).string()] = veltrix::testing::read_file(it->path());
    }
    return files;
  }

  // Waits up to 20 s for `done`.
  static bool eventually(const std::function<bool()>& done) {
    // The condition is checked before the deadline, so a true one returns at once and the 20 s are
    // spent only on failure. The result is merely returned; the caller has to assert it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  veltrix::testing::TempDir dir;
  veltrix::testing::GitRepos repos;
  std::filesystem::path clone = repos.published_clone(passes_corpus(), "data");
  std::filesystem::path home = dir / "home";
  std::optional<veltrix_lib::testing::TestApp> test_app;
  // Shared ownership keeps the runtime and the flags readable after the application is destroyed.
  // make_app replaces both.
  std::shared_ptr<ManagedSyncRuntime> runtime;
  std::shared_ptr<integration::ManagedFlags> flags;

 private:
  // Not reset by make_app, so ids stay unique across a restart of the application.
  int added_ = 0;
};

}  // namespace veltrix_lib::sync::testing
