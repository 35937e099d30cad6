/*
 * Takes the version line out of a clone's manifest and compares it with the program's own version.
 * read_manifest_version does the disk work and the line scan, and its failure carries a flag that
 * separates a missing manifest from other failures. check_version_drift_source drops that flag and
 * keeps the text, while check_version_drift turns it into an Unrecorded answer and hands a found
 * version to compare_versions.
 */
#include "app/commands/drift.hpp"

#include <cerrno>
#include <cstring>
#include <utility>

#include "app/ipc/dto/data_folder.hpp"
#include "app/lib/product.hpp"
#include "core/model/identifiers.hpp"
#include "core/text_lines.hpp"
#include "platform/beneath.hpp"
#include "platform/file_descriptor.hpp"
#include "platform/log.hpp"
#include "platform/unicode.hpp"

namespace veltrix_lib::commands {
namespace {

constexpr std::string_view kLogTarget = "veltrix_lib::commands::drift";

struct ManifestFailure {
  std::string text;
  // The root was opened and holds no manifest: a clone without the program's sources.
  bool absent = false;
};

// The version of one line of the package table, or none when the line has no usable one.
std::optional<std::string> version_of(std::string_view line) {
  if (!line.starts_with("version")) return std::nullopt;
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  const std::string_view value = veltrix::platform::trim_white_space(line.substr(equals + 1));
  // Three bytes is the shortest usable value, two quotes around one character, so `""` counts as
  // no version; the size test also keeps front() and back() off an empty view. Text after the
  // closing quote, such as a comment, makes the line unusable too.
  if (value.size() < 3 || value.front() != '"' || value.back() != '"') return std::nullopt;
  return std::string(value.substr(1, value.size() - 2));
}

std::expected<std::string, ManifestFailure> read_manifest_version(const std::filesystem::path& root) {
  const std::filesystem::path path = root / kVersionManifest;
  const auto unreadable = [&](std::string_view why, bool absent = false) {
    return std::unexpected(ManifestFailure{"could not read " + path.string() + ": " + std::string(why), absent});
  };
  // The root is opened as its own step so that a missing root, which also gives ENOENT, is not
  // reported as an absent manifest; only the read below can set the flag.
  auto folder = veltrix::platform::open_folder(root);
  if (!folder) return unreadable(std::strerror(folder.error().code));
  auto text = veltrix::platform::read_file_beneath(folder->get(), kVersionManifest);
  if (!text) return unreadable(std::strerror(text.error().code), text.error().code == ENOENT);
  if (!veltrix::platform::is_valid_utf8(*text)) return unreadable("stream did not contain valid UTF-8");

  bool in_package = false;
  for (std::string_view line : veltrix::text_lines(*text)) {
    line = veltrix::platform::trim_white_space(line);
    if (line.empty()) continue;
    if (line.starts_with('[')) {
      // Reassigned at each header, so a following `[dependencies]` or `[package.metadata]` closes
      // the table again.
      in_package = line == "[package]";
      continue;
    }
    if (!in_package) continue;
    // A line without a usable version does not end the scan; later lines of the table still get
    // their turn.
    if (auto version = version_of(line)) return std::move(*version);
  }
  return std::unexpected(ManifestFailure{"no `[package].version` line in " + path.string()});
}

}  // namespace

std::expected<std::string, std::string> check_version_drift_source(const std::filesystem::path& root) {
  auto version = read_manifest_version(root);
  if (!version) return std::unexpected(std::move(version.error().text));
  return std::move(*version);
}

ipc::dto::data_folder::VersionDriftDto compare_versions(std::string_view exe_version, std::string repo_version) {
  using Status = ipc::dto::data_folder::VersionDriftStatusDto;
  // A negative order means the program's text sorts first: program "1.2.0" against clone "1.3.0"
  // differs at the third byte and gives ExeBehind.
  const int order = std::string_view(exe_version).compare(repo_version);
  const Status drift = order == 0 ? Status::InSync : order < 0 ? Status::ExeBehind : Status::ExeAhead;
  return {std::string(exe_version), std::move(repo_version), drift};
}

namespace drift {

asio::awaitable<std::expected<ipc::dto::data_folder::VersionDriftDto, std::string>> check_version_drift(
    repository_access::RepositoryGuard, std::string repo_root) {
  using ipc::dto::data_folder::VersionDriftStatusDto;
  if (auto fault = veltrix::model::relative_path_fault("the repository root", repo_root)) {
    co_return std::unexpected(std::move(*fault));
  }
  auto version = read_manifest_version(repo_root);
  // Tested before the general failure below, which would otherwise report a clone without sources
  // as an error.
  if (!version && version.error().absent) {
    veltrix::platform::log_info(kLogTarget, "no version drift to check: {}", version.error().text);
    co_return ipc::dto::data_folder::VersionDriftDto{std::string(lib::product::kVersion), "",
                                                     VersionDriftStatusDto::Unrecorded};
  }
  if (!version) co_return std::unexpected(std::move(version.error().text));
  co_return compare_versions(lib::product::kVersion, std::move(*version));
}

}  // namespace drift
}  // namespace veltrix_lib::commands
