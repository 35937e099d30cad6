/*
 * Edits the colon-separated folder list in the user's PATH file so that it contains, or no longer
 * contains, the command folder. Two pure functions compute the new list and return none when
 * nothing has to change. update_user_path wraps them with reading, parsing and writing the file,
 * and run_cli_registration supplies the real folder and file and turns the outcome into an exit
 * code.
 */
#include "main/cli_registration.hpp"

#include <cstdio>
#include <system_error>
#include <vector>

#include "app/saved_state/atomic_write.hpp"
#include "platform/program_path.hpp"
#include "platform/unicode.hpp"
#include "platform/user_path.hpp"

namespace veltrix_main {
namespace {

namespace platform = veltrix::platform;

// Returns one more piece than there are colons, empty ones included: "a::b" gives "a", "" and "b",
// and an empty list gives one empty piece. The pieces are views into `list`, whose text must
// outlive them.
std::vector<std::string_view> split_entries(std::string_view list) {
  std::vector<std::string_view> entries;
  while (true) {
    const std::size_t colon = list.find(':');
    entries.push_back(list.substr(0, colon));
    if (colon == std::string_view::npos) return entries;
    list.remove_prefix(colon + 1);
  }
}

// Used for comparing and for the added folder, never to rewrite existing entries: " /opt/x/ "
// becomes "/opt/x".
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

}  // namespace

std::optional<std::string> path_with_entry(std::optional<std::string_view> current, std::string_view folder) {
  const std::string_view text = current.value_or("");
  for (std::string_view entry : split_entries(text)) {
    if (names_folder(entry, folder)) return std::nullopt;
  }
  const std::string_view added = compared_form(folder);
  // An empty list takes the folder alone; a joining colon would put an empty entry in front of it.
  if (text.empty()) return std::string(added);
  if (text.ends_with(':')) return std::string(text) + std::string(added);
  return std::string(text) + ":" + std::string(added);
}

std::optional<std::string> path_without_entry(std::optional<std::string_view> current, std::string_view folder) {
  if (!current) return std::nullopt;
  std::string kept;
  bool dropped = false;
  // Tracks whether an entry was kept, which `kept.empty()` could not tell after an empty first
  // entry. Removing "/x" from ":/x:/a" gives ":/a", with the leading colon preserved.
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
  // Dropping the only entry returns an empty string, not none; update_user_path relies on that
  // difference to remove the file.
  if (!dropped) return std::nullopt;
  return kept;
}

std::optional<std::filesystem::path> cli_bin_dir() {
  auto exe = platform::running_executable();
  if (!exe || !exe->has_parent_path()) return std::nullopt;
  return exe->parent_path() / "bin";
}

std::expected<PathUpdate, std::string> update_user_path(const std::filesystem::path& file, std::string_view folder,
                                                        bool add) {
  // Checked before the file is touched, for removal as well as for adding.
  if (!carries(folder)) return std::unexpected("unsupported character in " + platform::decode_lossy(folder));
  auto text = platform::read_user_path_file(file);
  if (!text) return std::unexpected(text.error());
  std::optional<std::string> current;
  // No file leaves `current` empty: adding then starts a new list, and removing reports unchanged.
  if (*text) {
    current = platform::parse_user_path_text(**text);
    if (!current) return std::unexpected(file.string() + " is not a Veltrix PATH entry");
  }

  const std::optional<std::string> next = add ? path_with_entry(current, folder) : path_without_entry(current, folder);
  if (!next) return PathUpdate::unchanged;
  // The filesystem calls report through this code instead of throwing, so their failures return as
  // text like the others.
  std::error_code failed;
  if (next->empty()) {
    std::filesystem::remove(file, failed);
    if (failed) return std::unexpected("remove " + file.string() + ": " + failed.message());
    return PathUpdate::changed;
  }
  // The folder may not exist yet on a first registration; an existing one is no error.
  std::filesystem::create_directories(file.parent_path(), failed);
  if (failed) return std::unexpected("create " + file.parent_path().string() + ": " + failed.message());
  if (auto written = veltrix_lib::saved_state::write_file_atomic(file, platform::user_path_text(*next)); !written) {
    return std::unexpected(written.error().message());
  }
  return PathUpdate::changed;
}

std::uint32_t run_cli_registration(bool add) {
  const std::optional<std::filesystem::path> folder = cli_bin_dir();
  if (!folder) return 1;
  auto file = platform::user_path_file();
  // A failure to locate the file is put into the same result type, so both kinds of failure share
  // the message below.
  auto updated = file ? update_user_path(*file, folder->string(), add)
                      : std::expected<PathUpdate, std::string>(std::unexpected(file.error()));
  if (!updated) {
    std::fprintf(stderr, "could not update the user Path: %s\n", updated.error().c_str());
    return 1;
  }
  return 0;
}

}  // namespace veltrix_main
