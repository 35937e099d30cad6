#pragma once
// The repository session record, the only durable part of the hosting session: whether
// the user closed the session and whether the token git stores was accepted. It lives in
// the profile's "repository-session.json", in a per-repository file, or, once a clone is
// bound, in the clone-scoped "repository-session-clone-v1-…" store file beside
// "clone_scope".
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/saved_state/store.hpp"

namespace veltrix_lib::git {
struct RepoOrigin;  // app/git/origin.hpp
}

namespace veltrix_lib::pr::session {

inline constexpr std::string_view kSessionInvalid = "The repository session is invalid";
inline constexpr std::string_view kSessionVersion = "The repository session requires a different Veltrix version";
inline constexpr std::string_view kSessionMissing = "Saved repository session is missing";
inline constexpr std::string_view kCouldNotSaveSession = "Could not save the repository session";

struct Session {
  std::uint32_t version = 1;
  bool signed_out = false;
  bool git_token = false;  // written only when true
  friend bool operator==(const Session&, const Session&) = default;
};

// What a load answers.
struct SessionFlags {
  bool signed_out = false;
  bool git_token = false;
  friend bool operator==(const SessionFlags&, const SessionFlags&) = default;
};

// Decodes the session members of a store object (others are ignored), then checks the
// version: "The repository session is invalid", then "The repository session requires
// a different Veltrix version".
std::expected<Session, std::string> parse_session_record(const saved_state::StoreObject& store);

// Reads a session file through the store and runs its clone-scope check; no file gives
// {false, false}. Fails with the store's, the check's or `parse_session_record`'s texts.
std::expected<SessionFlags, std::string> load_session_record(const std::filesystem::path& path);

// Sets "signed_out" of the clone-scoped session file at `path`, and "git_token" to true
// when `mark_git_token`, keeping every other member, in one transaction. Never creates
// the file: "Saved repository session is missing"; else the check's, the session's or the
// store's texts.
std::expected<void, std::string> update_repository_session(const std::filesystem::path& path, bool signed_out,
                                                           bool mark_git_token);

// Writes the session file at `path`: a clone-scoped name through
// `update_repository_session` (its texts); any other name replaced atomically with the
// compact {"version":1,"signed_out":…} and "git_token":true when `set_git_token` or when
// the stored record has it (an unreadable one counts as without), else "Could not save
// the repository session".
std::expected<void, std::string> save_session_record(const std::filesystem::path& path, bool signed_out,
                                                     bool set_git_token);

// Whether the clone at `clone_folder`, not mounted yet, must keep its stored credential
// away from git: true unless its session record, the clone-scoped one in
// `profile_folder` or else the per-repository one of `origin`, reads as signed in. An
// unreadable clone identity or record answers true. Takes no lock.
bool session_for_clone(const std::filesystem::path& profile_folder, const std::filesystem::path& clone_folder,
                       const git::RepoOrigin& origin);

}  // namespace veltrix_lib::pr::session
