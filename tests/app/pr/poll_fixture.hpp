#pragma once
// A pull-request runtime over a mounted data clone in GitHub form that fetches from a
// local bare origin (the fetch fixture's wrapper first on PATH, the offline git
// configuration), a GitHub stand-in answering as the account ann (42) and the
// repository o/r (77), and helpers to run ticks and cycles and read what they sent.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/boot/setup.hpp"
#include "app/data/workspace_state.hpp"
#include "app/git/credentials.hpp"
#include "app/lib/events.hpp"
#include "app/pr/attribution_scope.hpp"
#include "app/pr/poll_cycle.hpp"
#include "app/pr/poll_support.hpp"
#include "app/pr/polling.hpp"
#include "app/pr/pr_state.hpp"
#include "app/pr/runtime.hpp"
#include "app/pr/session.hpp"
#include "app/repository/access.hpp"
#include "app/task_runner.hpp"
#include "app/test_app.hpp"
#include "support/build_paths.hpp"
#include "support/fetch_fixture.hpp"
#include "support/hosting/stand_in.hpp"
#include "support/memory_credentials.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::pr::polling::fixture {

using namespace std::chrono_literals;
namespace hosting = veltrix::testing::hosting;

inline constexpr std::string_view kAnn = R"({"login":"ann","id":42,"avatar_url":"u"})";
inline constexpr std::string_view kRepo = R"({"id":77,"default_branch":"main"})";
inline constexpr std::string_view kOpenPulls = "/repos/o/r/pulls?state=open&per_page=100";

// A pull request of o/r: by `user_id` from `head` into `base`.
inline std::string pull_json(std::uint32_t number, std::string_view user_id = "42",
                             std::string_view base = "main", std::string_view state = "open",
                             bool merged = false) {
  return R"({"number":)" + std::to_string(number) + R"(,"title":"T","state":")" + std::string(state) +
         R"(","html_url":"u","created_at":"2026-01-01T00:00:00Z","merged_at":)" +
         (merged ? R"("2026-01-02T00:00:00Z")" : "null") + R"(,"head":{"ref":"veltrix/ann/x)" +
         std::to_string(number) + R"(","repo":{"id":77}},"base":{"ref":")" + std::string(base) +
         R"(","repo":{"id":77}},"user":{"login":"u)" + std::string(user_id) + R"(","id":)" + std::string(user_id) +
         "}}";
}

struct PollFixture {
  veltrix::testing::ScopedEnv env;  // first: outlives the application's threads
  veltrix::testing::FetchFixture fetch;
  veltrix::testing::TempDir profile;
  hosting::HostingStandIn stand_in;
  std::shared_ptr<veltrix::testing::MemoryCredentialStore> store =
      std::make_shared<veltrix::testing::MemoryCredentialStore>();
  std::shared_ptr<ManagedPrRuntime> runtime;
  // What GET /user answers; a test may change it between requests, or act while the
  // request is under way.
  struct User {
    std::mutex mutex;
    std::string json{kAnn};
    std::function<void()> on_request;
  };
  std::shared_ptr<User> user = std::make_shared<User>();
  veltrix_lib::testing::TestApp test_app;  // last: its threads stop before the rest goes

  PollFixture() {
    env.set("PATH", fetch.bin().string() + ":/usr/bin:/bin");
    env.set("HOME", (fetch.repos().root() / "home").string());
    env.set("GIT_CONFIG_SYSTEM", veltrix::testing::offline_git_config().string());
    env.set("GIT_CONFIG_NOSYSTEM", std::nullopt);
    lib::events::mount_events(app(), lib::application_events());
    app().manage(std::static_pointer_cast<git::credentials::CredentialStore>(store));
    app().manage(std::make_shared<veltrix::platform::http::TestNetwork>(stand_in.network()));
    runtime = app().manage(std::make_shared<ManagedPrRuntime>(
        build_pr_runtime(profile / "pr-state.json", profile / "pr-log.json", profile / "rename-ledger.json")));
    auto held = runtime->lock().value();
    held->api_base = stand_in.base();
    held->cached_token = "tok";
    held->timings = PollTimings{10s, 5s, 30s};
    stand_in.on([user = user](const veltrix::testing::http::Request& request)
                    -> std::optional<veltrix::testing::http::Reply> {
      if (request.target != "/user") return std::nullopt;
      std::lock_guard lock(user->mutex);
      if (user->on_request) user->on_request();
      return hosting::respond(200, user->json);
    });
    stand_in.on("GET", "/repos/o/r", hosting::respond(200, std::string(kRepo)));
  }

