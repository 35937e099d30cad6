/*
 * Writes, parses and reads the one PATH line of the user's environment.d entry. The writer and the
 * parser share one prefix and one escape rule. Reading checks only that the file is a regular one
 * and returns its raw text; whether that text is a valid entry is for the parser to say.
 */
#include "platform/user_path.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/beneath.hpp"
#include "platform/file_descriptor.hpp"
#include "platform/known_folders.hpp"
#include "platform/system_error.hpp"

namespace veltrix::platform {
namespace {

// systemd's environment.d syntax: the earlier PATH, a ":" only when it was not empty.
constexpr std::string_view kLinePrefix = "PATH=${PATH:+$PATH:}";

}  // namespace

std::expected<std::filesystem::path, std::string> user_path_file() {
  auto config = known_folder(KnownFolder::roaming_app_data);
  if (!config) return std::unexpected(unreported_text(KnownFolder::roaming_app_data));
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
  // The prefix ends in "}", so a text that passes both checks has at least one more character and
  // the subtraction cannot wrap. The prefix plus a newline alone gives an empty list, not none.
  const std::string_view escaped = text.substr(kLinePrefix.size(), text.size() - kLinePrefix.size() - 1);
  std::string list;
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    const char c = escaped[i];
    if (c == '\n' || c == '\r' || c == '$') return std::nullopt;
    if (c == '\\') {
      // `a\\b` gives `a\b`; a single or trailing "\" refuses the whole text.
      if (i + 1 == escaped.size() || escaped[i + 1] != '\\') return std::nullopt;
      ++i;
    }
    list += c;
  }
  return list;
}

std::expected<std::optional<std::string>, std::string> read_user_path_file(const std::filesystem::path& file) {
  // Without O_NONBLOCK, opening a FIFO that has no writer would block here, before the
  // regular-file check could refuse it.
  FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.is_open()) {
    if (errno == ENOENT) return std::nullopt;
    return std::unexpected(last_system_error("open", file.string()).message());
  }
  struct stat status{};
  if (::fstat(fd.get(), &status) != 0) return std::unexpected(last_system_error("stat", file.string()).message());
  if (!S_ISREG(status.st_mode)) return std::unexpected(file.string() + " is not a Veltrix PATH entry");
  auto text = read_to_end(fd.get(), static_cast<std::size_t>(status.st_size));
  if (!text) return std::unexpected(text.error().message());
  return std::optional<std::string>(std::move(*text));
}

}  // namespace veltrix::platform
