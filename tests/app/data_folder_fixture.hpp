#pragma once
// A data folder in a temporary folder (a `.git` folder makes it pass the repository
// check; no git runs) and a set-up application whose profile folders lie beside it,
// for the artifact commands through the application's own command table.
#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "app/boot/setup.hpp"
#include "app/commands/command_table.hpp"
#include "app/data/workspace_state.hpp"
#include "app/fs/self_writes.hpp"
#include "app/test_app.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "workspace/workspace.hpp"

namespace veltrix_lib::testing {

class DataFolderTest : public ::testing::Test {
 protected:
  DataFolderTest() {
    env.set("XDG_CONFIG_HOME", (dir / "config").string());
    env.set("XDG_STATE_HOME", (dir / "state").string());
    env.set("HOME", (dir / "home").string());
    std::filesystem::create_directories(root / ".git");
    if (auto set_up = lib::setup_application(app(), {}, setup_finished); !set_up) {
      throw std::runtime_error(set_up.error());
    }
  }

  // Writes the files (data-relative path -> bytes).
  void files(const std::map<std::string, std::string>& contents) {
    for (const auto& [path, bytes] : contents) veltrix::testing::write_file(root / path, bytes);
  }

  // Loads the data folder as the application's workspace.
  void load() {
    auto loaded = veltrix::workspace::Workspace::load(root);
    ASSERT_TRUE(loaded) << loaded.error().message();
    ASSERT_TRUE(commands::install_workspace(app(), std::move(*loaded)));
  }

  ipc::Answer send(std::string command, std::string body = "{}") {
    return call(app(), ipc::command_table(), std::move(command), std::move(body), test_app.current_headers());
  }

  lib::App& app() { return test_app.app(); }
  std::shared_ptr<commands::ManagedWorkspace> workspace() { return app().state<commands::ManagedWorkspace>(); }
  std::shared_ptr<fs::self_writes::RecentSelfWrites> self_writes() {
    return app().state<fs::self_writes::RecentSelfWrites>();
  }
  std::filesystem::path profile() const { return dir / "config" / "com.veltrix.app"; }

  veltrix::testing::TempDir dir;
  veltrix::testing::ScopedEnv env;
  std::filesystem::path root = dir / "data";
  TestApp test_app;
  std::atomic<bool> setup_finished{false};
};

}  // namespace veltrix_lib::testing
