#include "app/git/identity.hpp"

#include <algorithm>

#include "core/model/identifiers.hpp"
#include "platform/unicode.hpp"

namespace veltrix_lib::git {
namespace {

namespace platform = veltrix::platform;

bool holds_any(std::string_view text, std::string_view bytes) {
  return text.find_first_of(bytes) != std::string_view::npos;
}

// A part git printed: non-empty once trimmed, no bracket or line break anywhere.
bool acceptable_part(std::string_view part) {
  return !platform::trim_white_space(part).empty() && !holds_any(part, "<>\r\n");
}

std::optional<GitIdent> parse_ident(std::string_view line) {
  line = platform::trim_white_space(line);
  std::size_t close = line.rfind('>');
  if (close == std::string_view::npos) return std::nullopt;
  std::size_t open = line.substr(0, close).rfind('<');
  if (open == std::string_view::npos) return std::nullopt;
  std::string_view name = line.substr(0, open);
  std::string_view email = line.substr(open + 1, close - open - 1);
  if (!acceptable_part(name) || !acceptable_part(email)) return std::nullopt;
  return GitIdent{std::string(platform::trim_white_space(name)),
                  std::string(platform::trim_white_space(email))};
}

bool write_local(const GitRunner& git, const std::filesystem::path& root, std::string key,
                 std::string_view value) {
  auto output = run_git(git, root, {"config", "--local", "--replace-all", "--", std::move(key),
                                    std::string(value)});
  // harmless: any failure here is answered as a failed save, never as a saved identity.
  return output && output->status.success();
}

}  // namespace

// What git trims from both ends of a name or address; one made only of these it refuses
// at every commit ("empty ident name not allowed").
static bool is_crud(char c) {
  return static_cast<unsigned char>(c) <= 32 || std::string_view(".,:;<>\"\\'").find(c) != std::string_view::npos;
}

bool acceptable_identity_input(std::string_view part) {
  return acceptable_part(part) && part.size() <= kMaxIdentityPartBytes && platform::is_valid_utf8(part) &&
         !veltrix::model::holds_control_character(part) && !std::ranges::all_of(part, is_crud);
}

std::string displayed(const GitIdent& ident) { return ident.name + " <" + ident.email + ">"; }

std::expected<std::optional<GitIdent>, std::string> read_git_identity(
    const GitRunner& git, const std::filesystem::path& root, std::string_view variable) {
  auto output = run_git(git, root, {"-c", "user.useConfigOnly=true", "var", std::string(variable)});
  if (!output) return std::unexpected(std::string(identity_read_failed_text));
  if (!output->status.success()) return std::nullopt;
  if (!platform::is_valid_utf8(output->stdout_bytes)) {
    return std::unexpected(std::string(identity_read_failed_text));
  }
  return parse_ident(output->stdout_bytes);
}

std::expected<std::optional<GitIdentity>, std::string> require_git_identity(
    const GitRunner& git, const std::filesystem::path& root) {
  auto author = read_git_identity(git, root, "GIT_AUTHOR_IDENT");
  if (!author) return std::unexpected(std::move(author.error()));
  if (!*author) return std::nullopt;
  auto committer = read_git_identity(git, root, "GIT_COMMITTER_IDENT");
  if (!committer) return std::unexpected(std::move(committer.error()));
  if (!*committer) return std::nullopt;
  return GitIdentity{std::move(**author), std::move(**committer)};
}

std::expected<GitIdentity, std::string> save_git_identity(const GitRunner& git,
                                                          const std::filesystem::path& root,
                                                          std::string_view name,
                                                          std::string_view email) {
  if (!acceptable_identity_input(name) || !acceptable_identity_input(email)) {
    return std::unexpected(std::string(identity_invalid_text));
  }
  if (!write_local(git, root, "user.name", platform::trim_white_space(name)) ||
      !write_local(git, root, "user.email", platform::trim_white_space(email))) {
    return std::unexpected(std::string(identity_save_failed_text));
  }
  auto identity = require_git_identity(git, root);
  if (!identity) return std::unexpected(std::move(identity.error()));
  if (!*identity) return std::unexpected(std::string(identity_save_failed_text));
  return std::move(**identity);
}

}  // namespace veltrix_lib::git
