#include "main/cli_registration.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <vector>

#include "app/saved_state/atomic_write.hpp"
#include "platform/beneath.hpp"
#include "platform/file_descriptor.hpp"
#include "platform/known_folders.hpp"
#include "platform/program_path.hpp"
#include "platform/unicode.hpp"

namespace veltrix_main {
namespace {

namespace platform = veltrix::platform;

// systemd's environment.d syntax: the earlier PATH, a ":" only when it was not empty.
constexpr std::string_view kLinePrefix = "PATH=${PATH:+$PATH:}";

std::vector<std::string_view> split_entries(std::string_view list) {
  std::vector<std::string_view> entries;
  while (true) {
    const std::size_t colon = list.find(':');
    entries.push_back(list.substr(0, colon));
    if (colon == std::string_view::npos) return entries;
    list.remove_prefix(colon + 1);
  }
}

std::string_view compared_form(std::string_view entry) {
  std::string_view form = platform::trim_white_space(entry);
  while (form.ends_with('/')) form.remove_suffix(1);
  return form;
}

bool names_folder(std::string_view entry, std::string_view folder) {
  return compared_form(entry) == compared_form(folder);
}

// A folder the entry cannot carry: ":" splits the list, a line feed or carriage return
// ends systemd's line, its generator expands "$" even written "\$", and bytes that are
// not UTF-8 would name another folder once replaced.
bool carries(std::string_view folder) {
  return platform::is_valid_utf8(folder) && folder.find_first_of(":\n\r$") == std::string_view::npos;
}

// The file's text, or none when it does not exist.
std::expected<std::optional<std::string>, std::string> read_entry_file(const std::filesystem::path& file) {
  platform::FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.is_open()) {
    if (errno == ENOENT) return std::nullopt;
    return std::unexpected(platform::last_system_error("open", file.string()).message());
  }
  struct stat status{};
  if (::fstat(fd.get(), &status) != 0) return std::unexpected(platform::last_system_error("stat", file.string()).message());
  if (!S_ISREG(status.st_mode)) return std::unexpected(file.string() + " is not a Veltrix PATH entry");
  auto text = platform::read_to_end(fd.get(), static_cast<std::size_t>(status.st_size));
  if (!text) return std::unexpected(text.error().message());
  return std::optional<std::string>(std::move(*text));
}

}  // namespace

std::optional<std::string> path_with_entry(std::optional<std::string_view> current, std::string_view folder) {
  const std::string_view text = current.value_or("");
  for (std::string_view entry : split_entries(text)) {
    if (names_folder(entry, folder)) return std::nullopt;
  }
  const std::string_view added = compared_form(folder);
  if (text.empty()) return std::string(added);
  if (text.ends_with(':')) return std::string(text) + std::string(added);
  return std::string(text) + ":" + std::string(added);
}

std::optional<std::string> path_without_entry(std::optional<std::string_view> current, std::string_view folder) {
  if (!current) return std::nullopt;
  std::string kept;
  bool dropped = false;
  bool first = true;
  for (std::string_view entry : split_entries(*current)) {
    if (names_folder(entry, folder)) {
      dropped = true;
      continue;
    }
    if (!first) kept += ':';
    kept += entry;
    first = false;
  }
  if (!dropped) return std::nullopt;
  return kept;
}

std::optional<std::filesystem::path> cli_bin_dir() {
  auto exe = platform::running_executable();
  if (!exe || !exe->has_parent_path()) return std::nullopt;
  return exe->parent_path() / "bin";
}

std::expected<std::filesystem::path, std::string> user_path_file() {
  auto config = platform::known_folder(platform::KnownFolder::roaming_app_data);
  if (!config) return std::unexpected(platform::unreported_text(platform::KnownFolder::roaming_app_data));
  return *config / "environment.d" / "60-veltrix.conf";
}

std::string user_path_text(std::string_view list) {
  std::string text(kLinePrefix);
  for (char c : list) {
    if (c == '\\') text += '\\';
    text += c;
  }
  return text + "\n";
}

std::optional<std::string> parse_user_path_text(std::string_view text) {
  if (!text.starts_with(kLinePrefix) || !text.ends_with('\n')) return std::nullopt;
  const std::string_view escaped = text.substr(kLinePrefix.size(), text.size() - kLinePrefix.size() - 1);
  std::string list;
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    const char c = escaped[i];
    if (c == '\n' || c == '\r' || c == '$') return std::nullopt;
    if (c == '\\') {
      if (i + 1 == escaped.size() || escaped[i + 1] != '\\') return std::nullopt;
      ++i;
    }
    list += c;
  }
  return list;
}

std::expected<PathUpdate, std::string> update_user_path(const std::filesystem::path& file, std::string_view folder,
                                                        bool add) {
  if (!carries(folder)) return std::unexpected("unsupported character in " + platform::decode_lossy(folder));
  auto text = read_entry_file(file);
  if (!text) return std::unexpected(text.error());
  std::optional<std::string> current;
  if (*text) {
    current = parse_user_path_text(**text);
    if (!current) return std::unexpected(file.string() + " is not a Veltrix PATH entry");
  }

  const std::optional<std::string> next = add ? path_with_entry(current, folder) : path_without_entry(current, folder);
  if (!next) return PathUpdate::unchanged;
  std::error_code failed;
  if (next->empty()) {
    std::filesystem::remove(file, failed);
    if (failed) return std::unexpected("remove " + file.string() + ": " + failed.message());
    return PathUpdate::changed;
  }
  std::filesystem::create_directories(file.parent_path(), failed);
  if (failed) return std::unexpected("create " + file.parent_path().string() + ": " + failed.message());
  if (auto written = veltrix_lib::saved_state::write_file_atomic(file, user_path_text(*next)); !written) {
    return std::unexpected(written.error().message());
  }
  return PathUpdate::changed;
}

std::uint32_t run_cli_registration(bool add) {
  const std::optional<std::filesystem::path> folder = cli_bin_dir();
  if (!folder) return 1;
  auto file = user_path_file();
  auto updated = file ? update_user_path(*file, folder->string(), add)
                      : std::expected<PathUpdate, std::string>(std::unexpected(file.error()));
  if (!updated) {
    std::fprintf(stderr, "could not update the user Path: %s\n", updated.error().c_str());
    return 1;
  }
  return 0;
}

}  // namespace veltrix_main
