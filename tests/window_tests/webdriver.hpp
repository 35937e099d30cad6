#pragma once
// WebKitWebDriver driving the test window executable under a private Xvfb: the driver
// is started with temporary HOME and XDG folders (which the window inherits), one
// session is opened on the executable, and scripts run in its page.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <sys/types.h>

#include "core/json/value.hpp"
#include "support/temp_dir.hpp"
#include "support/xvfb.hpp"

namespace veltrix::testing {

struct WebDriverReply {
  long status = 0;
  json::Value value;  // the reply's "value"
};

class WebDriverSession {
 public:
  // Starts Xvfb (1920x1080x24), the driver and a session on `binary`; `ready()` is false
  // and the failure is reported to the test when any step fails. `prepare` runs on the
  // empty profile folder (`config_folder()`, created) before the window starts.
  explicit WebDriverSession(const std::filesystem::path& binary,
                            const std::function<void(const std::filesystem::path&)>& prepare = {});
  ~WebDriverSession();
  WebDriverSession(const WebDriverSession&) = delete;
  WebDriverSession& operator=(const WebDriverSession&) = delete;

  bool ready() const { return !session_.empty(); }
  const std::filesystem::path& home() const { return home_.path(); }
  std::filesystem::path config_folder() const { return home_ / "config" / "com.veltrix.app"; }

  // A command of the session: `path` below "/session/<id>".
  WebDriverReply get(const std::string& path) const;
  WebDriverReply post(const std::string& path, const json::Value& body) const;
  // Runs `script` (a function body; `arguments` holds `args`) and answers its value; an
  // async script ends by calling its last argument.
  WebDriverReply execute(const std::string& script, json::Array args = {}) const;
  WebDriverReply execute_async(const std::string& script, json::Array args = {}) const;

  // Whether a process of `binary` still runs.
  bool binary_running() const;

 private:
  WebDriverReply call(const std::string& method, const std::string& path, const std::string& body) const;

  TempDir home_;
  std::filesystem::path binary_;
  std::unique_ptr<Xvfb> xvfb_;
  pid_t driver_ = -1;
  std::string base_;
  std::string session_;
};

}  // namespace veltrix::testing
