#pragma once
// The YAML side files beside the artifacts (categories, memory metadata, the
// workflow-type denylist, context origins) share one way of being read and saved; the
// read lies below the engines (app/data/side_file_read.hpp). A save is guarded by the
// hash a read gave: it goes ahead only while the disk still holds what the caller last
// read (no file for no hash), so a hand edit, a pull or a second window is never
// overwritten. Files are written beneath the data root without following links.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "app/data/side_file_read.hpp"
#include "app/fs/self_writes.hpp"

namespace veltrix_lib::side_files {

// The ends of a guarded save that every side file has; any other failure is the
// command's error text.
struct Saved {
  std::string hash;  // of the text written: the expected hash of a follow-up save
};
struct DiskConflict {};  // the disk no longer holds what the caller read; nothing written
struct RepoMissing {
  std::string message;  // the data-repository precondition's text; nothing written
};
using Outcome = std::variant<Saved, DiskConflict, RepoMissing>;

// The hash gate: no file passes only an absent expected hash, a file only its exact
// hash compared byte for byte. "" is present: it never passes.
bool passes_hash_gate(const std::optional<CurrentFile>& current, const std::optional<std::string>& expected_hash);

// The first steps of a guarded save: the data-repository precondition, the current
// file, the hash gate. Passing, it gives the current file (none when absent).
using Opened = std::variant<std::optional<CurrentFile>, DiskConflict, RepoMissing>;
std::expected<Opened, std::string> open_current(const std::filesystem::path& data_root, std::string_view relative,
                                                const std::optional<std::string>& expected_hash);

// "write <path>: <error>" for the system error `code`.
std::string format_side_file_error(const std::filesystem::path& path, int code);

// The last steps: records the file as a self-write, then replaces it atomically
// beneath the data root (never through a link at its name) and answers the hash of
// `text`. Fails with "write <path>: <error>", or the escape text for a link.
std::expected<Saved, std::string> write_side_file(const std::filesystem::path& data_root, std::string_view relative,
                                                  fs::self_writes::RecentSelfWrites& self_writes,
                                                  std::string_view text);

// The messages joined by "; ".
std::string joined_messages(const std::vector<std::string>& messages);

// The whole guarded save, in this order: precondition, current file, previous
// document (`parse` of the current text; none when absent or broken, its failure
// dropped), hash gate, `build(previous)` the new document, `validate` (any message
// fails the save with them joined), `write(document)` (render and `write_side_file`,
// or a caller's own step before the write). Nothing is written on any refusal.
template <class Document, class Parse, class Build, class Validate, class Write>
std::expected<Outcome, std::string> guarded_save(const std::filesystem::path& data_root, std::string_view relative,
                                                 const std::optional<std::string>& expected_hash, Parse&& parse,
                                                 Build&& build, Validate&& validate, Write&& write) {
  auto opened = open_current(data_root, relative, expected_hash);
  if (!opened) return std::unexpected(std::move(opened.error()));
  if (auto* conflict = std::get_if<DiskConflict>(&*opened)) return Outcome{*conflict};
  if (auto* missing = std::get_if<RepoMissing>(&*opened)) return Outcome{std::move(*missing)};
  const auto& current = std::get<std::optional<CurrentFile>>(*opened);
  std::optional<Document> previous;
  if (current) {
    auto parsed = parse(current->text);
    if (parsed) previous = std::move(*parsed);
  }
  Document document = build(previous);
  if (auto messages = validate(document); !messages.empty()) return std::unexpected(joined_messages(messages));
  auto saved = write(document);
  if (!saved) return std::unexpected(std::move(saved.error()));
  return Outcome{std::move(*saved)};
}

// `outcome` as a command's outcome record, whose variants `Saved` {hash},
// `DiskConflict` and `RepoMissing` {message} mirror these.
template <class Record>
Record to_outcome_record(Outcome outcome) {
  return std::visit(
      [](auto&& end) -> Record {
        using End = std::decay_t<decltype(end)>;
        if constexpr (std::is_same_v<End, Saved>) {
          return Record{typename Record::Saved{std::move(end.hash)}};
        } else if constexpr (std::is_same_v<End, DiskConflict>) {
          return Record{typename Record::DiskConflict{}};
        } else {
          return Record{typename Record::RepoMissing{std::move(end.message)}};
        }
      },
      std::move(outcome));
}

}  // namespace veltrix_lib::side_files
