#pragma once
// The diff editor's hosted side: an artifact's copy on main as text, any data-relative
// path on main or on a pull request's branch as text or a binary placeholder. Reads
// only; the write gate is never taken, and a refused admission of any reason answers
// `repository_changed` before any request.
#include <expected>
#include <string>

#include <asio/awaitable.hpp>

#include "app/ipc/dto/artifacts.hpp"
#include "app/ipc/dto/pr_files.hpp"
#include "app/ipc/dto/upstream.hpp"
#include "app/lib/app.hpp"
#include "app/lib/repository_lease.hpp"

namespace veltrix_lib::commands::pr::upstream {

using ipc::dto::upstream::UpstreamLoadFailure;

// Lossy text, no binary test and no size limit; a file main lacks is "".
asio::awaitable<std::expected<std::string, UpstreamLoadFailure>> load_upstream_artifact(
    repository_access::AdmissionOutcome admission, lib::App& app, ipc::dto::ArtifactIdDto artifact_id);

asio::awaitable<std::expected<ipc::dto::pr::UpstreamFileDto, UpstreamLoadFailure>> load_upstream_file_by_path(
    repository_access::AdmissionOutcome admission, lib::App& app, std::string path);

asio::awaitable<std::expected<ipc::dto::pr::UpstreamFileDto, UpstreamLoadFailure>> load_branch_file_by_path(
    repository_access::AdmissionOutcome admission, lib::App& app, std::string branch, std::string path);

}  // namespace veltrix_lib::commands::pr::upstream
