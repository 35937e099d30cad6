/*
 * Carries the steps of a guarded side-file save that don't depend on the document's type: the
 * checks before a new document is built and the write that ends the save. A refusal by the
 * repository check or the hash gate travels as a value in `Opened`, while a read or write failure
 * travels as error text. `guarded_save` goes on only with the current-file alternative, which is
 * empty when there is no file yet.
 */
#include "app/side_files/files.hpp"

#include "app/side_files/memory_meta.hpp"
#include "app/data/data_files.hpp"
#include "core/content_hash.hpp"

namespace veltrix_lib::side_files {

bool passes_hash_gate(const std::optional<CurrentFile>& current, const std::optional<std::string>& expected_hash) {
  if (!current) return !expected_hash;
  // The presence test must come before the dereference. It also refuses a caller that saw no file
  // when one has appeared since.
  return expected_hash && *expected_hash == current->hash;
}

std::expected<Opened, std::string> open_current(const std::filesystem::path& data_root, std::string_view relative,
                                                const std::optional<std::string>& expected_hash) {
  if (auto missing = commands::memory_meta::data_repo_precondition(data_root)) return Opened{RepoMissing{std::move(*missing)}};
  auto current = read_current(data_root, relative);
  if (!current) return std::unexpected(std::move(current.error()));
  if (!passes_hash_gate(*current, expected_hash)) return Opened{DiskConflict{}};
  return Opened{std::move(*current)};
}

std::string format_side_file_error(const std::filesystem::path& path, int code) {
  return "write " + path.string() + ": " + commands::data_files::error_text(code);
}

std::expected<Saved, std::string> write_side_file(const std::filesystem::path& data_root, std::string_view relative,
                                                  fs::self_writes::RecentSelfWrites& self_writes,
                                                  std::string_view text) {
  const std::filesystem::path path = data_root / relative;
  // Recorded before the bytes change, and settled below only once the new text is in place.
  self_writes.record(path);
  auto written = commands::data_files::write(data_root, relative, text);
  // A failed look at the file after its replacement still leaves the text written.
  if (!written && written.error().step != commands::data_files::WriteFailure::Step::stat) {
    if (commands::data_files::is_escape(written.error().error)) return std::unexpected(commands::data_files::escape_message(relative));
    return std::unexpected(format_side_file_error(path, written.error().error.code));
  }
  self_writes.settle(path);
  // Hashed from the text in memory, not from a second read, so the answer exists even when the
  // look at the replaced file failed.
  return Saved{veltrix::file_hash_for_sync(text)};
}

std::string joined_messages(const std::vector<std::string>& messages) {
  std::string out;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    // The separator goes before each message but the first: "a" and "b" give "a; b", "a" alone
    // stays "a", and no messages give an empty string.
    if (i > 0) out += "; ";
    out += messages[i];
  }
  return out;
}

}  // namespace veltrix_lib::side_files
