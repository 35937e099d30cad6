#pragma once
// Installing a new version of the application from the one signed update feed. The
// page's update check reads the feed and keeps what it offers in the window's resource
// table under a fresh id; `install_app_update` (app/commands/app_update.hpp) downloads
// that package with progress, verifies its minisign signature against the configured
// key, and `install_downloaded_update` replaces the installed executable with it and
// starts it again. At most one installation runs at a time.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/ipc/channel.hpp"
#include "app/ipc/dto/app_update.hpp"
#include "app/lib/app.hpp"
#include "app/lib/repository_lease.hpp"
#include "core/json/value.hpp"

namespace veltrix_lib::update_install {

using ipc::dto::app_update::UpdateInstallFailure;
using ipc::dto::app_update::UpdateInstallProgress;
using ProgressChannel = ipc::Channel<UpdateInstallProgress>;

// What a build without a feed logs for its check, which it answers {"configured":false}.
inline constexpr std::string_view kNotConfiguredText = "Updates are not configured in this build";
// The check's failures; none carries server text.
inline constexpr std::string_view kSystemManagedText =
    "This installation is managed by the system; update it with its package manager";
inline constexpr std::string_view kUnreachableText = "The update feed could not be reached";
inline constexpr std::string_view kUnreadableText = "The update feed could not be read";

inline constexpr std::size_t kFeedCap = 1024 * 1024;
inline constexpr std::size_t kPackageCap = 512 * 1024 * 1024;
inline constexpr long kRedirects = 5;
// The newest update objects kept: the page's availability check never closes its ids.
inline constexpr std::size_t kKeptResources = 16;
// How long the relaunch waits for queued events, so that "installing" reaches the page.
inline constexpr std::chrono::milliseconds kEventDrain{1000};

// What this build and process update from; application state placed at set-up.
struct Settings {
  std::string feed;        // https, its path ending in "/latest.json"; empty: a development build
  std::string public_key;  // the Base64 text of a minisign public-key file
  std::optional<std::filesystem::path> installed;  // the running executable, read at start-up
  std::vector<std::string> arguments;              // the process's own, for the relaunch
  // Waits at most the given time until the events sent so far have left for the page.
  std::function<void(std::chrono::milliseconds)> drain_events;

  bool development() const { return feed.empty(); }
  static constexpr std::string_view kStateKey = "UpdateSettings";
};

// The build's feed and key (the CMake cache variables VELTRIX_UPDATE_FEED and
// VELTRIX_UPDATE_PUBKEY), the executable /proc/self/exe names and this process's
// arguments.
Settings build_settings();
// Places `build_settings()` unless settings are placed already (the test bridge places
// its own).
void manage_settings(lib::App& app);
// The placed settings, or the build's.
std::shared_ptr<Settings> settings(lib::App& app);

// The build's update feed address; none in a development build.
std::optional<std::string> feed_address();

// Fails with kSystemManagedText unless `executable` is a regular file owned by this
// user, in a folder this user can write, outside /usr (/usr/local excepted).
std::expected<void, std::string> check_installation(const std::filesystem::path& executable);

// The whole-number percentage of `received` of `total`, capped at 100; 0 when the
// total is unknown or 0. Never overflows.
std::uint8_t progress_percent(std::uint64_t received, std::optional<std::uint64_t> total);

// What the feed offered, kept native: the page only sees its id and version.
struct UpdateResource {
  std::string version;
  std::string url;
  std::string signature;
};

// The window's update objects by id, the kKeptResources newest. Thread-safe.
class UpdateResources {
 public:
  std::uint32_t add(UpdateResource resource);
  std::optional<UpdateResource> find(std::uint32_t rid) const;
  // Whether `rid` was held.
  bool close(std::uint32_t rid);
  static constexpr std::string_view kStateKey = "UpdateResources";

 private:
  mutable std::mutex mutex_;
  std::deque<std::pair<std::uint32_t, UpdateResource>> held_;
  std::uint32_t next_ = 1;
};

std::shared_ptr<UpdateResources> resources(lib::App& app);

// The page's update check, on a blocking worker: null, or {"rid":N,"version":…,
// "currentVersion":…} for a newer signed release of this platform; {"configured":false}
// in a development build, which has no feed to ask (an expected state, not a failure).
// Fails with one of the three texts above.
std::expected<veltrix::json::Value, std::string> check_for_update(lib::App& app);

// The single-installation flag.
class ActiveInstall {
 public:
  // Sets the flag back when dropped.
  class Guard {
   public:
    explicit Guard(std::shared_ptr<ActiveInstall> owner) : owner_(std::move(owner)) {}
    Guard(Guard&&) noexcept = default;
    Guard& operator=(Guard&&) noexcept = default;
    ~Guard() {
      if (owner_) owner_->running_.store(false);
    }

   private:
    std::shared_ptr<ActiveInstall> owner_;
  };

  // The guard, or none while an installation runs: one compare-and-swap.
  static std::optional<Guard> try_begin(lib::App& app);

 private:
  std::atomic<bool> running_{false};
};

// Sends one progress message; a failed send is ignored.
void send_progress(const lib::App& app, const ProgressChannel& channel, const UpdateInstallProgress& progress);

// Downloads the package of `resource` and verifies it; `on_percent` gets the
// percentage after every chunk. Fails with a text for the log only.
std::expected<std::string, std::string> download_package(lib::App& app, const UpdateResource& resource,
                                                         const std::function<void(std::uint8_t)>& on_percent);

// What the installing worker owns.
struct InstallJob {
  repository_access::ExclusiveRepositoryLease lease;
  ActiveInstall::Guard guard;
  UpdateResource resource;
  std::string package;
  ProgressChannel channel;
};

// The blocking installer: sends "installing", replaces the installed executable with
// the package and starts it with the original arguments, so it returns only when that
// failed (logged), with `Install`, after giving back the guard and the lease.
UpdateInstallFailure install_downloaded_update(lib::App& app, InstallJob job);

}  // namespace veltrix_lib::update_install
