/*
 * Answers the diff editor's three file requests by turning each into a path and a ref for one
 * authorised read. The two by-path commands share `load_file`, which checks both strings and sorts
 * the bytes into text or binary. The artifact command derives its path from an id, checks that
 * instead, and decodes the bytes as text whatever they hold.
 */
#include "app/commands/pr/upstream.hpp"

#include <algorithm>
#include <utility>

#include "app/commands/pr/upstream_access.hpp"
#include "app/data/artifact_ids.hpp"
#include "app/data/workspace_state.hpp"
#include "app/pr/upstream.hpp"
#include "azure_devops/input_rules.hpp"
#include "platform/unicode.hpp"

namespace veltrix_lib::commands::pr::upstream {
namespace {

using Failure = UpstreamLoadFailure;
using FileLoad = std::expected<ipc::dto::pr::UpstreamFileDto, Failure>;

std::unexpected<Failure> changed() { return std::unexpected(Failure{Failure::RepositoryChanged{}}); }
std::unexpected<Failure> invalid() { return std::unexpected(Failure{Failure::InvalidResponse{}}); }

// The path and the ref come from outside and go into an authenticated request: a path
// that names no repository file, or a ref that is no branch name, is refused before any.
bool plain_request(std::string_view path, std::string_view ref) {
  // The Azure DevOps input rules serve GitHub repositories here too, because the provider is
  // resolved only later, inside the read.
  return veltrix::azure_devops::validate_repository_path(path).has_value() &&
         veltrix::azure_devops::validate_branch_name(ref).has_value();
}

asio::awaitable<FileLoad> load_file(repository_access::AdmissionOutcome admission, lib::App& app, std::string ref,
                                    std::string path) {
  // A refused admission is answered before the strings are looked at, so it wins over an invalid
  // path, and the lease is dereferenced only after this test.
  if (!admission.result) co_return changed();
  if (!plain_request(path, ref)) co_return invalid();
  auto read = co_await upstream_access::authorised_upstream_read(app, *admission.result, std::move(path), std::move(ref));
  if (!read) co_return std::unexpected(std::move(read.error()));
  co_return veltrix_lib::pr::upstream::text_or_binary(std::move(*read));
}

}  // namespace

asio::awaitable<std::expected<std::string, Failure>> load_upstream_artifact(repository_access::AdmissionOutcome admission,
                                                                            lib::App& app,
                                                                            ipc::dto::ArtifactIdDto artifact_id) {
  if (!admission.result) co_return changed();
  const veltrix::model::ArtifactId id = artifact_id_from_dto(artifact_id);
  // The id came from outside: its path is checked before it names a request.
  const std::filesystem::path root = commands::mounted_workspace_root(app).value_or("/");
  // With no workspace mounted the root is "/", so the id's path is still checked rather than let
  // through.
  if (!id.checked_disk_path(root)) co_return invalid();
  // The hosted path is written with forward slashes: a relative path "a\b.json" is requested as
  // "a/b.json".
  std::string path = veltrix::platform::decode_lossy(id.relative_path());
  std::ranges::replace(path, '\\', '/');
  std::string ref = "main";
  auto read = co_await upstream_access::authorised_upstream_read(app, *admission.result, std::move(path), std::move(ref));
  if (!read) co_return std::unexpected(std::move(read.error()));
  co_return veltrix::platform::decode_lossy(*read);
}

asio::awaitable<FileLoad> load_upstream_file_by_path(repository_access::AdmissionOutcome admission, lib::App& app,
                                                     std::string path) {
  std::string ref = "main";
  co_return co_await load_file(std::move(admission), app, std::move(ref), std::move(path));
}

// The branch is the caller's text, unlike the fixed "main" above, and reaches the request only
// after the ref check in `load_file`.
asio::awaitable<FileLoad> load_branch_file_by_path(repository_access::AdmissionOutcome admission, lib::App& app,
                                                   std::string branch, std::string path) {
  co_return co_await load_file(std::move(admission), app, std::move(branch), std::move(path));
}

}  // namespace veltrix_lib::commands::pr::upstream
