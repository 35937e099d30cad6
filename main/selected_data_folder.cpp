/*
 * Answers a calling program with the selected repository's folder and its instruction files, as
 * one line of JSON on standard output. The saved selection is read and checked first, then the
 * folder is opened and its instruction files are tested through that descriptor, and the identity
 * is checked once more before the result is returned. A failure at any of these steps becomes a
 * reason text, which is written in the same way but ends with exit code 1.
 */
#include "main/selected_data_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "app/data_folder/folder.hpp"
#include "app/data/selection.hpp"
#include "app/lib/app.hpp"
#include "core/json/writer.hpp"
#include "platform/beneath.hpp"
#include "platform/file_descriptor.hpp"
#include "platform/unicode.hpp"

namespace veltrix_main {
namespace {

namespace selection = veltrix_lib::data_folder::selection;

// Whether the instruction file `name` qualifies: none when it does not exist or is
// blank, the read failure's reason when it cannot be read as text.
std::expected<bool, std::string> has_content(int folder, std::string_view name) {
  const auto unreadable = [&] {
    return std::unexpected("Could not read the selected repository's " + std::string(name));
  };
  // Links inside the folder are followed (CLAUDE.md -> AGENTS.md), none out of it; a
  // committed link to a FIFO or a device must not hang the calling program.
  auto file = veltrix::platform::open_beneath_following_links(folder, name, O_RDONLY | O_NONBLOCK);
  if (!file) {
    if (file.error().code == ENOENT) return false;
    return unreadable();
  }
  struct stat status {};
  // Tests the opened descriptor, not the name, so the file that was checked is the one that is
  // read. Folders, FIFOs and devices are refused.
  if (::fstat(file->get(), &status) != 0 || !S_ISREG(status.st_mode)) return unreadable();
  auto text = veltrix::platform::read_to_end(file->get(), static_cast<std::size_t>(status.st_size));
  // Unreadable content is an error and not just "no content", so one bad file fails the whole
  // request instead of silently leaving its instructions out.
  if (!text || !veltrix::platform::is_valid_utf8(*text)) return unreadable();
  return !veltrix::platform::is_blank(*text);
}

bool write_all(std::string_view bytes) { return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size(); }

// Writes the answer under the stream's lock; false when a write or the flush failed.
bool write_answer(const std::expected<SelectedDataFolder, std::string>& answer) {
  // The answer is {"path":...,"instructions":[...]} on success and {"reason":...} on failure. It
  // is built in memory first, so the stream's lock is held only for the output.
  std::string out = "{";
  bool complete = true;
  if (answer) {
    out += "\"path\":";
    const auto append_path = [&](const std::filesystem::path& path) {
      if (!veltrix::platform::is_valid_utf8(path.native())) return false;
      veltrix::json::append_string(out, path.native());
      return true;
    };
    complete = append_path(answer->path);
    if (complete) {
      out += ",\"instructions\":[";
      for (std::size_t i = 0; i < answer->instructions.size() && complete; ++i) {
        if (i > 0) out += ',';
        complete = append_path(answer->instructions[i]);
      }
      if (complete) out += ']';
    }
  } else {
    out += "\"reason\":";
    veltrix::json::append_string(out, answer.error());
  }
  if (complete) out += "}\n";
  ::flockfile(stdout);
  // The flush brings out errors that buffering would hide until exit, such as a full disk. It is
  // skipped when the write already fell short.
  const bool written = write_all(out) && std::fflush(stdout) == 0;
  ::funlockfile(stdout);
  // A path that is not UTF-8 makes the result false even when the stream took the bytes.
  return written && complete;
}

}  // namespace

std::expected<SelectedDataFolder, std::string> resolve_selected_data_folder(const std::filesystem::path& profile) {
  auto saved = selection::read_saved_selection(profile / selection::kSelectionFile, true);
  if (!saved) return std::unexpected(std::string(selection::reason_text(saved.error())));
  // The outer result tells whether reading worked, the inner one whether a selection exists; both
  // must hold before the record is used.
  if (!*saved) return std::unexpected(std::string("No VelData repository is selected in Veltrix"));
  const selection::SavedSelection& record = **saved;
  if (record.pending) return std::unexpected(std::string("The selected repository still needs activation in Veltrix"));
  if (!record.identity) return std::unexpected(std::string("Open Veltrix to verify the saved repository selection"));
  // The identity is compared before the folder is opened, so a repository that no longer matches
  // the record is refused early.
  if (auto failed = selection::check_error(record.check_identity())) {
    return std::unexpected(std::string(selection::display_text(*failed)));
  }
  if (!veltrix_lib::data_folder::selection::candidate_present(record.path)) {
    return std::unexpected(std::string("The selected repository needs contexts and a .git directory"));
  }
  const auto unavailable = [] { return std::unexpected(std::string("The selected repository is unavailable")); };
  std::error_code failed;
  // Resolves links, so the answer carries an absolute path without them. It fails when the folder
  // does not exist.
  const std::filesystem::path canonical = std::filesystem::canonical(record.path, failed);
  if (failed) return unavailable();
  auto folder = veltrix::platform::open_folder(canonical);
  if (!folder) return unavailable();

  SelectedDataFolder found{canonical, {}};
  // The order here is the order in the answer. If CLAUDE.md links to AGENTS.md, both names are
  // listed, since each is tested by its content.
  for (std::string_view name : {"AGENTS.md", "CLAUDE.md"}) {
    auto content = has_content(folder->get(), name);
    if (!content) return std::unexpected(std::move(content.error()));
    if (*content) found.instructions.push_back(canonical / name);
  }
  if (found.instructions.empty()) {
    return std::unexpected(std::string("The selected repository has no AGENTS.md or CLAUDE.md with content"));
  }
  // Repeated because the repository may have been swapped while its files were read; without it
  // the answer could describe another one.
  if (auto changed = selection::check_error(record.check_identity())) {
    return std::unexpected(std::string(selection::display_text(*changed)));
  }
  return found;
}

std::uint32_t print_selected_data_folder() {
  auto profile = veltrix_lib::lib::profile_folder();
  const auto answer = profile ? resolve_selected_data_folder(*profile)
                              : std::expected<SelectedDataFolder, std::string>(
                                    std::unexpected(std::string("Could not locate the Veltrix profile")));
  const bool written = write_answer(answer);
  // Exit code 0 needs both a found repository and a completed write, so callers can rely on it
  // without parsing the output.
  return written && answer ? 0 : 1;
}

}  // namespace veltrix_main
