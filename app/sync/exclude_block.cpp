#include "app/sync/exclude_block.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#include "app/saved_state/atomic_write.hpp"
#include "app/sync/runtime.hpp"
#include "platform/beneath.hpp"
#include "platform/file_descriptor.hpp"
#include "platform/log.hpp"
#include "platform/path_components.hpp"
#include "platform/system_error.hpp"
#include "platform/unicode.hpp"

namespace veltrix_lib::sync::exclude_block {
namespace {

namespace fs = std::filesystem;
using veltrix::platform::FileDescriptor;

bool is_control(unsigned char byte) { return byte < 0x20 || byte == 0x7f; }

// One line of the file: where it starts, and its text without the line feed and one
// trailing carriage return.
struct Line {
  std::size_t start = 0;
  std::size_t next = 0;  // just after its line feed, or the end of the bytes
  std::string_view text;
};

std::vector<Line> split_lines(std::string_view bytes) {
  std::vector<Line> lines;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t feed = bytes.find('\n', at);
    const std::size_t stop = feed == std::string_view::npos ? bytes.size() : feed;
    std::string_view text = bytes.substr(at, stop - at);
    if (text.ends_with('\r')) text.remove_suffix(1);
    const std::size_t next = feed == std::string_view::npos ? bytes.size() : feed + 1;
    lines.push_back(Line{at, next, text});
    at = next;
  }
  return lines;
}

// The first block's range, each of its lines handed to `on_line` as it stands; fails as
// `parse_exclude_block` does.
template <class OnLine>
std::expected<std::optional<ExcludeBlock>, std::string> walk_block(std::string_view bytes, OnLine&& on_line) {
  std::optional<ExcludeBlock> block;
  for (const Line& line : split_lines(bytes)) {
    if (!block) {
      if (line.text == kBeginMarker) block = ExcludeBlock{line.start, 0, {}};
      continue;
    }
    if (line.text == kEndMarker) {
      block->end = line.next;
      return block;
    }
    if (line.text == kBeginMarker) return std::unexpected(std::string(kUnterminatedBlock));
    on_line(line.text);
  }
  if (block) return std::unexpected(std::string(kUnterminatedBlock));
  return std::nullopt;
}

// Adds `lines` to a target's registration: its first set is shared as it is, a later one
// that brings new lines makes a set of their union.
void register_lines(repository_guard::ExcludeLines& registered, const repository_guard::ExcludeLines& lines) {
  if (!registered || registered->empty()) {
    registered = lines;
    return;
  }
  if (registered == lines || std::ranges::includes(*registered, *lines)) return;
  auto merged = std::make_shared<std::set<std::string>>(*registered);
  merged->insert(lines->begin(), lines->end());
  registered = std::move(merged);
}

// Whether the file's block already holds every line of `group`, compared as the bytes
// stand: a save of a copy that is already excluded reads the block and keeps it. False
// also sends a malformed block to the parser, whose text the caller reports.
bool block_holds(std::string_view bytes, const ExcludeGroup& group) {
  std::set<std::string_view> missing;
  for (const auto& [target_id, lines] : group) missing.insert(lines->begin(), lines->end());
  if (missing.empty()) return false;
  auto block = walk_block(bytes, [&](std::string_view line) {
    if (!missing.empty()) missing.erase(line);
  });
  return block && *block && missing.empty();
}

// Whether the file's block holds `wanted` line for line as the renderer writes it
// (ascending, each once, nothing between): the settle of a block that needs no change
// then compares it without building the block's own set. Any other form, a malformed
// block included, goes to the parser.
bool block_is_rendered(std::string_view bytes, const std::set<std::string>& wanted) {
  if (wanted.empty()) return false;
  auto next = wanted.begin();
  bool same = true;
  auto block = walk_block(bytes, [&](std::string_view line) {
    if (!same) return;
    if (next == wanted.end() || *next != line) {
      same = false;
      return;
    }
    ++next;
  });
  return block && *block && same && next == wanted.end();
}

std::string block_text(const std::set<std::string>& lines) {
  if (lines.empty()) return {};
  std::string text(kBeginMarker);
  text += '\n';
  for (const std::string& line : lines) {
    text += line;
    text += '\n';
  }
  text += kEndMarker;
  text += '\n';
  return text;
}

// The open folders of an exclude file: its repository's git folder, and `info` beneath
// it when it exists (never through a link).
struct ExcludeFolders {
  FileDescriptor git_folder;
  FileDescriptor info;  // not open: missing
  std::string info_name;
  std::string file_name;
};

std::string system_text(const veltrix::platform::SystemError& error) { return error.message(); }

std::expected<FileDescriptor, std::string> open_info(int git_folder, const std::string& name) {
  const int fd = ::openat(git_folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) return FileDescriptor(fd);
  if (errno == ENOENT) return FileDescriptor();
  if (errno == ELOOP || errno == ENOTDIR) return std::unexpected(std::string(kNotRegularFile));
  return std::unexpected(system_text(veltrix::platform::last_system_error("open", name)));
}

// The file's folders and current bytes (empty when it or `info` is missing).
std::expected<std::pair<ExcludeFolders, std::string>, std::string> read_exclude_file(const fs::path& exclude_file) {
  const fs::path info = exclude_file.parent_path();
  if (info.empty() || !exclude_file.has_filename()) return std::unexpected(std::string(kNoFolder));
  fs::path git_folder = info.parent_path();
  if (git_folder.empty()) git_folder = ".";
  ExcludeFolders folders;
  folders.info_name = info.filename().native();
  folders.file_name = exclude_file.filename().native();
  auto opened = veltrix::platform::open_folder(git_folder);
  if (!opened) return std::unexpected(system_text(opened.error()));
  folders.git_folder = std::move(*opened);
  auto info_fd = open_info(folders.git_folder.get(), folders.info_name);
  if (!info_fd) return std::unexpected(std::move(info_fd.error()));
  folders.info = std::move(*info_fd);
  if (!folders.info.is_open()) return std::pair{std::move(folders), std::string()};

  const int fd = ::openat(folders.info.get(), folders.file_name.c_str(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT) return std::pair{std::move(folders), std::string()};
    if (errno == ELOOP) return std::unexpected(std::string(kNotRegularFile));
    return std::unexpected(system_text(veltrix::platform::last_system_error("open", exclude_file.native())));
  }
  const FileDescriptor file(fd);
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) {
    return std::unexpected(system_text(veltrix::platform::last_system_error("stat", exclude_file.native())));
  }
  if (!S_ISREG(status.st_mode)) return std::unexpected(std::string(kNotRegularFile));
  auto bytes = veltrix::platform::read_to_end(file.get(), static_cast<std::size_t>(status.st_size));
  if (!bytes) return std::unexpected(system_text(bytes.error()));
  return std::pair{std::move(folders), std::move(*bytes)};
}

