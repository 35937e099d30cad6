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

namespace veltrix_lib::pr::session {

inline constexpr std::string_view kSessionInvalid = "The repository session is invalid";
inline constexpr std::string_view kSessionVersion = "The repository session requires a different Veltrix version";
inline constexpr std::string_view kSessionMissing = "Saved repository session is missing";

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

}  // namespace veltrix_lib::pr::session
