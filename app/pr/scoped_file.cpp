/*
 * Ties a saved-state file to its owner through its name: the name is rebuilt from the scope record
 * stored inside the file and compared with the path the file was read from. A fixed row per kind
 * supplies the prefix, scope key, decoder and error texts, so the check itself has no branch by
 * kind. The caller passes the parsed store in, and the first failed step decides the error text.
 */
#include "app/pr/scoped_file.hpp"

#include <utility>

#include "app/pr/scope_records.hpp"
#include "core/content_hash.hpp"
#include "platform/path_components.hpp"
#include "platform/unicode.hpp"

namespace veltrix_lib::pr::scoped_file {
namespace {

using veltrix::json::Value;

// The scope's compact text, the one form that is hashed; none when it does not decode.
template <class S>
std::optional<std::string> compact_scope_text(const Value& value) {
  // Decoding and writing again normalises the record: a stored scope with its keys in another
  // order, or with an unknown member, still yields the same text and so the same hash.
  auto decoded = veltrix::record::decode<S>(value);
  if (!decoded) return std::nullopt;
  return veltrix::record::to_json_text(*decoded);
}

// The function pointer lets kinds with different scope types share one row type. The views point
// at string literals, so they stay valid for the whole run.
struct KindRow {
  std::string_view prefix;
  std::string_view scope_key;
  std::optional<std::string> (*scope_text)(const Value&);
  std::string_view missing;
  std::string_view version;
  std::string_view invalid;
  std::string_view no_folder;
  std::string_view mismatch;
};

constexpr std::string_view kCloneMissing = "Saved clone identity is missing";
constexpr std::string_view kCloneVersion = "Saved clone identity requires a different Veltrix version";
constexpr std::string_view kCloneInvalid = "Saved clone identity is invalid";
constexpr std::string_view kCloneNoFolder = "Invalid clone record path";
constexpr std::string_view kCloneMismatch = "Saved local state belongs to another clone";

const KindRow& row(ScopedFileKind kind) {
  static const KindRow ledger{"rename-ledger-clone-v1-", "clone_scope", &compact_scope_text<clone_scope::Scope>,
                              kCloneMissing,             kCloneVersion, kCloneInvalid,
                              kCloneNoFolder,            kCloneMismatch};
  static const KindRow session{"repository-session-clone-v1-", "clone_scope",
                               &compact_scope_text<clone_scope::Scope>, kCloneMissing,
                               kCloneVersion, kCloneInvalid, kCloneNoFolder, kCloneMismatch};
  static const KindRow pr_state{"pr-attribution-v1-",
                                "scope",
                                &compact_scope_text<attribution_scope::Scope>,
                                "Saved PR identity is missing",
                                "Saved PR identity requires a different Veltrix version",
                                "Saved PR identity is invalid",
                                "Invalid PR state path",
                                "Saved PR state belongs to another clone, repository or account"};
  switch (kind) {
    case ScopedFileKind::RenameLedgerFile:
      return ledger;
    case ScopedFileKind::RepositorySessionFile:
      return session;
    case ScopedFileKind::PrAttributionFile:
      return pr_state;
  }
  // Each enumerator returns above. A value cast from outside the enum would reach this line, which
  // is undefined behaviour, so a new kind needs its own case.
  std::unreachable();
}

std::unexpected<std::string> fail(std::string_view text) { return std::unexpected(std::string(text)); }

// Read before the scope is decoded, so a scope of another version never meets this
// version's decoder.
bool is_version_one(const Value& scope) {
  if (!scope.is_object()) return false;
  const Value* version = scope.as_object().find("version");
  // The kind is tested before as_u64 reads the number, so a version stored as the text "1" gives
  // false, just like a missing one.
  return version != nullptr && version->kind() == Value::Kind::unsigned_integer && version->as_u64() == 1;
}

}  // namespace

std::string_view prefix(ScopedFileKind kind) { return row(kind).prefix; }

std::string_view scope_key(ScopedFileKind kind) { return row(kind).scope_key; }

bool has_scoped_prefix(const std::filesystem::path& path, ScopedFileKind kind) {
  // Only the last component counts: a file "x.json" in a folder named with the prefix is not
  // scoped.
  const std::string name = path.filename().native();
  return veltrix::platform::is_valid_utf8(name) && name.starts_with(row(kind).prefix);
}

std::filesystem::path scoped_path(ScopedFileKind kind, std::string_view scope_text,
                                  const std::filesystem::path& folder) {
  return folder / (std::string(row(kind).prefix) + veltrix::file_hash_for_sync(scope_text) + ".json");
}

std::expected<void, std::string> check_scoped_file(const std::filesystem::path& path,
                                                   const std::optional<saved_state::StoreObject>& store,
                                                   ScopedFileKind kind) {
  if (!has_scoped_prefix(path, kind)) return {};
  const KindRow& r = row(kind);
  // A missing file and a store without the key both end in the same "missing" error.
  const Value* scope = store ? store->find(r.scope_key) : nullptr;
  if (scope == nullptr) return fail(r.missing);
  if (!is_version_one(*scope)) return fail(r.version);
  const std::optional<std::string> text = r.scope_text(*scope);
  if (!text) return fail(r.invalid);
  if (!path.has_parent_path()) return fail(r.no_folder);
  // The rebuilt path reuses the file's own folder, so only the name can differ. A scoped file
  // moved to another folder still passes; one renamed to another hash does not.
  const std::filesystem::path expected = scoped_path(kind, *text, path.parent_path());
  if (!veltrix::platform::same_path(expected.native(), path.native())) return fail(r.mismatch);
  return {};
}

}  // namespace veltrix_lib::pr::scoped_file
