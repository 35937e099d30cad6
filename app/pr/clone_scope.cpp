/*
 * Translates artifact ids into git's path form, works out which files a pull request writes or
 * deletes to publish a memory, and keeps two saved-state files tied to one data clone. Both
 * file_ops_for_ functions end in memory_file_ops, which weighs the working tree, the texts read
 * from main and the paths the pull request already carries. ensure_clone_scoped_files inspects
 * both clone files in a first pass and creates the missing ones in a second, through a store
 * transaction that checks again. No state is held here between calls.
 */
#include "app/pr/clone_scope.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include "app/data/artifact_ids.hpp"
#include "app/data/data_files.hpp"
#include "app/git/files.hpp"
#include "app/git/origin.hpp"
#include "app/ipc/dto/pr_summaries.hpp"
#include "app/pr/rename_ledger.hpp"
#include "app/pr/scope_records.hpp"
#include "app/pr/scoped_file.hpp"
#include "app/pr/session_record.hpp"
#include "app/saved_state/transaction.hpp"
#include "core/content_hash.hpp"
#include "platform/unicode.hpp"

namespace veltrix_lib::pr::clone_scope {
namespace {

using saved_state::StoreObject;
using scoped_file::ScopedFileKind;

ScopedFileKind file_kind(CloneScopeKind kind) {
  switch (kind) {
    case CloneScopeKind::RenameLedgerFile:
      return ScopedFileKind::RenameLedgerFile;
    case CloneScopeKind::RepositorySessionFile:
      return ScopedFileKind::RepositorySessionFile;
  }
  std::unreachable();
}

// The scope check, then the record the kind keeps beside the scope; the decoded record
// itself is not needed.
std::expected<void, std::string> check_existing(const std::filesystem::path& path, const StoreObject& store,
                                                CloneScopeKind kind) {
  // The scope comes first, so a file of another clone is refused before its record is parsed.
  if (auto checked = read_clone_scope(path, store, kind); !checked) return checked;
  switch (kind) {
    case CloneScopeKind::RenameLedgerFile:
      if (auto ledger = rename_ledger::ledger_from_saved_state(store); !ledger) {
        return std::unexpected(std::move(ledger.error()));
      }
      return {};
    case CloneScopeKind::RepositorySessionFile:
      if (auto session = session::parse_session_record(store); !session) {
        return std::unexpected(std::move(session.error()));
      }
      return {};
  }
  std::unreachable();
}

}  // namespace

std::string repository_path(const veltrix::model::ArtifactId& id) {
  std::string path = veltrix::platform::decode_lossy(id.relative_path());
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

bool is_data_relative_path(std::string_view path) {
  if (path.empty() || path.front() == '/' || path.front() == '\\') return false;
  const auto is_letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  // C:x is refused as well as C:\x, since on Windows both name a drive.
  if (path.size() >= 2 && is_letter(path[0]) && path[1] == ':') return false;
  std::size_t start = 0;
  // The bound is <= so that the empty segment after a trailing separator is still visited; end + 1
  // then passes size() and ends the loop. Only a segment equal to two dots fails: a/../b is
  // refused, while a..b and .../x pass.
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

namespace {

std::string quoted(std::string_view path) { return "`" + std::string(path) + "`"; }

// Whether the working tree holds a file or a link at `path`, looked up beneath the
// root without following links: a link on the way means git sees nothing there.
bool stands_in_working_tree(const std::filesystem::path& data_root, std::string_view path) {
  auto status = commands::data_files::entry_status(data_root, path);
  return status && (S_ISREG(status->st_mode) || S_ISLNK(status->st_mode));
}

// This and recorded_absent are not opposites. Both are false when main could not be read or has no
// entry for the path, so a caller can tell known absence from not knowing.
bool holds_text(const std::optional<memory_legacy::MainTexts>& main_texts, const std::string& path) {
  if (!main_texts) return false;
  auto found = main_texts->find(path);
  return found != main_texts->end() && found->second.has_value();
}

bool recorded_absent(const std::optional<memory_legacy::MainTexts>& main_texts, const std::string& path) {
  if (!main_texts) return false;
  auto found = main_texts->find(path);
  return found != main_texts->end() && !found->second.has_value();
}

bool contains(const std::vector<std::string>* paths, const std::string& path) {
  return paths && std::ranges::find(*paths, path) != paths->end();
}

// Both forms; `attributed` is null for a create.
std::expected<std::optional<std::vector<FileOp>>, std::string> memory_file_ops(
    const std::filesystem::path& data_root, const veltrix::model::ArtifactId& id, ipc::dto::pr::PrFileOp op,
    bool same_as_main, const std::optional<memory_legacy::MainTexts>& main_texts,
    const std::vector<std::string>* attributed) {
  using ipc::dto::pr::PrFileOp;
  auto legacy = memory_legacy::legacy_memory_path(id);
  if (!legacy) return std::nullopt;
  const std::string current = repository_path(id);
  if (op == PrFileOp::Delete) {
    // Only the current path is vetted here. The legacy path needs no refusal of its own, because
    // it is deleted only when nothing stands there.
    if (auto refused = ensure_deletable_path(data_root, current)) return std::unexpected(std::move(*refused));
  }
  // The legacy file goes only if it is gone locally and known on the other side: carried by this
  // pull request, or with text in main. An unread main is no proof that it is there.
  const bool delete_legacy = !stands_in_working_tree(data_root, *legacy) &&
                             (contains(attributed, *legacy) || holds_text(main_texts, *legacy));
  // same_as_main is consulted only after this return, so a returned list has at least one
  // operation, even for text equal to main's.
  if (!delete_legacy) return std::vector<FileOp>{{current, op}};
  if (op == PrFileOp::Delete) {
    // When main is known to lack the current file and the pull request does not carry it, there is
    // nothing of it to delete. Example: main holds only the legacy file, so a delete yields that
    // one operation; had main held both, it would yield two.
    if (recorded_absent(main_texts, current) && !contains(attributed, current)) {
      return std::vector<FileOp>{{*legacy, PrFileOp::Delete}};
    }
    return std::vector<FileOp>{{current, PrFileOp::Delete}, {*legacy, PrFileOp::Delete}};
  }
  if (same_as_main) return std::vector<FileOp>{{*legacy, PrFileOp::Delete}};
  return std::vector<FileOp>{{current, op}, {*legacy, PrFileOp::Delete}};
}

}  // namespace

std::optional<std::string> ensure_deletable_path(const std::filesystem::path& data_root, std::string_view path) {
  // The path's form is judged before the disk is touched, so a path with a .. segment or a leading
  // separator never reaches the lookup beneath data_root.
  if (!is_data_relative_path(path)) return "refusing to delete " + quoted(path) + ": not a data-relative path";
  if (stands_in_working_tree(data_root, path)) {
    return "refusing to delete " + quoted(path) + ": the file still exists in the working tree";
  }
  return std::nullopt;
}

bool matches_upstream_text(const std::optional<memory_legacy::MainTexts>& main_texts,
                           const std::filesystem::path& data_root, const veltrix::model::ArtifactId& id) {
  const std::string path = repository_path(id);
  // Establishes that the key exists and has a text, which the at() and the dereference below rely
  // on.
  if (!holds_text(main_texts, path)) return false;
  auto working = git::read_working_file(data_root, path);
  if (!working) return false;
  // Hashes are compared and not raw bytes, so equality here means what file_hash_for_sync means by
  // it.
  return veltrix::file_hash_for_sync(*main_texts->at(path)) == veltrix::file_hash_for_sync(*working);
}

std::expected<std::optional<std::vector<FileOp>>, std::string> file_ops_for_create(
    const std::filesystem::path& data_root, const veltrix::model::ArtifactId& id, ipc::dto::pr::PrFileOp op,
    bool same_as_main, const std::optional<memory_legacy::MainTexts>& main_texts) {
  return memory_file_ops(data_root, id, op, same_as_main, main_texts, nullptr);
}

std::expected<std::optional<std::vector<FileOp>>, std::string> file_ops_for_update(
    const std::filesystem::path& data_root, const veltrix::model::ArtifactId& id, ipc::dto::pr::PrFileOp op,
    bool same_as_main, const std::optional<memory_legacy::MainTexts>& main_texts,
    const std::vector<std::string>& attributed) {
  return memory_file_ops(data_root, id, op, same_as_main, main_texts, &attributed);
}

std::optional<ipc::dto::pr::PrFileSummaryDto> lookup_by_repository_path(const pr_state::FilePrStates& files,
                                                                        std::uint32_t pr_number,
                                                                        const veltrix::model::ArtifactId& memory,
                                                                        const std::optional<std::string>& legacy_hash) {
  std::string path = repository_path(memory);
  auto own = files.find(path);
  // An entry of another pull request does not suppress the row: with pr_number 7 and an entry
  // pending in 9, the row is still built.
  if (own != files.end() && own->second.pending_pr == pr_number) return std::nullopt;
  // The row pairs the memory's current path with the hash pushed for the legacy file.
  return ipc::dto::pr::PrFileSummaryDto{commands::artifact_id_to_dto(memory), std::move(path),
                                        legacy_hash.value_or(std::string()), false};
}

veltrix::json::Value Scope::to_value() const { return veltrix::record::to_value(*this); }

std::expected<Scope, std::string> inspect_clone_scope(const std::filesystem::path& clone_folder) {
  auto identity = data_folder::selection::inspect_clone(clone_folder);
  if (!identity) return std::unexpected(std::string(kCouldNotVerifyClone));
  return Scope{1, std::move(*identity)};
}

std::filesystem::path clone_scope_path(const Scope& scope, const std::filesystem::path& folder,
                                       CloneScopeKind kind) {
  // The serialized scope gives the file its name, so altering that text, by a new field or
  // version, leads to other names and leaves existing files unfound.
  return scoped_file::scoped_path(file_kind(kind), veltrix::record::to_json_text(scope), folder);
}

std::expected<void, std::string> read_clone_scope(const std::filesystem::path& path,
                                                  const std::optional<StoreObject>& store, CloneScopeKind kind) {
  return scoped_file::check_scoped_file(path, store, file_kind(kind));
}

std::expected<void, std::string> create_clone_scoped_file(const std::filesystem::path& path, CloneScopeKind kind,
                                                          const Scope& scope, bool signed_out) {
  // The lambda decides on the content found inside the transaction, not on what a caller read
  // earlier. This covers a file that appears after ensure_clone_scoped_files noted it as missing.
  return saved_state::update_saved_state(
      path, [&](std::optional<StoreObject> current) -> std::expected<StoreObject, std::string> {
        if (current) {
          if (auto checked = check_existing(path, *current, kind); !checked) {
            return std::unexpected(std::move(checked.error()));
          }
          // An existing file wins: signed_out is ignored here, even if the stored value differs.
          return std::move(*current);
        }
        StoreObject created;
        created.insert_or_assign(std::string(scoped_file::scope_key(file_kind(kind))), scope.to_value());
        switch (kind) {
          case CloneScopeKind::RenameLedgerFile:
            created.insert_or_assign(std::string(rename_ledger::kLedgerKey), rename_ledger::RenameLedger{}.to_value());
            break;
          case CloneScopeKind::RepositorySessionFile:
            // This version belongs to the session record and is separate from the one inside the
            // scope.
            created.insert_or_assign("version", veltrix::json::Value::from_u64(1));
            created.insert_or_assign("signed_out", veltrix::json::Value(signed_out));
            break;
        }
        return created;
      });
}

std::expected<void, std::string> ensure_clone_scoped_files(const Scope& scope, const std::filesystem::path& folder,
                                                           const std::filesystem::path& earlier_session) {
  constexpr std::array kKinds{CloneScopeKind::RenameLedgerFile, CloneScopeKind::RepositorySessionFile};
  std::vector<CloneScopeKind> missing;
  bool carried_signed_out = false;
  for (CloneScopeKind kind : kKinds) {
    const std::filesystem::path path = clone_scope_path(scope, folder, kind);
    auto store = saved_state::read_saved_state_object_or_message(path);
    // A read failure is not treated as a missing file; it ends the call before anything is
    // created.
    if (!store) return std::unexpected(std::move(store.error()));
    if (*store) {
      if (auto checked = check_existing(path, **store, kind); !checked) return checked;
      continue;
    }
    if (kind == CloneScopeKind::RepositorySessionFile) {
      auto earlier = session::load_session_record(earlier_session);
      if (!earlier) return std::unexpected(std::move(earlier.error()));
      // Carried into the new file so that a sign-out recorded in the earlier session is not lost.
      carried_signed_out = earlier->signed_out;
    }
    missing.push_back(kind);
  }
  // Reached only when each file is either absent or has passed its check. With a ledger present
  // and no session, this runs once. carried_signed_out matters only to the session file, since the
  // ledger branch ignores it.
  for (CloneScopeKind kind : missing) {
    auto created = create_clone_scoped_file(clone_scope_path(scope, folder, kind), kind, scope, carried_signed_out);
    if (!created) return created;
  }
  return {};
}

std::filesystem::path repository_scope_key(const std::filesystem::path& folder, const git::RepoOrigin& origin,
                                           const std::filesystem::path& clone_folder) {
  const std::string host = origin.azure_url.value_or("github.com");
  // Newlines part path, host and repository, for example /data/rules, github.com and owner/repo on
  // three lines. The text has to stay byte for byte the same, or sessions saved earlier get a
  // different hash and are not found.
  const std::string text =
      veltrix::platform::decode_lossy(clone_folder.native()) + "\n" + host + "\n" + origin.owner + "/" + origin.repo;
  return folder / ("repository-session-" + veltrix::file_hash_for_sync(text) + ".json");
}

}  // namespace veltrix_lib::pr::clone_scope
