#pragma once
// The version drift between the program and the data clone it works on: the clone
// carries the program's source tree, whose build manifest "app/veltrix.toml" declares
// the version under "[package]". The interface shows a soft banner when they differ.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "app/lib/repository_lease.hpp"

namespace veltrix_lib::ipc::dto::data_folder {
struct VersionDriftDto;
}

namespace veltrix_lib::commands {

// The manifest's path below the data root.
inline constexpr std::string_view kVersionManifest = "app/veltrix.toml";

// The version text of the manifest under `root`: in the table whose header line is
// exactly "[package]", the first line that begins with "version", holds "=" and whose
// value is a double-quoted text of at least one character, taken verbatim. The file is
// read beneath `root` without following links, and only when it is a regular file.
// Fails with "could not read <path>: <system error>" or "no `[package].version` line in
// <path>".
std::expected<std::string, std::string> check_version_drift_source(const std::filesystem::path& root);

// `repo_version` against `exe_version` as plain bytes, a prefix being the smaller: it
// only drives a soft banner, so "2.10.0" sorting before "2.9.0" is accepted.
ipc::dto::data_folder::VersionDriftDto compare_versions(std::string_view exe_version, std::string repo_version);

namespace drift {

// The program's version against the manifest of the clone at `repo_root`; "unrecorded",
// with an empty `repo_version`, when the clone holds no manifest (it carries no program
// sources). Fails with `check_version_drift_source`'s other texts.
asio::awaitable<std::expected<ipc::dto::data_folder::VersionDriftDto, std::string>> check_version_drift(
    repository_access::RepositoryGuard repository, std::string repo_root);

}  // namespace drift
}  // namespace veltrix_lib::commands