// Replaces the file with `bytes` through an exclusive temporary sibling beneath `info`,
// making `info` first when it is missing.
std::expected<void, std::string> replace_exclude_file(ExcludeFolders& folders, std::string_view bytes) {
  if (!folders.info.is_open()) {
    if (::mkdirat(folders.git_folder.get(), folders.info_name.c_str(), 0777) != 0 && errno != EEXIST) {
      return std::unexpected(system_text(veltrix::platform::last_system_error("mkdir", folders.info_name)));
    }
    auto info_fd = open_info(folders.git_folder.get(), folders.info_name);
    if (!info_fd) return std::unexpected(std::move(info_fd.error()));
    if (!info_fd->is_open()) {
      errno = ENOENT;
      return std::unexpected(system_text(veltrix::platform::last_system_error("open", folders.info_name)));
    }
    folders.info = std::move(*info_fd);
  }
  auto written = saved_state::write_file_atomic(folders.info.get(), folders.file_name, bytes);
  if (!written) return std::unexpected(system_text(written.error()));
  return {};
}

// The file's bytes for its parsed `block` holding exactly `wanted`, or none.
std::optional<std::string> render_block(std::string_view bytes, const std::optional<ExcludeBlock>& block,
                                        const std::set<std::string>& wanted) {
  if (block && block->lines == wanted) return std::nullopt;
  if (!block && wanted.empty()) return std::nullopt;
  const std::string text = block_text(wanted);
  std::string rendered;
  if (block) {
    rendered.reserve(bytes.size() + text.size());
    rendered.append(bytes.substr(0, block->start));
    rendered += text;
    rendered.append(bytes.substr(block->end));
    return rendered;
  }
  rendered.reserve(bytes.size() + text.size() + 1);
  rendered.append(bytes);
  if (!rendered.empty() && rendered.back() != '\n') rendered += '\n';
  rendered += text;
  return rendered;
}

// Reads and, unless `kept(bytes)`, renders against `wanted_of(block lines)` and writes,
// under the file's lock.
template <class Kept, class Wanted>
std::expected<void, std::string> rewrite(const fs::path& exclude_file, Kept&& kept, Wanted&& wanted_of) {
  const auto lock = exclude_file_lock(exclude_file);
  const auto held = lock->lock_even_if_poisoned();
  auto read = read_exclude_file(exclude_file);
  if (!read) return std::unexpected(std::move(read.error()));
  auto& [folders, bytes] = *read;
  if (kept(std::string_view(bytes))) return {};
  auto block = parse_exclude_block(bytes);
  if (!block) return std::unexpected(std::move(block.error()));
  const std::set<std::string> wanted = wanted_of(*block ? (*block)->lines : std::set<std::string>{});
  const std::optional<std::string> rendered = render_block(bytes, *block, wanted);
  if (!rendered) return {};
  return replace_exclude_file(folders, *rendered);
}

}  // namespace

