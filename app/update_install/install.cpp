/*
 * Finds a newer release, downloads and verifies its package, puts it in place of the installed
 * executable and starts it in the same process. check_for_update files the release under an id in
 * UpdateResources; download_package takes such a resource and returns the bytes once their
 * signature has been accepted; install_downloaded_update writes them and calls execv. The
 * settings, the held releases and the running flag are kept per App and created on first use.
 * ActiveInstall::try_begin hands out a guard to one install at a time.
 */
#include "app/update_install/install.hpp"

#include <algorithm>
#include <charconv>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/lib/product.hpp"
#include "app/lib/test_network.hpp"
#include "app/saved_state/atomic_write.hpp"
#include "app/update_install/feed.hpp"
#include "app/update_install/signature.hpp"
#include "platform/file_descriptor.hpp"
#include "platform/http.hpp"
#include "platform/log.hpp"
#include "platform/log_flush.hpp"
#include "platform/process_args.hpp"
#include "platform/program_path.hpp"
#include "platform/system_error.hpp"

namespace veltrix_lib::update_install {
namespace {

namespace http = veltrix::platform::http;
namespace json = veltrix::json;

constexpr std::string_view kLogTarget = "veltrix_lib::update_install";

// A client for the feed or the package: redirects to https, the body capped.
std::expected<http::HttpClient, std::string> client(lib::App& app, std::size_t cap) {
  http::Limits limits;
  // A body beyond the cap makes the request fail as too_large, a kind that check_for_update
  // reports differently from a lost connection.
  limits.body_cap = cap;
  limits.redirects = kRedirects;
  return http::HttpClient::create(limits, lib::placed_test_network(app));
}

// A GET of `url` that accepts `type`.
http::Request get_request(std::string url, std::string type) {
  http::Request request;
  request.method = "GET";
  request.url = std::move(url);
  request.headers.push_back({"Accept", std::move(type)});
  return request;
}

// A decimal Content-Length, or none.
std::optional<std::uint64_t> content_length(const std::vector<http::Header>& headers) {
  for (const http::Header& header : headers) {
    if (!http::same_header_name(header.name, "Content-Length")) continue;
    std::uint64_t value = 0;
    const std::string& text = header.value;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole value has to be digits: "120" gives 120, while "120 bytes", "-5" or a number
    // beyond 64 bits gives none. The first header of that name decides; later ones are not looked
    // at.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
  }
  return std::nullopt;
}

// Replaces `installed` with `package` beneath its folder: a new temporary sibling
// with the installed file's mode less group and other write, flushed, renamed over
// it, the folder flushed. Nothing is left behind on failure.
std::expected<void, std::string> replace_executable(const std::filesystem::path& installed, std::string_view package) {
  namespace saved_state = veltrix_lib::saved_state;
  const std::string name = installed.filename().string();
  const std::filesystem::path folder = installed.parent_path();
  // The later steps name files relative to this descriptor, so they all act on the same folder
  // even if its path comes to point elsewhere meanwhile.
  veltrix::platform::FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.is_open()) return std::unexpected(veltrix::platform::last_system_error("open", folder.string()).message());
  struct stat current {};
  // The link itself is examined, not its target, so an installed path that is a symbolic link
  // fails the regular file test below and is not replaced.
  if (::fstatat(dir.get(), name.c_str(), &current, AT_SYMLINK_NOFOLLOW) != 0) {
    return std::unexpected(veltrix::platform::last_system_error("stat", installed.string()).message());
  }
  if (!S_ISREG(current.st_mode)) return std::unexpected(installed.string() + " is not a regular file");
  // For example, 0775 becomes 0755, while 0700 stays as it is.
  const mode_t mode = current.st_mode & 07777 & ~mode_t{S_IWGRP | S_IWOTH};
  auto temp = saved_state::create_temp_sibling(dir.get(), name, mode);
  if (!temp) return std::unexpected(temp.error().message());
  // Removes the temporary file on each failure between its creation and the rename. Callers build
  // the message as the argument, before unlinkat runs, so errno still belongs to the step that
  // failed.
  auto fail = [&](std::string text) -> std::expected<void, std::string> {
    ::unlinkat(dir.get(), temp->name.c_str(), 0);
    return std::unexpected(std::move(text));
  };
  // The umask may have taken bits the installed file has.
  if (::fchmod(temp->file.get(), mode) != 0) return fail(veltrix::platform::last_system_error("fchmod", temp->name).message());
  if (auto filled = saved_state::fill_temp_sibling(temp->file.get(), package, temp->name, true); !filled) {
    return fail(filled.error().message());
  }
  // Drops the write descriptor before the file takes the installed name, since the system refuses
  // to execute a file that is open for writing (ETXTBSY).
  temp->file = veltrix::platform::FileDescriptor();
  // Within one folder the rename swaps the name in a single step: whoever opens it gets the
  // complete old file or the complete new one. The running process keeps the old file's contents.
  if (::renameat(dir.get(), temp->name.c_str(), dir.get(), name.c_str()) != 0) {
    return fail(veltrix::platform::last_system_error("renameat", temp->name).message());
  }
  // The new file already bears the installed name, so a failed flush is only logged. Calling fail
  // here would report a replacement that did happen as an error.
  if (::fsync(dir.get()) != 0) {
    veltrix::platform::log_warn(kLogTarget, "flushing {} failed: {}", folder.string(),
                                veltrix::platform::last_system_error("fsync", folder.string()).message());
  }
  return {};
}

}  // namespace

