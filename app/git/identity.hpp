#pragma once
// The author and committer git would use in the data clone, read with git's guessing
// switched off ("user.useConfigOnly=true"), and the save of a chosen name and address
// into the clone's own configuration. The application keeps no copy. Blocking.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/git/runner.hpp"

namespace veltrix_lib::git {

inline constexpr std::string_view identity_read_failed_text =
    "Could not read the repository's Git identity";
inline constexpr std::string_view identity_invalid_text = "Invalid Git identity";
inline constexpr std::string_view identity_save_failed_text =
    "Could not save the clone's Git identity";

// One identity: both parts trimmed and non-empty, neither holding "<", ">", CR or LF.
struct GitIdent {
  std::string name;
  std::string email;
  friend bool operator==(const GitIdent&, const GitIdent&) = default;
};

struct GitIdentity {
  GitIdent author;
  GitIdent committer;
  friend bool operator==(const GitIdentity&, const GitIdentity&) = default;
};

inline constexpr std::size_t kMaxIdentityPartBytes = 256;

// A name or address the user chose: valid UTF-8 of at most `kMaxIdentityPartBytes`
// bytes, no "<", ">" or control character (NUL, LF and CR among them) anywhere in the
// untrimmed text, and not only characters that git trims away (blanks, ".", ",", ":",
// ";", quotes, "\\"), which it would refuse at every commit.
bool acceptable_identity_input(std::string_view part);

// "Ann <ann@example.com>": the form command results show.
std::string displayed(const GitIdent& ident);

// `git -c user.useConfigOnly=true var <variable>` ("GIT_AUTHOR_IDENT" or
// "GIT_COMMITTER_IDENT") in `root`, under the runner's common limit. None when git
// finds no identity or prints one that breaks the rules above; fails with
// `identity_read_failed_text` when git cannot run, times out or prints non-UTF-8.
std::expected<std::optional<GitIdent>, std::string> read_git_identity(
    const GitRunner& git, const std::filesystem::path& root, std::string_view variable);

// The author, then (only when there is one) the committer. None when either is
// missing; the caller words that for the user. A read failure passes through.
std::expected<std::optional<GitIdentity>, std::string> require_git_identity(
    const GitRunner& git, const std::filesystem::path& root);

// What reads a clone's identity: `require_git_identity`, or a test's stand-in.
using IdentityReader = std::function<std::expected<std::optional<GitIdentity>, std::string>(
    const GitRunner&, const std::filesystem::path&)>;

// Writes the trimmed `name` and `email` as the clone's local `user.name` and
// `user.email`, in that order, and answers the identity git reports afterwards. Either
// value refused by `acceptable_identity_input` fails with `identity_invalid_text` before
// git runs; a failed write (an earlier key stays
// written) or no identity afterwards fails with `identity_save_failed_text`.
std::expected<GitIdentity, std::string> save_git_identity(const GitRunner& git,
                                                          const std::filesystem::path& root,
                                                          std::string_view name,
                                                          std::string_view email);

}  // namespace veltrix_lib::git
