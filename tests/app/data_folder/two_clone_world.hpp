#pragma once
// One profile with two published clones whose origins are GitHub https URLs that are
// never contacted, the first one selected and mounted by a real set-up: the frame of the
// activation and repository-change tests.
#include <atomic>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "app/boot/setup.hpp"
#include "app/commands/command_table.hpp"
#include "app/data/workspace_state.hpp"
#include "app/data_folder/boot.hpp"
#include "app/data_folder/change.hpp"
#include "app/data/identity_records.hpp"
#include "app/data/selection.hpp"
#include "app/data_folder/switching.hpp"
#include "app/lib/call_record.hpp"
#include "app/lib/repository_context.hpp"
#include "app/repository/access.hpp"
#include "app/sync/runtime.hpp"
#include "app/test_app.hpp"
#include "app/watcher/notify.hpp"
#include "core/json/reader.hpp"
#include "core/record/record.hpp"
#include "support/answer_texts.hpp"
#include "support/git_repo.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::data_folder::switching {

namespace fs = std::filesystem;
using veltrix::testing::json_text;
using veltrix::testing::read_file;
using veltrix::testing::write_file;

inline const std::map<std::string, std::string> kFiles = {
    {"prompts/p.md", "---\nslug: p\ntitle: P\ndescription: D\n---\n\nBody\n"},
    {"contexts/global/values.yaml", "slug: global\nvalues: []\n"},
};

inline constexpr std::string_view kChangeId = "0b6c2a8e-1f1d-4d2e-9a3c-5f6e7d8c9b0a";

// The members of a change's journal object, as confirmation writes them.
inline std::string change_members(const Committed& change) {
  return R"("id":)" + veltrix::record::to_json_text(change.id) + R"(,"previous":)" +
         veltrix::record::to_json_text(change.previous) + R"(,"destination":)" +
         veltrix::record::to_json_text(change.destination) + R"(,"origin_url":)" +
         veltrix::record::to_json_text(change.origin_url);
}

// One profile with two clones, the first one selected and mounted by the set-up.
class World {
 public:
  World(const veltrix::testing::GitRepos& repos, const std::string& name, bool select = true,
        std::string_view flags = "") {
    env.set("HOME", (dir / "user").string());
    env.set("XDG_CONFIG_HOME", (dir / "config").string());
    env.set("XDG_STATE_HOME", (dir / "state").string());
    clone = made_clone(repos, name + "-clone");
    other = made_clone(repos, name + "-other");
    if (!flags.empty()) write_file(profile() / "integration-flags.json", std::string(flags));
    if (select) {
      EXPECT_TRUE(selection::save_first_selection(selection_file(), clone));
    }
    // The tests hold and take the repository gate right after the set-up: the first
    // tick or cycle of a poller started by it would make them find the gate busy.
    if (select) {
      lib::call_record(app()).fail_with("start_pr_polling", "no pull-request poller in this test");
      lib::call_record(app()).fail_with("start_sync_poller", "no sync poller in this test");
    }
    std::atomic<bool> finished{false};
    auto set_up = lib::setup_application(app(), {}, finished);
    EXPECT_TRUE(set_up) << set_up.error();
    setup_calls = lib::call_record(app()).calls().size();
  }

  lib::App& app() { return test_app.app(); }
  fs::path profile() const { return dir / "config" / "com.veltrix.app"; }
  fs::path selection_file() const { return profile() / "data-folder.json"; }
  fs::path catalog() const { return profile() / "workflow-types.json"; }

  // What the call record got since the set-up.
  std::vector<std::string> calls() {
    auto all = lib::call_record(app()).calls();
    return {all.begin() + static_cast<long>(setup_calls), all.end()};
  }
  bool recovery() { return app().state<boot::BootRecovery>()->is_set(); }
  fs::path workspace_root() { return (*app().state<commands::ManagedWorkspace>()->lock_even_if_poisoned()).root(); }
  std::uint64_t sync_generation() {
    return app().state<sync::ManagedSyncRuntime>()->lock_even_if_poisoned()->config_generation;
  }
  std::optional<fs::path> watcher_root() {
    auto slot = app().state<watcher::notify::WatcherSlot>()->lock_even_if_poisoned();
    if (!*slot) return std::nullopt;
    return (*slot)->root();
  }
  std::optional<fs::path> mounted() {
    auto verified = app().state<selection::MountedClone>()->verified_clone();
    if (!verified || !*verified) return std::nullopt;
    return (*verified)->path;
  }
  std::string token() { return repository_context::current_token(app()); }
  ipc::Headers headers() { return {{std::string(ipc::kRepositoryContextHeader), token()}}; }

  // The remount command, sent with the current token unless `headers` are given.
  ipc::Answer remount(const fs::path& root, std::optional<ipc::Headers> headers = std::nullopt) {
    return testing::call(app(), ipc::command_table(), "remount_workspace",
                         R"({"repoRoot":)" + json_text(root.string()) + "}", headers ? *headers : this->headers());
  }

  // An activation as a confirmed change runs it: the gate held, the generation advanced.
  std::expected<void, std::string> activate(const fs::path& root, const std::optional<Committed>& journal) {
    auto lease = repository_access::try_exclusive_lease(app());
    if (!lease) return std::unexpected("gate: " + lease.error());
    repository_context::context(app())->advance();
    return activate_data_folder(app(), *lease, managed_activation_state(app()), root, journal);
  }

  // A pending change from the mounted clone to `other`, written as confirmation writes it.
  Committed confirmed_change() {
    Committed change{std::string(kChangeId), selection::identify_clone(clone).value(),
                     selection::identify_clone(other).value(), "https://github.com/owner/other.git"};
    const std::string journal = "{" + change_members(change) + R"(,"status":"pending","version":1})";
    write_file(selection_file(), R"({"_veltrix_store_version":1,"clone_identity":)" +
                                     veltrix::record::to_json_text(change.destination.identity) +
                                     R"(,"clone_schema_version":2,"path":)" + json_text(other.string()) +
                                     R"(,"replacement":)" + journal + "}");
    return change;
  }
  std::string journal_status() {
    auto document = veltrix::json::parse(read_file(selection_file()));
    return document->as_object().find("replacement")->as_object().find("status")->as_string();
  }

  veltrix::testing::TempDir dir;
  veltrix::testing::ScopedEnv env;
  fs::path clone;
  fs::path other;
  testing::TestApp test_app;
  std::size_t setup_calls = 0;

 private:
  static fs::path made_clone(const veltrix::testing::GitRepos& repos, const std::string& name) {
    fs::path made = repos.published_clone(kFiles, name);
    repos.git(made, {"remote", "set-url", "origin", "https://github.com/owner/" + name + ".git"});
    return made;
  }
};


}  // namespace veltrix_lib::data_folder::switching