Settings build_settings() {
  Settings out;
  out.feed = std::string(lib::product::kUpdateFeed);
  out.public_key = std::string(lib::product::kUpdatePublicKey);
  // installed stays empty when the path of the running program cannot be found; the check and the
  // install both test for that and refuse.
  if (auto running = veltrix::platform::running_executable()) out.installed = std::move(*running);
  out.arguments = veltrix::platform::process_arguments();
  return out;
}

// Puts the build's settings into the app up front; without this call settings() creates the same
// ones when first asked.
void manage_settings(lib::App& app) { app.manage(std::make_shared<Settings>(build_settings())); }

std::shared_ptr<Settings> settings(lib::App& app) {
  return app.state_or_create<Settings>([] { return std::make_shared<Settings>(build_settings()); });
}

std::optional<std::string> feed_address() {
  if (lib::product::kUpdateFeed.empty()) return std::nullopt;
  return std::string(lib::product::kUpdateFeed);
}

// Decides whether this process can replace the executable by itself. Each refusal gives the same
// text: no regular file at the path (a link counts as none), another owner, a folder that cannot
// be written, or a place under /usr outside /usr/local.
std::expected<void, std::string> check_installation(const std::filesystem::path& executable) {
  const std::unexpected<std::string> managed{std::string(kSystemManagedText)};
  struct stat file {};
  if (::lstat(executable.c_str(), &file) != 0 || !S_ISREG(file.st_mode) || file.st_uid != ::geteuid()) return managed;
  const std::filesystem::path folder = executable.parent_path();
  // Write access to the folder matters because the replacement creates a new file there and
  // renames it, instead of writing into the old one.
  if (folder.empty() || ::access(folder.c_str(), W_OK) != 0) return managed;
  // Resolves dots in the text alone, so that /usr/local/../bin/app is judged as /usr/bin/app and
  // does not pass as a path under /usr/local.
  const std::filesystem::path normal = executable.lexically_normal();
  auto under = [&](const std::filesystem::path& root) {
    auto at = normal.begin();
    // Compares whole path components, so /usrdata/app is not under /usr. A path that ends before
    // root does is not under it either.
    for (const std::filesystem::path& part : root) {
      if (at == normal.end() || *at != part) return false;
      ++at;
    }
    return true;
  };
  if (under("/usr") && !under("/usr/local")) return managed;
  return {};
}

// Rounds down, so 999 of 1000 bytes is 99 and 100 appears only once all the bytes are in. An
// unknown or zero total gives 0 throughout, and receiving more than announced stays at 100.
std::uint8_t progress_percent(std::uint64_t received, std::optional<std::uint64_t> total) {
  if (!total || *total == 0) return 0;
  if (received >= *total) return 100;
  // The product of two 64-bit numbers fits 128 bits.
  __extension__ using Wide = unsigned __int128;
  return static_cast<std::uint8_t>(Wide{received} * 100 / *total);
}

