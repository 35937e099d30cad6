/*
 * Turns a verified account, an origin and a clone folder into a `Scope`, derives the state file's
 * name from the scope's JSON text, and switches the pull-request runtime to that file. Binding
 * first does the steps that return errors, building the scope and loading or creating its file,
 * and changes the runtime after them. Ids are brought to one canonical spelling because scopes are
 * compared member by member and name files: two spellings of one id would split one account's
 * state in two.
 */
#include "app/pr/attribution_scope.hpp"

#include <charconv>
#include <cstdint>
#include <utility>

#include "app/git/origin.hpp"
#include "app/pr/clone_scope.hpp"
#include "app/pr/runtime.hpp"
#include "app/pr/scope_records.hpp"
#include "app/pr/scoped_file.hpp"
#include "app/pr/session.hpp"
#include "azure_devops/origin.hpp"
#include "core/uuid.hpp"

namespace veltrix_lib::pr::attribution_scope {
namespace {

constexpr std::string_view kNilUuid = "00000000-0000-0000-0000-000000000000";

std::unexpected<std::string> invalid_id() { return std::unexpected(std::string(kInvalidProviderId)); }

// What differs between the two hosts: the authority text and the function that checks an id.
// `build_attribution_identity` can then treat both alike.
struct Authority {
  std::string authority;
  std::expected<std::string, std::string> (*canonical)(std::string_view);
};

std::expected<Authority, std::string> authority_of(const git::RepoOrigin& origin) {
  // The presence of `azure_url` alone decides the host; an origin without it is treated as GitHub.
  if (!origin.azure_url) return Authority{std::string(kGithubAuthority), &canonical_github_id};
  auto parsed = veltrix::azure_devops::parse_devops_clone_url(*origin.azure_url);
  if (!parsed) return std::unexpected("Provider URL is invalid");
  // Without its final "/", the same text every time: it enters the file name.
  return Authority{veltrix::azure_devops::url_with_segments(*parsed, {}), &canonical_devops_id};
}

}  // namespace

veltrix::json::Value Scope::to_value() const { return veltrix::record::to_value(*this); }

// Accepts an id only if parsing it and printing the number gives the same text. "42" passes; "042"
// and "+42" both parse to 42 but differ from the printed "42"; "18446744073709551616" is one past
// the 64-bit range and fails in from_chars.
std::expected<std::string, std::string> canonical_github_id(std::string_view text) {
  std::string_view digits = text;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return invalid_id();
  for (char c : digits) {
    if (c < '0' || c > '9') return invalid_id();
  }
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size() || value == 0) return invalid_id();
  // Written back, a leading "+" or leading zeros no longer match.
  if (std::to_string(value) != text) return invalid_id();
  return std::string(text);
}

std::expected<std::string, std::string> canonical_devops_id(std::string_view text) {
  // The shared reader lets the nil UUID pass; no account or repository has it.
  std::optional<std::string> uuid = veltrix::read_uuid(text);
  if (!uuid || *uuid == kNilUuid) return invalid_id();
  // Returns the reader's normalised text and not the caller's, so different spellings of one UUID
  // give the same scope.
  return std::move(*uuid);
}

// The name depends on the whole written record. Changing how `Scope` is serialised, even the order
// of its members, gives a new name, and `load_scoped_pr_state` would then start an empty file
// beside the old one.
std::filesystem::path attribution_scope_path(const Scope& scope, const std::filesystem::path& folder) {
  return scoped_file::scoped_path(scoped_file::ScopedFileKind::PrAttributionFile,
                                  veltrix::record::to_json_text(scope), folder);
}

std::expected<void, std::string> read_attribution_scope(const std::filesystem::path& path,
                                                        const std::optional<saved_state::StoreObject>& store) {
  return scoped_file::check_scoped_file(path, store, scoped_file::ScopedFileKind::PrAttributionFile);
}

std::expected<Scope, std::string> build_attribution_identity(const std::filesystem::path& clone_folder,
                                                            const git::RepoOrigin& origin,
                                                            const VerifiedAccount& account) {
  if (!account.user.account_id) return std::unexpected("Provider account ID is missing");
  auto authority = authority_of(origin);
  if (!authority) return std::unexpected(std::move(authority.error()));
  // Both ids go through the reader chosen with the authority, so a UUID is refused for a GitHub
  // origin and a plain number for an Azure DevOps one.
  auto repository = authority->canonical(account.repository_id);
  if (!repository) return std::unexpected(std::move(repository.error()));
  auto account_id = authority->canonical(*account.user.account_id);
  if (!account_id) return std::unexpected(std::move(account_id.error()));
  auto clone = data_folder::selection::inspect_clone(clone_folder);
  if (!clone) return std::unexpected(std::string(clone_scope::kCouldNotVerifyClone));
  return Scope{1, std::move(*clone), std::move(authority->authority), std::move(*repository), std::move(*account_id)};
}

std::expected<pr_state::PrState, std::string> load_scoped_pr_state(const Scope& scope,
                                                                  const std::filesystem::path& folder) {
  const std::filesystem::path path = attribution_scope_path(scope, folder);
  auto store = saved_state::read_saved_state_object_or_message(path);
  // A failed read ends here and is kept apart from an absent file below. Treating the two alike
  // would start an empty state over one that merely could not be read.
  if (!store) return std::unexpected(std::move(store.error()));
  if (*store) return pr_state::checked_pr_state(path, *store);
  return pr_state::create_scoped_pr_state(path, scope, pr_state::PrState{});
}

std::expected<void, std::string> bind_attribution_scope(PrRuntime& runtime, const git::RepoOrigin& origin,
                                                        const std::filesystem::path& clone_folder,
                                                        const VerifiedAccount& account) {
  // Refuses an account verified for a repository the session has since left, before a state file
  // is created for it.
  if (runtime.origin != origin) return std::unexpected(std::string(kRetryAuthentication));
  auto scope = build_attribution_identity(clone_folder, origin, account);
  if (!scope) return std::unexpected(std::move(scope.error()));
  if (!runtime.scope_state_path.has_parent_path()) return std::unexpected("Invalid PR state path");
  const std::filesystem::path folder = runtime.scope_state_path.parent_path();
  auto state = load_scoped_pr_state(*scope, folder);
  if (!state) return std::unexpected(std::move(state.error()));

  // Binding the same scope again keeps the epoch and the session, but the files are still replaced
  // by what was just loaded.
  if (runtime.session_identity != *scope) {
    // Work begun under the old scope carries the old epoch, so a later comparison, such as the one
    // before an attribution is saved, refuses it.
    session::advance_session_epoch(runtime);
    // A sign-in in progress belongs to the account being bound; it goes on.
    std::shared_ptr<SignInAttempt> sign_in = std::move(runtime.active_sign_in);
    session::clear_session(runtime);
    runtime.active_sign_in = std::move(sign_in);
  }
  runtime.origin = origin;
  // `files` and `state_path` must change together under the caller's lock: a save between them
  // would write one scope's entries into another scope's file.
  runtime.files = std::move(state->files);
  runtime.state_path = attribution_scope_path(*scope, folder);
  // Moved last, since the path above is still computed from `scope`.
  runtime.session_identity = std::move(*scope);
  session::bind_verified_account(runtime, account.user);
  session::identity_snapshot(runtime, account.user);
  return {};
}

}  // namespace veltrix_lib::pr::attribution_scope
