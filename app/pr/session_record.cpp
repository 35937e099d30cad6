/*
 * Turns the stored session state into flags and back. A load passes through the saved-state store,
 * then the clone-scope check, then parse_session_record. A save splits on the file name: a
 * clone-scoped file is edited as a store object through update_saved_state, while a file of
 * another name is replaced whole from a SessionText. session_for_clone sits on top of the loading
 * path and picks which of two files speaks for a clone. The two record descriptions serve the two
 * directions, Session for decoding and SessionText for writing.
 */
#include "app/pr/session_record.hpp"

#include <optional>
#include <utility>

#include "app/git/origin.hpp"
#include "app/pr/clone_scope.hpp"
#include "app/pr/scoped_file.hpp"
#include "app/saved_state/atomic_write.hpp"
#include "app/saved_state/transaction.hpp"
#include "core/record/record.hpp"
#include "platform/log.hpp"

namespace veltrix::record {

template <>
inline const auto record_of<veltrix_lib::pr::session::Session> = record(
    "Session", "veltrix_lib::pr::session", doc(" The durable part of the repository session."),
    field("version", &veltrix_lib::pr::session::Session::version, " The record's format; 1."),
    field("signed_out", &veltrix_lib::pr::session::Session::signed_out, " The user closed the session."),
    field("git_token", &veltrix_lib::pr::session::Session::git_token,
          " A sign-in accepted the token git stores for the repository; false when absent.", defaulted));

// The profile-level file as written: "git_token" only when true.
struct SessionText {
  std::uint32_t version = 1;
  bool signed_out = false;
  // Optional so that omit_if_none can drop the member: nullopt writes no "git_token" at all, where
  // a plain bool would write false.
  std::optional<bool> git_token;
};

template <>
inline const auto record_of<SessionText> = record(
    "SessionText", "veltrix_lib::pr::session", doc(" The profile-level session file as written."),
    field("version", &SessionText::version, " The record's format; 1."),
    field("signed_out", &SessionText::signed_out, " The user closed the session."),
    field("git_token", &SessionText::git_token, " Present, and true, once the git-stored token was accepted.",
          omit_if_none));

}  // namespace veltrix::record

namespace veltrix_lib::pr::session {
namespace {

using saved_state::StoreObject;
constexpr auto kSessionKind = clone_scope::CloneScopeKind::RepositorySessionFile;
constexpr const char* kLogModule = "veltrix_lib::pr::session";

}  // namespace

std::expected<Session, std::string> parse_session_record(const StoreObject& store) {
  auto decoded = veltrix::record::decode<Session>(veltrix::json::Value(store));
  if (!decoded) return std::unexpected(std::string(kSessionInvalid));
  if (decoded->version != 1) return std::unexpected(std::string(kSessionVersion));
  return std::move(*decoded);
}

std::expected<SessionFlags, std::string> load_session_record(const std::filesystem::path& path) {
  auto store = saved_state::read_saved_state_object_or_message(path);
  if (!store) return std::unexpected(std::move(store.error()));
  // Runs before the test for an absent file, so a missing file can still fail here; only past this
  // check does absence mean the default flags.
  if (auto checked = clone_scope::read_clone_scope(path, *store, kSessionKind); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  if (!*store) return SessionFlags{};
  auto session = parse_session_record(**store);
  if (!session) return std::unexpected(std::move(session.error()));
  return SessionFlags{session->signed_out, session->git_token};
}

std::expected<void, std::string> update_repository_session(const std::filesystem::path& path, bool signed_out,
                                                           bool mark_git_token) {
  return saved_state::update_saved_state(
      path, [&](std::optional<StoreObject> current) -> std::expected<StoreObject, std::string> {
        // Absence first: the scope check would call an absent file's scope missing.
        if (!current) return std::unexpected(std::string(kSessionMissing));
        if (auto checked = clone_scope::read_clone_scope(path, current, kSessionKind); !checked) {
          return std::unexpected(std::move(checked.error()));
        }
        // Parsed only to validate: the result is dropped and the edit below goes to the raw
        // object, so members that Session does not know survive the update.
        if (auto session = parse_session_record(*current); !session) {
          return std::unexpected(std::move(session.error()));
        }
        current->insert_or_assign("signed_out", veltrix::json::Value(signed_out));
        // A false mark_git_token leaves the stored value as it is, so signing out or in again does
        // not forget an accepted token.
        if (mark_git_token) current->insert_or_assign("git_token", veltrix::json::Value(true));
        return std::move(*current);
      });
}

std::expected<void, std::string> save_session_record(const std::filesystem::path& path, bool signed_out,
                                                     bool set_git_token) {
  // Replacing a scoped file whole would lose every member SessionText lacks, "clone_scope" among
  // them, so such names take the update path.
  if (scoped_file::has_scoped_prefix(path, scoped_file::ScopedFileKind::RepositorySessionFile)) {
    return update_repository_session(path, signed_out, set_git_token);
  }
  bool git_token = set_git_token;
  if (!git_token) {
    auto stored = load_session_record(path);
    // The old flag is carried over because the file is rewritten from nothing. With
    // "git_token":true stored, a call with signed_out true and set_git_token false still writes
    // version 1, signed_out true and git_token true. A failed load does not stop the save.
    git_token = stored && stored->git_token;
  }
  veltrix::record::SessionText text{1, signed_out, git_token ? std::optional<bool>(true) : std::nullopt};
  if (auto written = saved_state::write_file_atomic(path, veltrix::record::to_json_text(text)); !written) {
    // The detailed cause goes to the log only; the caller gets the fixed text.
    veltrix::platform::log_warn(kLogModule, "the repository session was not saved: {}", written.error().message());
    return std::unexpected(std::string(kCouldNotSaveSession));
  }
  return {};
}

bool session_for_clone(const std::filesystem::path& profile_folder, const std::filesystem::path& clone_folder,
                       const git::RepoOrigin& origin) {
  auto scope = clone_scope::inspect_clone_scope(clone_folder);
  if (!scope) return true;
  const std::filesystem::path scoped = clone_scope::clone_scope_path(*scope, profile_folder, kSessionKind);
  auto store = saved_state::read_saved_state_object_or_message(scoped);
  if (!store) return true;
  // An existing scoped file decides alone, even when its load then fails; the first read only
  // settles whether it exists. When neither file exists and the check passes, the default flags
  // make the answer false.
  auto session = *store ? load_session_record(scoped)
                        : load_session_record(clone_scope::repository_scope_key(profile_folder, origin, clone_folder));
  return !session || session->signed_out;
}

}  // namespace veltrix_lib::pr::session
