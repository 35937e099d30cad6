#pragma once
// A branch on the GitHub stand-in that moves as the product commits to it: the tip read,
// the contents writes (each a new commit), and the Git data requests of a rename commit
// with its non-forced ref update. The frame of the update and close bridge tests.
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "core/base64.hpp"
#include "support/hosting/stand_in.hpp"

namespace veltrix_bridge::testing {

// An open pull request of ann on `branch` in acme/prompts, as GitHub answers it.
inline std::string pull_json(int number, const std::string& branch, const std::string& state = "open",
                             const std::string& merged_at = "null") {
  return R"({"number":)" + std::to_string(number) + R"(,"title":"T)" + std::to_string(number) + R"(","state":")" +
         state + R"(","html_url":"u","created_at":"2026-01-01T00:00:00Z","merged_at":)" + merged_at +
         R"(,"head":{"ref":")" + branch + R"(","repo":{"id":77}},"base":{"ref":"main","repo":{"id":77}},)"
         R"("user":{"login":"ann","id":42}})";
}

class MovingBranch {
 public:
  // Answers for acme/prompts's `branch`, whose tip starts at "tip0".
  MovingBranch(veltrix::testing::hosting::HostingStandIn& stand_in, std::string branch)
      : state_(std::make_shared<State>()) {
    namespace hosting = veltrix::testing::hosting;
    const std::string repo = "/repos/acme/prompts";
    stand_in.on([state = state_, repo, branch](const veltrix::testing::http::Request& request)
                    -> std::optional<veltrix::testing::http::Reply> {
      std::lock_guard lock(state->mutex);
      const std::string& target = request.target;
      if (state->passed.contains(target)) return std::nullopt;
      if (request.method == "GET" && target == repo + "/branches/" + branch) {
        return hosting::respond(200, R"({"commit":{"sha":")" + state->tip + R"("}})");
      }
      if ((request.method == "PUT" || request.method == "DELETE") && target.starts_with(repo + "/contents/")) {
        state->tip = "c" + std::to_string(++state->commits);
        return hosting::respond(200, R"({"content":{"sha":"b)" + std::to_string(state->commits) +
                                         R"("},"commit":{"sha":")" + state->tip + R"("}})");
      }
      if (request.method == "POST" && target == repo + "/git/blobs") return hosting::respond(201, R"({"sha":"blob"})");
      if (request.method == "GET" && target.starts_with(repo + "/git/commits/")) {
        const std::string sha = target.substr((repo + "/git/commits/").size());
        return hosting::respond(200, R"({"sha":")" + sha + R"(","tree":{"sha":"t)" + sha + R"("}})");
      }
      if (request.method == "POST" && target == repo + "/git/trees") return hosting::respond(201, R"({"sha":"tree"})");
      if (request.method == "POST" && target == repo + "/git/commits") {
        state->made = "r" + std::to_string(++state->renames);
        return hosting::respond(201, R"({"sha":")" + state->made + R"(","tree":{"sha":"tree"}})");
      }
      if (request.method == "PATCH" && target == repo + "/git/refs/heads/" + branch) {
        state->tip = state->made;
        return hosting::respond(200, "{}");
      }
      return std::nullopt;
    });
  }

  // Leaves requests for `target` to the routes registered after this one.
  void pass_on(std::string target) {
    std::lock_guard lock(state_->mutex);
    state_->passed.insert(std::move(target));
  }

  std::string tip() const {
    std::lock_guard lock(state_->mutex);
    return state_->tip;
  }

 private:
  struct State {
    std::mutex mutex;
    std::string tip = "tip0";
    std::string made;
    int commits = 0;
    int renames = 0;
    std::set<std::string> passed;
  };
  std::shared_ptr<State> state_;
};

}  // namespace veltrix_bridge::testing
