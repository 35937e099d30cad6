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
#include <thread>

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

// The application's set-up with the application's events, which mounts the selection;
// throws with its failure.
inline void set_up(veltrix_lib::lib::App& app) {
  std::atomic<bool> finished{false};
  if (auto set_up = veltrix_lib::lib::setup_application(app, veltrix_lib::lib::application_events(), finished);
      !set_up) {
    throw std::runtime_error(set_up.error());
  }
}

// A command through the application's dispatcher with the current token, and its
// answer once given, failed or not; `on_caller` tells whether the answer came on the
// calling thread (a direct command runs there, an asynchronous one on a worker).
inline veltrix_lib::ipc::Answer send_answer(veltrix_lib::lib::App& app, std::string command, std::string body,
                                            bool* on_caller = nullptr) {
  namespace ipc = veltrix_lib::ipc;
  ipc::Headers headers{
      {std::string(ipc::kRepositoryContextHeader), veltrix_lib::repository_context::current_token(app)}};
  struct Given {
    ipc::Answer answer;
    std::thread::id thread;
  };
  auto promise = std::make_shared<std::promise<Given>>();
  std::future<Given> answer = promise->get_future();
  ipc::dispatch(app, command, std::move(body), std::move(headers),
                [promise](ipc::Answer a) { promise->set_value({std::move(a), std::this_thread::get_id()}); });
  Given got = answer.get();
  if (on_caller != nullptr) *on_caller = got.thread == std::this_thread::get_id();
  return std::move(got.answer);
}

// `send_answer` that throws when the command fails.
inline veltrix_lib::ipc::Answer send(veltrix_lib::lib::App& app, std::string command, std::string body) {
  veltrix_lib::ipc::Answer got = send_answer(app, command, std::move(body));
  if (!got.ok) throw std::runtime_error(command + " failed: " + got.json);
  return got;
}

}  // namespace veltrix::bench
