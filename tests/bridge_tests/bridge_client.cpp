#include "bridge_tests/bridge_client.hpp"

#include <cerrno>
#include <cstring>
#include <csignal>
#include <fstream>
#include <sstream>

#include <curl/curl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
#include "support/build_paths.hpp"

extern char** environ;

namespace veltrix_bridge::testing {
namespace {

using namespace std::chrono_literals;

// The bridge with the XDG folders of `home` and the tests' offline git configuration,
// its standard error in `error_file`.
pid_t spawn_bridge(const std::vector<std::string>& arguments, const std::filesystem::path& home,
                   const std::filesystem::path& error_file) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    if (text.starts_with("HOME=") || text.starts_with("XDG_CONFIG_HOME=") || text.starts_with("XDG_STATE_HOME=") ||
        text.starts_with("GIT_CONFIG_SYSTEM=") || text.starts_with("GIT_CONFIG_NOSYSTEM=")) {
      continue;
    }
    environment.emplace_back(text);
  }
  environment.push_back("HOME=" + home.string());
  environment.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
  environment.push_back("XDG_STATE_HOME=" + (home / "state").string());
  environment.push_back("GIT_CONFIG_SYSTEM=" + veltrix::testing::offline_git_config().string());

  std::vector<std::string> argv{VELTRIX_TEST_BRIDGE};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv_pointers;
  for (std::string& argument : argv) argv_pointers.push_back(argument.data());
  argv_pointers.push_back(nullptr);
  std::vector<char*> env_pointers;
  for (std::string& entry : environment) env_pointers.push_back(entry.data());
  env_pointers.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  const int failed = posix_spawn(&pid, argv_pointers[0], &actions, nullptr, argv_pointers.data(), env_pointers.data());
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) {
    ADD_FAILURE() << "spawn " << VELTRIX_TEST_BRIDGE << ": " << std::strerror(failed);
    return -1;
  }
  return pid;
}

int exit_code_of(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace


BridgeProcess::BridgeProcess(Options options) : options_(std::move(options)) { start(); }

void BridgeProcess::start() {
  std::vector<std::string> arguments{"--port", std::to_string(options_.port), "--ready-file", ready_file().string()};
  arguments.insert(arguments.end(), options_.extra_arguments.begin(), options_.extra_arguments.end());
  if (options_.ui) {
    arguments.push_back("--ui");
    arguments.push_back(options_.ui->string());
  }
  if (options_.hold_first_run) {
    arguments.push_back("--hold-first-run");
    arguments.push_back(options_.hold_first_run->string());
  }
  if (options_.pause_before_commit) {
    arguments.push_back("--pause-before-commit");
    arguments.push_back(options_.pause_before_commit->string());
  }
  // A ready file left by an earlier run would pass for this run's.
  std::error_code stale;
  std::filesystem::remove(ready_file(), stale);
  port_ = 0;
  token_.clear();
  pid_ = spawn_bridge(arguments, home(), home_ / "stderr.txt");
  if (pid_ < 0) return;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      ADD_FAILURE() << "the bridge exited before it was ready: " << file_text(home_ / "stderr.txt");
      return;
    }
    std::error_code missing;
    if (std::filesystem::exists(ready_file(), missing)) {
      auto value = veltrix::json::parse(file_text(ready_file()));
      if (!value || !value->is_object()) {
        ADD_FAILURE() << "the ready file is not a JSON object: " << file_text(ready_file());
        return;
      }
      const auto* port = value->as_object().find("port");
      const auto* token = value->as_object().find("token");
      if (port == nullptr || token == nullptr || !token->is_string()) {
        ADD_FAILURE() << "the ready file lacks its port or token: " << file_text(ready_file());
        return;
      }
      token_ = token->as_string();
      port_ = static_cast<std::uint16_t>(port->as_u64());
      return;
    }
    std::this_thread::sleep_for(10ms);
  }
  ADD_FAILURE() << "the bridge was not ready within 20 seconds";
}

BridgeProcess::~BridgeProcess() {
  if (pid_ > 0) stop();
}

std::string BridgeProcess::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