  lib::App& app() { return test_app.app(); }

  // Replaces the runtime's timings through `change`.
  template <class Change>
  void timings(Change change) {
    change(runtime->lock().value()->timings);
  }

  void mount() {
    app().manage(std::make_shared<commands::ManagedWorkspace>(veltrix::workspace::Workspace::load(fetch.clone()).value()));
  }

  // Binds the session to the clone, the account ann and the repository o/r, as an earlier
  // cycle would: a first binding starts from an empty pull-request state.
  void bind() {
    const git::RepoOrigin origin{"o", "r", "main", std::nullopt};
    auto held = runtime->lock().value();
    if (auto bound = session::bind_session_clone(*held, origin, fetch.clone()); !bound) {
      throw std::runtime_error(bound.error());
    }
    const VerifiedAccount ann{ipc::dto::pr::GhUserDto{"42", std::nullopt, "ann", "u"}, "77"};
    if (auto bound = attribution_scope::bind_attribution_scope(*held, origin, fetch.clone(), ann); !bound) {
      throw std::runtime_error(bound.error());
    }
  }

  // A saved entry of `path` in pull request `number`, in memory and in the bound state file.
  void attribute(const std::string& path, std::uint32_t number) {
    auto held = runtime->lock().value();
    held->files[path] = FilePrState{number, std::string("h"), false};
    if (auto saved = pr_state::save_pr_state(held->state_path, pr_state::PrState{held->files}); !saved) {
      throw std::runtime_error(saved.error());
    }
  }

  std::expected<void, client::GhError> tick(TickOrigin origin = TickOrigin::background) {
    auto lease = repository_access::read_lease(app());
    if (!lease) throw std::runtime_error(lease.error());
    return veltrix_lib::testing::run_task(app(), run_poll_tick(app(), *lease, origin)).result;
  }

  std::expected<void, client::GhError> cycle() {
    auto lease = repository_access::read_lease(app());
    if (!lease) throw std::runtime_error(lease.error());
    return veltrix_lib::testing::run_task(app(), poll_pr_session(app(), *lease, std::make_shared<CycleControl>()));
  }

  // The payloads sent on "repository-pr-event", as JSON.
  std::vector<std::string> payloads() {
    std::vector<std::string> found;
    for (const auto& event : test_app.events()) {
      if (event.channel != "repository-pr-event") continue;
      const std::size_t at = event.json.find("\"payload\":");
      // Without the envelope's closing brace.
      found.push_back(at == std::string::npos ? event.json : event.json.substr(at + 10, event.json.size() - at - 11));
    }
    return found;
  }

  // Their kinds, in order.
  std::vector<std::string> kinds() {
    std::vector<std::string> found;
    for (const std::string& payload : payloads()) {
      const std::size_t at = payload.find("\"kind\":\"");
      if (at == std::string::npos) continue;
      const std::size_t start = at + 8;
      found.push_back(payload.substr(start, payload.find('"', start) - start));
    }
    return found;
  }

  std::size_t count(std::string_view kind) {
    std::size_t n = 0;
    for (const std::string& k : kinds()) n += k == kind ? 1 : 0;
    return n;
  }
};

}  // namespace veltrix_lib::pr::polling::fixture
