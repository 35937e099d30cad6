#pragma once
// What an Azure DevOps Server answers a sign-in, scripted on a hosting stand-in: the
// connection data of the collection /tfs/coll/ naming the account `kSignInAccount`,
// with a chosen status, and the repository proj/repo with a chosen id; and the search
// for the credential in what the application left on disk. Header only.
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "support/hosting/stand_in.hpp"
#include "support/temp_dir.hpp"

namespace veltrix::testing::hosting {

inline constexpr std::string_view kSignInAccount = "0b6c2a8e-1f1d-4d2e-9a3c-5f6e7d8c9b0a";
inline constexpr std::string_view kSignInRepositoryId = "7a3c2a8e-1f1d-4d2e-9a3c-5f6e7d8c9b0a";

// The account as the sign-in answers it.
inline std::string signed_in_user_json() {
  return R"({"account_id":")" + std::string(kSignInAccount) + R"(","display_name":"Ann","login":")" +
         std::string(kSignInAccount) + R"(","avatar_url":""})";
}

class SignInAnswers {
 public:
  // Adds the answering route to `server`; either may go first.
  explicit SignInAnswers(HostingStandIn& server) {
    server.on([state = state_](const http::Request& request) -> std::optional<http::Reply> {
      std::lock_guard lock(state->mutex);
      const bool account = request.target == kAccountTarget;
      if (!account && request.target != kRepositoryTarget) return std::nullopt;
      if (state->on_request) state->on_request(account);
      if (account) {
        if (state->account_reply) return *state->account_reply;
        return respond(state->account_status, R"({"authenticatedUser":{"id":")" + std::string(kSignInAccount) +
                                                  R"(","displayName":"Ann"}})");
      }
      return respond(200, R"({"id":")" + state->repository_id + R"(","name":"repo","defaultBranch":"refs/heads/main"})");
    });
  }

  void answer(int account_status, std::string repository_id = std::string(kSignInRepositoryId)) {
    std::lock_guard lock(state_->mutex);
    state_->account_status = account_status;
    state_->account_reply.reset();
    state_->repository_id = std::move(repository_id);
  }

  // The connection data answered with `reply` until the next `answer`.
  void answer_account(http::Reply reply) {
    std::lock_guard lock(state_->mutex);
    state_->account_reply = std::move(reply);
  }

  // Runs `hook` as each request arrives, before it is answered: true for the connection
  // data, false for the repository. It runs under this object's lock, so it must not
  // call this object.
  void on_request(std::function<void(bool account)> hook) {
    std::lock_guard lock(state_->mutex);
    state_->on_request = std::move(hook);
  }

  static constexpr std::string_view kAccountTarget = "/tfs/coll/_apis/connectionData?api-version=7.0-preview";
  static constexpr std::string_view kRepositoryTarget = "/tfs/coll/proj/_apis/git/repositories/repo?api-version=7.0";

 private:
  struct State {
    std::mutex mutex;
    int account_status = 200;
    std::optional<http::Reply> account_reply;
    std::string repository_id{kSignInRepositoryId};
    std::function<void(bool account)> on_request;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The contents of every file below `folder`, joined, to look for a secret in; empty
// when there is no such folder.
inline std::string text_of_files_below(const std::filesystem::path& folder) {
  std::string all;
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) return all;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) all += read_file(entry.path());
  }
  return all;
}

}  // namespace veltrix::testing::hosting
