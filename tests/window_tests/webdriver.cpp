/*
 * Starts a private display, a WebDriver server and one window session, then turns method calls
 * into HTTP requests on that session. The constructor works in that order; a step that fails
 * records a test failure and returns, leaving session_ empty, which is what ready() looks at.
 * Commands meet in call(), which puts base_ and session_ before the path and unwraps the reply's
 * "value". The destructor ends the session before it stops the driver, because the driver has to
 * answer that request.
 */
#include "window_tests/webdriver.hpp"

#include <cerrno>
#include <cstring>
#include <chrono>
#include <csignal>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
#include "platform/program_path.hpp"
#include "support/http_client.hpp"
#include "support/loopback.hpp"

extern char** environ;

namespace veltrix::testing {
namespace {

using namespace std::chrono_literals;

// A port that was free a moment ago; the driver takes it right after.
int free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // Port 0 asks the kernel to choose; getsockname then writes the chosen port into the same
  // address, in network byte order.
  sockaddr_in address = veltrix::testing::loopback_address(0);
  socklen_t size = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), size);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  return ntohs(address.sin_port);
}

// A body that does not parse, is no object or has no "value" gives JSON null, the same as an
// explicit null, so a null alone does not tell a failure from an empty answer.
json::Value value_of(const std::string& body) {
  auto parsed = json::parse(body);
  if (!parsed || !parsed->is_object()) return json::Value(nullptr);
  const json::Value* value = parsed->as_object().find("value");
  return value ? *value : json::Value(nullptr);
}

}  // namespace

WebDriverSession::WebDriverSession(const std::filesystem::path& binary,
                                   const std::function<void(const std::filesystem::path&)>& prepare)
    : binary_(binary) {
  auto driver = platform::find_program_on_path("WebKitWebDriver");
  if (!driver) {
    ADD_FAILURE() << "WebKitWebDriver is not installed (scripts/setup.sh installs webkit2gtk-driver)";
    return;
  }
  auto server = Xvfb::start("1920x1080x24");
  if (!server) {
    ADD_FAILURE() << server.error();
    return;
  }
  xvfb_ = std::move(*server);

  for (const char* folder : {"config", "state", "data", "cache", "runtime"}) {
    std::filesystem::create_directories(home_ / folder);
  }
  ::chmod((home_ / "runtime").c_str(), 0700);
  if (prepare) {
    std::filesystem::create_directories(config_folder());
    prepare(config_folder());
  }
  const int port = free_port();
  base_ = "http://127.0.0.1:" + std::to_string(port);

  // The environment is built from nothing instead of copied, so a variable of the developer's
  // desktop reaches the driver and the window only if it is added here.
  std::vector<std::string> environment{
      "DISPLAY=" + xvfb_->display(),
      "HOME=" + home_.path().string(),
      "XDG_CONFIG_HOME=" + (home_ / "config").string(),
      "XDG_STATE_HOME=" + (home_ / "state").string(),
      "XDG_DATA_HOME=" + (home_ / "data").string(),
      "XDG_CACHE_HOME=" + (home_ / "cache").string(),
      "XDG_RUNTIME_DIR=" + (home_ / "runtime").string(),
      "NO_AT_BRIDGE=1",
      "GTK_A11Y=none",
  };
  if (const char* path = std::getenv("PATH")) environment.push_back(std::string("PATH=") + path);
  // The suite's offline git configuration reaches the window's git too.
  if (const char* config = std::getenv("GIT_CONFIG_SYSTEM")) environment.push_back(std::string("GIT_CONFIG_SYSTEM=") + config);
  // These pointers borrow the strings' own buffers, so they are taken after the last push_back: a
  // vector that grows moves its strings and can leave earlier pointers dangling.
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string program = driver->string();
  std::string port_argument = "--port=" + std::to_string(port);
  std::vector<char*> argv{program.data(), port_argument.data(), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string log = (home_ / "driver.log").string();
  // Both descriptors open the same file separately; O_APPEND keeps output and error text from
  // overwriting each other.
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  const int spawned = posix_spawn(&driver_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number instead of setting errno. The pid is unspecified after a
  // failure, so it goes back to -1 for the destructor's check.
  if (spawned != 0) {
    driver_ = -1;
    ADD_FAILURE() << "start WebKitWebDriver: " << std::strerror(spawned);
    return;
  }

  // A spawned driver needs a moment before it listens, so failed calls are expected at first. On a
  // timeout driver_ stays set, and the destructor still stops the process.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (http_call(HttpCall::get(base_ + "/status")).status != 200) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "WebKitWebDriver did not answer within 10 seconds";
      return;
    }
    std::this_thread::sleep_for(50ms);
  }

  // The JSON writer supplies the quotes and escapes around the path, which is why the literal has
  // none there.
  const std::string capabilities =
      R"({"capabilities":{"alwaysMatch":{"webkitgtk:browserOptions":{"binary":)" +
      json::write_compact(json::Value(binary.string())) + R"(,"args":[]}}}})";
  HttpCall create = HttpCall::post(base_ + "/session", capabilities, {"Content-Type: application/json"});
  // The session is the application's window opening: on a loaded two-core machine, with the
  // web view's processes starting, that alone can pass a minute.
  create.timeout_seconds = 150;
  HttpReply created = http_call(create);
  json::Value value = value_of(created.body);
  const json::Value* id = value.is_object() ? value.as_object().find("sessionId") : nullptr;
  if (created.status != 200 || !id || !id->is_string()) {
    ADD_FAILURE() << "new session: " << created.status << " " << created.body << created.error;
    return;
  }
  session_ = id->as_string();
}

