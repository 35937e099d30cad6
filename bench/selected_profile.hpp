#pragma once
// What a measuring child of the application benchmarks starts from: a profile of its
// own whose selection names the generated data folder, as the first-run wizard leaves
// it, the application's set-up, and commands through the dispatcher. Header only.
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/boot/setup.hpp"
#include "app/commands/command_table.hpp"
#include "app/data/selection.hpp"
#include "app/ipc/request.hpp"
#include "app/lib/app.hpp"
#include "app/lib/repository_context.hpp"
#include "bench_process.hpp"
#include "committed_data_folder.hpp"

namespace veltrix::bench {

// Points the XDG folders and HOME at a profile of this process under `temp`, selects
// `folder` there and answers a new application, never destroyed (the child ends with
// _exit). Throws when the selection is refused.
inline veltrix_lib::lib::App* app_with_selection(const TempFolder& temp, const DataFolder& folder) {
  const std::filesystem::path profile = temp.path() / ("profile-" + std::to_string(::getpid()));
  ::setenv("XDG_CONFIG_HOME", (profile / "config").c_str(), 1);
  ::setenv("XDG_STATE_HOME", (profile / "state").c_str(), 1);
  ::setenv("HOME", (profile / "home").c_str(), 1);
  namespace selection = veltrix_lib::data_folder::selection;
  const std::filesystem::path file = profile / "config" / "com.veltrix.app" / selection::kSelectionFile;
  if (auto selected = selection::save_first_selection(file, folder.root); !selected) {
    throw std::runtime_error("select: " + std::string(selection::display_text(selected.error())));
  }
  return new veltrix_lib::lib::App();
}

// The application's set-up, which mounts the selection; throws with its failure.
inline void set_up(veltrix_lib::lib::App& app) {
  std::atomic<bool> finished{false};
  if (auto set_up = veltrix_lib::lib::setup_application(app, {}, finished); !set_up) {
    throw std::runtime_error(set_up.error());
  }
}

// A command through the application's dispatcher with the current token, and its
// answer once given; throws when it fails.
inline veltrix_lib::ipc::Answer send(veltrix_lib::lib::App& app, std::string command, std::string body) {
  namespace ipc = veltrix_lib::ipc;
  ipc::Headers headers{
      {std::string(ipc::kRepositoryContextHeader), veltrix_lib::repository_context::current_token(app)}};
  auto promise = std::make_shared<std::promise<ipc::Answer>>();
  std::future<ipc::Answer> answer = promise->get_future();
  ipc::dispatch(app, command, std::move(body), std::move(headers),
                [promise](ipc::Answer a) { promise->set_value(std::move(a)); });
  ipc::Answer got = answer.get();
  if (!got.ok) throw std::runtime_error(command + " failed: " + got.json);
  return got;
}

}  // namespace veltrix::bench