std::uint32_t UpdateResources::add(UpdateResource resource) {
  std::lock_guard lock(mutex_);
  const std::uint32_t rid = next_++;
  // After 4294967295 the counter wraps to 0 and is moved on to 1, so the wrap does not hand out 0
  // as an id.
  if (next_ == 0) next_ = 1;
  // New entries join at the back and the surplus leaves at the front, so an old id can stop being
  // found without having been closed.
  held_.emplace_back(rid, std::move(resource));
  while (held_.size() > kKeptResources) held_.pop_front();
  return rid;
}

std::optional<UpdateResource> UpdateResources::find(std::uint32_t rid) const {
  std::lock_guard lock(mutex_);
  for (const auto& [id, resource] : held_) {
    // Returns a copy made under the lock, so the caller's resource stays valid when the entry is
    // later closed or pushed out.
    if (id == rid) return resource;
  }
  return std::nullopt;
}

// False means that the id was not held: never given out, already closed or pushed out by newer
// entries.
bool UpdateResources::close(std::uint32_t rid) {
  std::lock_guard lock(mutex_);
  return std::erase_if(held_, [rid](const auto& entry) { return entry.first == rid; }) > 0;
}

std::shared_ptr<UpdateResources> resources(lib::App& app) {
  return app.state_or_create<UpdateResources>([] { return std::make_shared<UpdateResources>(); });
}

// Answers with configured set to false for a development build, null when there is nothing newer,
// or an object with the id and both versions. Errors are fixed texts for the caller; the
// particular cause of a feed failure goes to the log.
std::expected<json::Value, std::string> check_for_update(lib::App& app) {
  const std::shared_ptr<Settings> configured = settings(app);
  if (configured->development()) {
    veltrix::platform::log_info(kLogTarget, "update check: {}", kNotConfiguredText);
    json::Object unconfigured;
    unconfigured.insert_or_assign("configured", json::Value(false));
    return json::Value(std::move(unconfigured));
  }
  if (!configured->installed) return std::unexpected(std::string(kSystemManagedText));
  // Runs before the feed is asked, so an installation that cannot be replaced is never offered an
  // update.
  if (auto installable = check_installation(*configured->installed); !installable) return std::unexpected(installable.error());

  const std::unexpected<std::string> unreachable{std::string(kUnreachableText)};
  const std::unexpected<std::string> unreadable{std::string(kUnreadableText)};
  auto feed_client = client(app, kFeedCap);
  if (!feed_client) return unreachable;
  auto response = feed_client->perform(get_request(configured->feed, "application/json"));
  if (!response) {
    veltrix::platform::log_warn(kLogTarget, "update feed request failed: {}", response.error().message);
    // A body over the cap means the server was reached but its answer is of no use, so it counts
    // as unreadable, like a feed that does not parse.
    return response.error().kind == http::FailureKind::too_large ? unreadable : unreachable;
  }
  if (response->status < 200 || response->status > 299) {
    veltrix::platform::log_warn(kLogTarget, "update feed answered status {}", response->status);
    return unreachable;
  }
  auto release = feed::read_feed(response->body, feed::platform_key());
  if (!release) {
    veltrix::platform::log_warn(kLogTarget, "update feed unreadable: {}", release.error().reason);
    return unreadable;
  }
  if (!*release) return json::Value(nullptr);
  auto running = feed::parse_version(lib::product::kVersion);
  // An equal or older release is no update: with 1.4.0 running, a feed at 1.4.0 compares as 0 and
  // gives null. If the running version itself cannot be parsed, the comparison is skipped and the
  // release is offered.
  if (running && feed::compare((*release)->parsed, *running) <= 0) return json::Value(nullptr);

  // The address and signature stay in the app under this id; the answer carries just the id and
  // the versions.
  const std::uint32_t rid =
      resources(app)->add(UpdateResource{(*release)->version, (*release)->url, (*release)->signature});
  json::Object answer;
  answer.insert_or_assign("rid", json::Value::from_u64(rid));
  answer.insert_or_assign("version", json::Value((*release)->version));
  answer.insert_or_assign("currentVersion", json::Value(std::string(lib::product::kVersion)));
  return json::Value(std::move(answer));
}

