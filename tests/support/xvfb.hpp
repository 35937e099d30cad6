#pragma once
// A private X server for tests that need a display: Xvfb on a free display number that
// it picks itself, listening on its local socket only, stopped when the handle goes.
#include <expected>
#include <memory>
#include <string>

#include <sys/types.h>

namespace veltrix::testing {

class Xvfb {
 public:
  // Starts Xvfb with one screen of `screen` ("WxHxD") and waits, at most 10 seconds,
  // until it accepts clients. Fails with a text when it is not installed or does not
  // come up.
  static std::expected<std::unique_ptr<Xvfb>, std::string> start(const std::string& screen = "640x480x24");
  // Ends the server and reaps it; close every connection to it first, since GTK
  // leaves the process when its display goes away.
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  // The display name, ":N".
  const std::string& display() const { return display_; }

 private:
  Xvfb(pid_t pid, std::string display) : pid_(pid), display_(std::move(display)) {}
  pid_t pid_;
  std::string display_;
};

}  // namespace veltrix::testing
