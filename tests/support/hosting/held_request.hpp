#pragma once
// A request the stand-in keeps waiting until the test lets it go, so a test can act
// while the product's request is under way. Let go at the latest when it is destroyed;
// declare whatever waits for the product's answer before it.
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "support/hosting/stand_in.hpp"

namespace veltrix::testing::hosting {

class HeldRequest {
 public:
  // Holds the first request for `target` (as sent), then answers it with `reply`; later
  // requests for it are answered at once.
  HeldRequest(HostingStandIn& stand_in, std::string target, http::Reply reply) {
    stand_in.on([arrived = arrived_, first = std::make_shared<std::atomic<bool>>(true),
                 released = released_.get_future().share(), target = std::move(target),
                 reply = std::move(reply)](const http::Request& request) -> std::optional<http::Reply> {
      if (request.target != target) return std::nullopt;
      if (first->exchange(false)) {
        arrived->set_value();
        released.wait();
      }
      return reply;
    });
  }
  ~HeldRequest() { release(); }
  HeldRequest(const HeldRequest&) = delete;
  HeldRequest& operator=(const HeldRequest&) = delete;

  // Whether the request reached the stand-in within 20 seconds.
  bool arrived() { return arrived_->get_future().wait_for(std::chrono::seconds(20)) == std::future_status::ready; }
  void release() {
    if (!released_set_) released_.set_value();
    released_set_ = true;
  }

 private:
  std::shared_ptr<std::promise<void>> arrived_ = std::make_shared<std::promise<void>>();
  std::promise<void> released_;
  bool released_set_ = false;
};

}  // namespace veltrix::testing::hosting