HttpReply BridgeProcess::command(std::string_view name, std::string body, std::optional<std::string> context) const {
  HttpCall call = HttpCall::post(url("/ipc/" + std::string(name)), std::move(body), {"x-veltrix-bridge-token: " + token_});
  if (context) call.headers.push_back("x-veltrix-repository-context: " + *context);
  return http_call(call);
}

std::string BridgeProcess::context() const {
  HttpReply reply = command("repository_context");
  auto value = veltrix::json::parse(reply.body);
  EXPECT_TRUE(reply.status == 200 && value && value->is_string()) << reply.status << " " << reply.body;
  return value && value->is_string() ? value->as_string() : std::string();
}

void BridgeProcess::restart() {
  stop();
  start();
}

void BridgeProcess::restart(Options options) {
  stop();
  options_ = std::move(options);
  start();
}

void BridgeProcess::crash() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  wait_exit();
}

void select_data_folder(BridgeProcess& bridge, const std::filesystem::path& clone) {
  std::string body = R"({"path":)";
  veltrix::json::append_string(body, clone.string());
  body += "}";
  HttpReply selected = bridge.command("set_data_folder_path", body, bridge.context());
  EXPECT_EQ(selected.status, 200) << selected.body;
  EXPECT_EQ(selected.body, "null");
  bridge.restart();
}

int BridgeProcess::stop() {
  if (pid_ <= 0) return -1;
  ::kill(pid_, SIGTERM);
  return wait_exit();
}

int BridgeProcess::wait_exit() {
  if (pid_ <= 0) return -1;
  const int code = exit_code_of(pid_);
  pid_ = -1;
  return code;
}

BridgeRun run_bridge(const std::vector<std::string>& arguments, const std::filesystem::path& home) {
  BridgeRun run;
  const std::filesystem::path error_file = home / "stderr.txt";
  const pid_t pid = spawn_bridge(arguments, home, error_file);
  if (pid < 0) return run;
  run.exit_code = exit_code_of(pid);
  run.error_text = file_text(error_file);
  return run;
}

EventStreamReader::EventStreamReader(std::string url, std::vector<std::string> headers) {
  veltrix::testing::init_curl();
  thread_ = std::thread([this, url = std::move(url), headers = std::move(headers)] {
    CURL* curl = curl_easy_init();
    curl_slist* list = nullptr;
    for (const std::string& header : headers) list = curl_slist_append(list, header.c_str());
    auto on_bytes = +[](char* data, std::size_t size, std::size_t count, void* self) -> std::size_t {
      auto* reader = static_cast<EventStreamReader*>(self);
      std::lock_guard lock(reader->mutex_);
      reader->bytes_.append(data, size * count);
      return size * count;
    };
    auto on_progress = +[](void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) -> int {
      auto* reader = static_cast<EventStreamReader*>(self);
      std::lock_guard lock(reader->mutex_);
      return reader->abort_ ? 1 : 0;
    };
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_bytes);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
    curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(list);
    curl_easy_cleanup(curl);
    std::lock_guard lock(mutex_);
    status_ = status;
    ended_ = true;
  });
}

EventStreamReader::~EventStreamReader() {
  {
    std::lock_guard lock(mutex_);
    abort_ = true;
  }
  thread_.join();
}

bool EventStreamReader::wait_for(std::string_view text, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    {
      std::lock_guard lock(mutex_);
      if (bytes_.find(text) != std::string::npos) return true;
      if (ended_) return false;
    }
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

bool EventStreamReader::wait_for_sync_event(std::chrono::milliseconds limit) {
  const std::string_view channel = R"("channel":"repository-sync-event")";
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    {
      std::lock_guard lock(mutex_);
      for (auto at = bytes_.find(channel); at != std::string::npos; at = bytes_.find(channel, at + 1)) {
        const std::string_view frame = std::string_view(bytes_).substr(at, bytes_.find("\n\n", at) - at);
        if (frame.find(R"("kind":"cycle_completed")") == std::string_view::npos) return true;
      }
      if (ended_) return false;
    }
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

bool EventStreamReader::wait_closed(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    {
      std::lock_guard lock(mutex_);
      if (ended_) return true;
    }
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

std::string EventStreamReader::received() {
  std::lock_guard lock(mutex_);
  return bytes_;
}

long EventStreamReader::status() {
  std::lock_guard lock(mutex_);
  return status_;
}

}  // namespace veltrix_bridge::testing
