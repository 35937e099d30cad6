#include "app/commands/skill_asset_merge.hpp"

#include <cerrno>
#include <initializer_list>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/pr/git_cli/merge_file.hpp"
#include "app/pr/git_cli/runner.hpp"
#include "core/uuid.hpp"
#include "platform/beneath.hpp"
#include "platform/file_descriptor.hpp"
#include "platform/unicode.hpp"

namespace veltrix_lib::commands::skill_assets {
namespace {

std::string error_text(int code) { return std::system_category().message(code); }

std::expected<std::string, std::string> read_back(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::unexpected(error_text(errno));
  veltrix::platform::FileDescriptor file(fd);
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) return std::unexpected(error_text(errno));
  auto bytes = veltrix::platform::read_to_end(file.get(), static_cast<std::size_t>(status.st_size));
  if (!bytes) return std::unexpected(error_text(bytes.error().code));
  if (!veltrix::platform::is_valid_utf8(*bytes)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  return std::move(*bytes);
}

void remove_all(std::initializer_list<const std::filesystem::path*> paths) {
  for (const auto* path : paths) ::unlink(path->c_str());  // a failed removal changes no answer
}

}  // namespace

std::expected<std::filesystem::path, std::string> write_merge_temp(std::string_view label, std::string_view text) {
  std::error_code failed;
  const std::filesystem::path folder = std::filesystem::temp_directory_path(failed);
  if (failed) return std::unexpected(failed.message());
  const std::filesystem::path path =
      folder / ("veltrix-asset-merge-" + std::string(label) + "-" + veltrix::random_uuid_v4() + ".tmp");
  // The texts are the user's unsaved work: nobody else may read them, or plant a link.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(error_text(errno));
  veltrix::platform::FileDescriptor file(fd);
  if (auto written = veltrix::platform::write_all(file.get(), text); !written) {
    ::unlink(path.c_str());
    return std::unexpected(error_text(written.error().code));
  }
  return path;
}

std::expected<std::string, std::string> merge_three_way(const pr::git_cli::GitRunner& git, std::string_view base,
                                                        std::string_view disk, std::string_view mine) {
  auto base_file = write_merge_temp("base", base);
  if (!base_file) return std::unexpected("merge base temp: " + base_file.error());
  auto disk_file = write_merge_temp("disk", disk);
  if (!disk_file) {
    remove_all({&*base_file});
    return std::unexpected("merge disk temp: " + disk_file.error());
  }
  auto mine_file = write_merge_temp("mine", mine);
  if (!mine_file) {
    remove_all({&*base_file, &*disk_file});
    return std::unexpected("merge mine temp: " + mine_file.error());
  }

  auto merged = pr::git_cli::merge_file(git, disk_file->parent_path(), *disk_file, *base_file, *mine_file);
  auto text = read_back(*disk_file);
  remove_all({&*base_file, &*disk_file, &*mine_file});

  if (!merged) return std::unexpected("git merge-file: " + merged.error().message);
  // Up to 127 the status counts the conflicts; above it, or after a signal, git failed
  // and the file may still hold the disk text alone.
  const auto& status = merged->status;
  if (status.signal != 0) return std::unexpected("git merge-file: ended by signal " + std::to_string(status.signal));
  if (status.code > 127) return std::unexpected("git merge-file: exited with status " + std::to_string(status.code));
  if (!text) return std::unexpected("read merged temp: " + text.error());
  return std::move(*text);
}

asio::awaitable<std::expected<std::expected<std::string, std::string>, lib::JobPanicked>> merge_three_way_blocking(
    lib::App& app, std::string base, std::string disk, std::string mine) {
  auto job = [base = std::move(base), disk = std::move(disk), mine = std::move(mine)] {
    return merge_three_way(pr::git_cli::GitRunner(), base, disk, mine);
  };
  co_return co_await lib::spawn_blocking(app.runtime(), std::move(job));
}

asio::awaitable<std::expected<std::string, std::string>> merge_three_way_command(lib::App& app, std::string base,
                                                                                std::string disk,
                                                                                std::string mine) {
  auto merged = co_await merge_three_way_blocking(app, std::move(base), std::move(disk), std::move(mine));
  if (!merged) co_return std::unexpected("merge task join: " + merged.error().message);
  co_return std::move(*merged);
}

}  // namespace veltrix_lib::commands::skill_assets