std::string entry_path(const repository_guard::RepositoryView& view, const std::filesystem::path& relative) {
  std::string line = view.prefix;
  bool first = true;
  for (const std::string_view part : veltrix::platform::path_components(relative.native())) {
    if (part == "..") continue;
    if (!first) line += '/';
    line += veltrix::platform::decode_lossy(part);
    first = false;
  }
  return line;
}

std::optional<std::string> exclude_line(std::string_view path) {
  for (const char byte : path) {
    if (!is_control(static_cast<unsigned char>(byte))) continue;
    std::string shown = veltrix::platform::decode_lossy(path);
    for (char& c : shown) {
      if (is_control(static_cast<unsigned char>(c))) c = '?';
    }
    veltrix::platform::log_warn(kExcludeBlockModule, "no exclude line for a path with a control character: {}",
                                shown);
    return std::nullopt;
  }
  std::size_t trailing = 0;
  while (trailing < path.size() && path[path.size() - 1 - trailing] == ' ') ++trailing;
  std::string line = "/";
  for (std::size_t at = 0; at < path.size(); ++at) {
    const char byte = path[at];
    if (byte == '*' || byte == '?' || byte == '[' || byte == '\\' || (byte == ' ' && at >= path.size() - trailing)) {
      line += '\\';
    }
    line += byte;
  }
  return line;
}

std::expected<std::optional<ExcludeBlock>, std::string> parse_exclude_block(std::string_view bytes) {
  std::set<std::string> lines;
  auto block = walk_block(bytes, [&](std::string_view line) { lines.insert(veltrix::platform::decode_lossy(line)); });
  if (block && *block) (*block)->lines = std::move(lines);
  return block;
}

std::expected<std::optional<std::string>, std::string> render_exclude_file(std::string_view bytes,
                                                                          const std::set<std::string>& wanted) {
  auto block = parse_exclude_block(bytes);
  if (!block) return std::unexpected(std::move(block.error()));
  return render_block(bytes, *block, wanted);
}

std::expected<void, std::string> write_exclude_block(const std::filesystem::path& exclude_file,
                                                     ManagedSyncRuntime& runtime,
                                                     const ExcludeGroup& group) {
  // Registered once the file read as a block.
  const auto register_group = [&] {
    if (auto held = runtime.lock()) {
      auto& registered = (*held)->clone.exclude_contributions[exclude_file];
      for (const auto& [target_id, lines] : group) register_lines(registered[target_id], lines);
    }
  };
  const auto kept = [&](std::string_view bytes) {
    if (!block_holds(bytes, group)) return false;
    register_group();
    return true;
  };
  return rewrite(exclude_file, kept, [&](std::set<std::string> wanted) {
    register_group();
    for (const auto& [target_id, lines] : group) wanted.insert(lines->begin(), lines->end());
    return wanted;
  });
}

std::expected<void, std::string> settle_exclude_block(const std::filesystem::path& exclude_file,
                                                      ManagedSyncRuntime& runtime,
                                                      std::set<std::string> lines) {
  // The registered lines are added once the file is read, under its lock.
  bool added = false;
  const auto wanted = [&]() -> std::set<std::string>& {
    if (added) return lines;
    added = true;
    if (auto held = runtime.lock()) {
      const auto& contributions = (*held)->clone.exclude_contributions;
      if (const auto found = contributions.find(exclude_file); found != contributions.end()) {
        for (const auto& [target_id, registered] : found->second) lines.insert(registered->begin(), registered->end());
      }
    }
    return lines;
  };
  return rewrite(exclude_file, [&](std::string_view bytes) { return block_is_rendered(bytes, wanted()); },
                 [&](const std::set<std::string>&) { return std::move(wanted()); });
}

std::shared_ptr<veltrix::platform::Guarded<std::monostate>> exclude_file_lock(const std::filesystem::path& exclude_file) {
  using FileLock = veltrix::platform::Guarded<std::monostate>;
  static veltrix::platform::Guarded<std::map<std::string, std::shared_ptr<FileLock>>> registry;
  auto held = registry.lock_even_if_poisoned();
  auto& lock = (*held)[exclude_file.native()];
  if (!lock) lock = std::make_shared<FileLock>();
  return lock;
}

}  // namespace veltrix_lib::sync::exclude_block
