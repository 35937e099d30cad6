#pragma once
// A real clone and a profile folder for the tests of scoped files, with the texts those
// tests build by hand: the scope's compact text and the file names it gives.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/pr/clone_scope.hpp"
#include "core/content_hash.hpp"
#include "core/json/reader.hpp"
#include "support/git_repo.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::pr::testing {

// {"volume":…,"file_id":[16 numbers],"created":…}, written by hand.
inline std::string identity_text(const veltrix::platform::FilesystemIdentity& id) {
  std::string out = "{\"volume\":" + std::to_string(id.volume) + ",\"file_id\":[";
  for (std::size_t i = 0; i < id.file_id.size(); ++i) {
    if (i > 0) out += ',';
    out += std::to_string(id.file_id[i]);
  }
  return out + "],\"created\":" + std::to_string(id.created) + "}";
}

inline std::string clone_identity_text(const data_folder::selection::CloneIdentity& clone) {
  return "{\"version\":" + std::to_string(clone.version) + ",\"root\":" + identity_text(clone.root) +
         ",\"git\":" + identity_text(clone.git) + "}";
}

inline std::string scope_text(const clone_scope::Scope& scope) {
  return "{\"version\":1,\"clone\":" + clone_identity_text(scope.clone) + "}";
}

// The failure of any expected result with `text`.
inline std::unexpected<std::string> failed(std::string_view text) { return std::unexpected(std::string(text)); }

inline veltrix::json::Value json(std::string_view text) { return veltrix::json::parse(text).value(); }

inline saved_state::StoreObject store(std::string_view text) { return json(text).as_object(); }

struct ScopeFixture {
  veltrix::testing::GitRepos repos;
  veltrix::testing::TempDir profile_dir;
  std::filesystem::path clone = repos.published_clone({{"contexts/a.md", "a\n"}});
  std::filesystem::path profile = profile_dir.path() / "com.veltrix.app";
  std::filesystem::path earlier_session = profile / "repository-session-0123.json";

  clone_scope::Scope scope() const { return clone_scope::inspect_clone_scope(clone).value(); }
  std::filesystem::path ledger() const {
    return clone_scope::clone_scope_path(scope(), profile, clone_scope::CloneScopeKind::RenameLedgerFile);
  }
  std::filesystem::path session() const {
    return clone_scope::clone_scope_path(scope(), profile, clone_scope::CloneScopeKind::RepositorySessionFile);
  }
};

}  // namespace veltrix_lib::pr::testing
