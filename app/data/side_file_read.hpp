#pragma once
// How the YAML side files beside the artifacts (categories, memory metadata, the
// workflow-type denylist, context origins) are read. A read goes to the disk on every
// call and never fails for content: a broken file reads as no rows with its parse error
// and still its hash, so that a save can replace it. Files are read beneath the data
// root without following links.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veltrix_lib::side_files {

// What a read found: the document's rows (none when absent or broken), whether the
// file exists, why it does not parse, and its content hash (none exactly when it does
// not exist), the token of the next guarded save.
template <class Row>
struct Read {
  std::vector<Row> entries;
  bool exists = false;
  std::optional<std::string> parse_error;
  std::optional<std::string> hash;
};

// A side file as it lies on disk.
struct CurrentFile {
  std::string text;  // the bytes with every ill-formed UTF-8 sequence replaced by U+FFFD
  std::string hash;  // `file_hash_for_sync` of the bytes as read
  friend bool operator==(const CurrentFile&, const CurrentFile&) = default;
};

// The file `relative` beneath `data_root`, read without following links: none for an
// empty root or an absent file. Fails with "read <path>: <error>", or the escape text
// for a link on the way.
std::expected<std::optional<CurrentFile>, std::string> read_current(const std::filesystem::path& data_root,
                                                                    std::string_view relative);

// The read protocol: `parse(text)` gives the document or a failure with `message()`,
// `rows(document)` the rows sent to the interface.
template <class Row, class Parse, class Rows>
std::expected<Read<Row>, std::string> read_side_file(const std::filesystem::path& data_root,
                                                     std::string_view relative, Parse&& parse, Rows&& rows) {
  auto current = read_current(data_root, relative);
  if (!current) return std::unexpected(std::move(current.error()));
  Read<Row> out;
  if (!*current) return out;
  out.exists = true;
  out.hash = (*current)->hash;
  auto document = parse((*current)->text);
  if (!document) {
    out.parse_error = document.error().message();
    return out;
  }
  out.entries = rows(std::move(*document));
  return out;
}

}  // namespace veltrix_lib::side_files
