#include "app/pr/clone_scope.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "app/pr/git_cli/origin.hpp"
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

veltrix::json::Value Scope::to_value() const { return veltrix::record::to_value(*this); }

std::expected<Scope, std::string> inspect_clone_scope(const std::filesystem::path& clone_folder) {
  auto identity = data_folder::selection::inspect_clone(clone_folder);
  if (!identity) return std::unexpected(std::string(kCouldNotVerifyClone));
  return Scope{1, std::move(*identity)};
}

std::filesystem::path clone_scope_path(const Scope& scope, const std::filesystem::path& folder,
                                       CloneScopeKind kind) {
  return scoped_file::scoped_path(file_kind(kind), veltrix::record::to_json_text(scope), folder);
}

std::expected<void, std::string> read_clone_scope(const std::filesystem::path& path,
                                                  const std::optional<StoreObject>& store, CloneScopeKind kind) {
  return scoped_file::check_scoped_file(path, store, file_kind(kind));
}

std::expected<void, std::string> create_clone_scoped_file(const std::filesystem::path& path, CloneScopeKind kind,
                                                          const Scope& scope, bool signed_out) {
  return saved_state::update_saved_state(
      path, [&](std::optional<StoreObject> current) -> std::expected<StoreObject, std::string> {
        if (current) {
          if (auto checked = check_existing(path, *current, kind); !checked) {
            return std::unexpected(std::move(checked.error()));
          }
          return std::move(*current);
        }
        StoreObject created;
        created.insert_or_assign(std::string(scoped_file::scope_key(file_kind(kind))), scope.to_value());
        switch (kind) {
          case CloneScopeKind::RenameLedgerFile:
            created.insert_or_assign(std::string(rename_ledger::kLedgerKey), rename_ledger::RenameLedger{}.to_value());
            break;
          case CloneScopeKind::RepositorySessionFile:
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
    if (!store) return std::unexpected(std::move(store.error()));
    if (*store) {
      if (auto checked = check_existing(path, **store, kind); !checked) return checked;
      continue;
    }
    if (kind == CloneScopeKind::RepositorySessionFile) {
      auto earlier = session::load_session_record(earlier_session);
      if (!earlier) return std::unexpected(std::move(earlier.error()));
      carried_signed_out = earlier->signed_out;
    }
    missing.push_back(kind);
  }
  for (CloneScopeKind kind : missing) {
    auto created = create_clone_scoped_file(clone_scope_path(scope, folder, kind), kind, scope, carried_signed_out);
    if (!created) return created;
  }
  return {};
}

std::filesystem::path repository_scope_key(const std::filesystem::path& folder, const git_cli::RepoOrigin& origin,
                                           const std::filesystem::path& clone_folder) {
  const std::string host = origin.azure_url.value_or("github.com");
  const std::string text =
      veltrix::platform::decode_lossy(clone_folder.native()) + "\n" + host + "\n" + origin.owner + "/" + origin.repo;
  return folder / ("repository-session-" + veltrix::file_hash_for_sync(text) + ".json");
}

}  // namespace veltrix_lib::pr::clone_scope
