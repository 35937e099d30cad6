#include "app/commands/drift.hpp"

#include <cstring>
#include <utility>

#include "app/ipc/dto/data_folder.hpp"
#include "app/lib/product.hpp"
#include "core/text_lines.hpp"
#include "platform/beneath.hpp"
#include "platform/file_descriptor.hpp"
#include "platform/unicode.hpp"

namespace veltrix_lib::commands {
namespace {

// The version of one line of the package table, or none when the line has no usable one.
std::optional<std::string> version_of(std::string_view line) {
  if (!line.starts_with("version")) return std::nullopt;
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  const std::string_view value = veltrix::platform::trim_white_space(line.substr(equals + 1));
  if (value.size() < 3 || value.front() != '"' || value.back() != '"') return std::nullopt;
  return std::string(value.substr(1, value.size() - 2));
}

}  // namespace

std::expected<std::string, std::string> check_version_drift_source(const std::filesystem::path& root) {
  const std::filesystem::path path = root / kVersionManifest;
  const auto unreadable = [&](std::string_view why) {
    return std::unexpected("could not read " + path.string() + ": " + std::string(why));
  };
  auto folder = veltrix::platform::open_folder(root);
  if (!folder) return unreadable(std::strerror(folder.error().code));
  auto text = veltrix::platform::read_file_beneath(folder->get(), kVersionManifest);
  if (!text) return unreadable(std::strerror(text.error().code));
  if (!veltrix::platform::is_valid_utf8(*text)) return unreadable("stream did not contain valid UTF-8");

  bool in_package = false;
  for (std::string_view line : veltrix::text_lines(*text)) {
    line = veltrix::platform::trim_white_space(line);
    if (line.empty()) continue;
    if (line.starts_with('[')) {
      in_package = line == "[package]";
      continue;
    }
    if (!in_package) continue;
    if (auto version = version_of(line)) return std::move(*version);
  }
  return std::unexpected("no `[package].version` line in " + path.string());
}

ipc::dto::data_folder::VersionDriftDto compare_versions(std::string_view exe_version, std::string repo_version) {
  using Status = ipc::dto::data_folder::VersionDriftStatusDto;
  const int order = std::string_view(exe_version).compare(repo_version);
  const Status drift = order == 0 ? Status::InSync : order < 0 ? Status::ExeBehind : Status::ExeAhead;
  return {std::string(exe_version), std::move(repo_version), drift};
}

namespace drift {

asio::awaitable<std::expected<ipc::dto::data_folder::VersionDriftDto, std::string>> check_version_drift(
    repository_access::RepositoryGuard, std::string repo_root) {
  auto version = check_version_drift_source(repo_root);
  if (!version) co_return std::unexpected(std::move(version.error()));
  co_return compare_versions(lib::product::kVersion, std::move(*version));
}

}  // namespace drift
}  // namespace veltrix_lib::commands
