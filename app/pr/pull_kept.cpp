#include "app/pr/pull_kept.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <expected>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/uuid.hpp"
#include "platform/beneath.hpp"
#include "platform/file_descriptor.hpp"
#include "platform/known_folders.hpp"
#include "platform/log.hpp"

namespace veltrix_lib::pr::pull {
namespace {

constexpr const char* kLogModule = "veltrix_lib::pr::pull";

std::string error_text(int code) { return std::system_category().message(code); }

std::string utc_stamp() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm parts{};
  ::gmtime_r(&now, &parts);
  char text[32];
  const std::size_t size = std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
  return std::string(text, size);
}

// Plain components only: the path came from git, but it still names a file of ours.
bool plain_relative(std::string_view path) {
  if (path.empty() || path.front() == '/') return false;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view part = path.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

std::expected<void, std::string> make_folders(const std::filesystem::path& folder) {
  std::error_code failed;
  std::filesystem::create_directories(folder, failed);
  if (failed) return std::unexpected(failed.message());
  ::chmod(folder.c_str(), 0700);
  return {};
}

std::optional<std::filesystem::path> default_base() {
  auto state = veltrix::platform::known_folder(veltrix::platform::KnownFolder::local_app_data);
  if (!state) return std::nullopt;
  return *state / "com.veltrix.app" / "pull-kept";
}

}  // namespace

std::vector<std::filesystem::path> leftover_kept_sets(const std::filesystem::path& base) {
  std::optional<std::filesystem::path> folder = base;
  if (base.empty()) folder = default_base();
  std::vector<std::filesystem::path> sets;
  if (!folder) return sets;
  std::error_code error;
  for (std::filesystem::directory_iterator it(*folder, error), end; !error && it != end; it.increment(error)) {
    if (it->is_directory(error) && !it->is_symlink(error)) sets.push_back(it->path());
  }
  std::ranges::sort(sets);
  return sets;
}

std::string unfinished_pull_text(const std::filesystem::path& folder) {
  return "An earlier pull did not finish: your edits are kept in " + folder.string() +
         ". Copy them back into the data folder, then delete that folder, before pulling again.";
}

KeptEdits::KeptEdits(std::filesystem::path base) : base_(std::move(base)) {}

std::expected<void, std::string> KeptEdits::open_folder() {
  if (!folder_.empty()) return {};
  if (base_.empty()) {
    auto base = default_base();
    if (!base) return std::unexpected(veltrix::platform::unreported_text(veltrix::platform::KnownFolder::local_app_data));
    base_ = std::move(*base);
  }
  if (auto made = make_folders(base_); !made) return made;
  const std::string stamp = utc_stamp();
  for (int n = 1; n < 1000; ++n) {
    std::filesystem::path candidate = base_ / (n == 1 ? stamp : stamp + "-" + std::to_string(n));
    if (::mkdir(candidate.c_str(), 0700) == 0) {
      folder_ = std::move(candidate);
      return {};
    }
    if (errno != EEXIST) return std::unexpected(error_text(errno));
  }
  return std::unexpected(error_text(EEXIST));
}

std::expected<void, std::string> KeptEdits::keep(std::string_view path, std::string_view bytes) {
  const auto failure = [&](const std::string& why) {
    return std::unexpected("keep copy " + (folder_.empty() ? base_ : folder_).string() + "/" + std::string(path) +
                           ": " + why);
  };
  if (auto opened = open_folder(); !opened) return failure(opened.error());
  if (!plain_relative(path)) return failure(error_text(EINVAL));
  const std::filesystem::path file = folder_ / std::string(path);
  if (auto made = make_folders(file.parent_path()); !made) return failure(made.error());
  const std::filesystem::path staging = file.parent_path() / (".keep-" + veltrix::random_uuid_v4());
  const int fd = ::open(staging.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return failure(error_text(errno));
  veltrix::platform::FileDescriptor out(fd);
  auto written = veltrix::platform::write_all(out.get(), bytes);
  if (written) written = veltrix::platform::sync_to_disk(out.get());
  if (!written || ::rename(staging.c_str(), file.c_str()) != 0) {
    const int code = written ? errno : written.error().code;
    ::unlink(staging.c_str());
    return failure(error_text(code));
  }
  if (auto flushed = veltrix::platform::sync_folder(file.parent_path()); !flushed) {
    return failure(error_text(flushed.error().code));
  }
  copied_.insert(std::string(path));
  off_disk_.insert(std::string(path));
  return {};
}

void KeptEdits::back(std::string_view path) { off_disk_.erase(std::string(path)); }

void KeptEdits::all_back() { off_disk_.clear(); }

std::optional<std::filesystem::path> KeptEdits::settle() {
  if (folder_.empty()) return std::nullopt;
  if (off_disk_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
    folder_.clear();
    return std::nullopt;
  }
  for (const std::string& path : copied_) {
    if (!off_disk_.contains(path)) ::unlink((folder_ / path).c_str());
  }
  for (const std::string& path : off_disk_) {
    veltrix::platform::log_warn(kLogModule, "pr_pull_main: kept {} in {}", path, (folder_ / path).string());
  }
  return folder_;
}

}  // namespace veltrix_lib::pr::pull