std::optional<ActiveInstall::Guard> ActiveInstall::try_begin(lib::App& app) {
  auto flag = app.state_or_create<ActiveInstall>([] { return std::make_shared<ActiveInstall>(); });
  bool idle = false;
  // The exchange succeeds only if the flag was false, so of several callers at once a single one
  // gets a guard and the others get none. The guard takes over the shared pointer, which keeps the
  // flag alive as long as it needs it.
  if (!flag->running_.compare_exchange_strong(idle, true)) return std::nullopt;
  return Guard(std::move(flag));
}

void send_progress(const lib::App& app, const ProgressChannel& channel, const UpdateInstallProgress& progress) {
  // The send result is dropped on purpose: a listener that has gone away must not stop the
  // install.
  static_cast<void>(channel.send(app, progress));
}

std::expected<std::string, std::string> download_package(lib::App& app, const UpdateResource& resource,
                                                         const std::function<void(std::uint8_t)>& on_percent) {
  const std::shared_ptr<Settings> configured = settings(app);
  // The key is read before any request, so an unusable key fails without a download.
  auto key = signature::read_public_key(configured->public_key);
  if (!key) return std::unexpected(key.error());
  auto package_client = client(app, kPackageCap);
  if (!package_client) return std::unexpected(package_client.error());
  std::uint64_t received = 0;
  http::Request request = get_request(resource.url, "application/octet-stream");
  // The lambda refers to locals of this function, which works because perform is called and
  // finished within it. Chunk sizes are added up here, so the percentage reflects the bytes
  // received so far.
  request.on_chunk = [&](std::string_view chunk, const std::vector<http::Header>& headers) {
    received += chunk.size();
    on_percent(progress_percent(received, content_length(headers)));
  };
  auto response = package_client->perform(request);
  if (!response) return std::unexpected(response.error().message);
  if (response->status < 200 || response->status > 299) {
    return std::unexpected("Download request failed with status: " + std::to_string(response->status));
  }
  // Ties the verification to the offered version and this platform: for 1.5.0 the text is "veltrix
  // 1.5.0 " followed by the platform key.
  const std::string comment = "veltrix " + resource.version + " " + feed::platform_key();
  if (auto verified = signature::verify(*key, response->body, resource.signature, comment); !verified) {
    return std::unexpected(verified.error());
  }
  // The bytes leave this function only after verify has accepted them. install_downloaded_update
  // does not verify again, so its job must carry a package that came from here.
  return std::move(response->body);
}

// Returns only on failure, because a successful execv replaces the running program and nothing
// after it is executed.
UpdateInstallFailure install_downloaded_update(lib::App& app, InstallJob job) {
  send_progress(app, job.channel, UpdateInstallProgress{UpdateInstallProgress::Installing{}});
  const std::shared_ptr<Settings> configured = settings(app);
  std::string failure;
  if (!configured->installed) {
    failure = "the installed executable is unknown";
  } else if (auto replaced = replace_executable(*configured->installed, job.package); !replaced) {
    failure = replaced.error();
  } else {
    veltrix::platform::log_info(kLogTarget, "installed {}; starting it", job.resource.version);
    // execv discards whatever the process still holds in memory, so the log is flushed and queued
    // events get their time to go out first.
    veltrix::platform::flush_log();
    if (configured->drain_events) configured->drain_events(kEventDrain);
    std::vector<std::string> arguments = configured->arguments;
    // Programs expect their own name as the first argument, so an empty list gets the installed
    // path.
    if (arguments.empty()) arguments.push_back(configured->installed->string());
    std::vector<char*> argv;
    // The pointers refer to the strings in arguments, which must not change or grow between this
    // loop and execv. The closing null marks the end of the list.
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    ::execv(configured->installed->c_str(), argv.data());
    // Here the new file is already in place and only the start failed; this process goes on
    // running the old program.
    failure = veltrix::platform::last_system_error("execv", configured->installed->string()).message();
  }
  veltrix::platform::log_error(kLogTarget, "installing update {} failed: {}", job.resource.version, failure);
  // The caller learns just the kind of failure; the detail is in the log line above.
  return UpdateInstallFailure::Install;
}

}  // namespace veltrix_lib::update_install