WebDriverSession::~WebDriverSession() {
  if (!session_.empty()) {
    HttpCall end{"DELETE", base_ + "/session/" + session_, {}, {}, false};
    http_call(end);
  }
  // The check matters beyond skipping work: kill with -1 would signal every process this user may
  // signal.
  if (driver_ > 0) {
    ::kill(driver_, SIGTERM);
    int status = 0;
    // Waiting reaps the child and keeps the folders in home_ until the driver has ended, since
    // members are destroyed after this body.
    while (::waitpid(driver_, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

WebDriverReply WebDriverSession::call(const std::string& method, const std::string& path,
                                      const std::string& body) const {
  // A failed request is not reported to the test here; the caller has to check the reply's status.
  HttpCall request{method, base_ + "/session/" + session_ + path, body, {"Content-Type: application/json"}, false};
  request.timeout_seconds = 30;
  HttpReply reply = http_call(request);
  return WebDriverReply{reply.status, value_of(reply.body)};
}

WebDriverReply WebDriverSession::get(const std::string& path) const { return call("GET", path, {}); }

WebDriverReply WebDriverSession::post(const std::string& path, const json::Value& body) const {
  return call("POST", path, json::write_compact(body));
}

WebDriverReply WebDriverSession::execute(const std::string& script, json::Array args) const {
  json::Object body;
  body.insert_or_assign("script", json::Value(script));
  body.insert_or_assign("args", json::Value(std::move(args)));
  return post("/execute/sync", json::Value(std::move(body)));
}

WebDriverReply WebDriverSession::execute_async(const std::string& script, json::Array args) const {
  json::Object body;
  body.insert_or_assign("script", json::Value(script));
  body.insert_or_assign("args", json::Value(std::move(args)));
  return post("/execute/async", json::Value(std::move(body)));
}

bool WebDriverSession::binary_running() const {
  std::error_code failed;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", failed)) {
    std::error_code unreadable;
    // The kernel gives this link as a resolved absolute path, so binary_ matches only in that
    // form. Entries that are no process, or whose link may not be read, are passed over.
    const auto exe = std::filesystem::read_symlink(entry.path() / "exe", unreadable);
    if (!unreadable && exe == binary_) return true;
  }
  return false;
}

}  // namespace veltrix::testing
