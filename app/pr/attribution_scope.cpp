#include "app/pr/attribution_scope.hpp"

#include <charconv>
#include <cstdint>
#include <utility>

#include "app/pr/scope_records.hpp"
#include "app/pr/scoped_file.hpp"
#include "core/uuid.hpp"

namespace veltrix_lib::pr::attribution_scope {
namespace {

constexpr std::string_view kNilUuid = "00000000-0000-0000-0000-000000000000";

std::unexpected<std::string> invalid_id() { return std::unexpected(std::string(kInvalidProviderId)); }

}  // namespace

veltrix::json::Value Scope::to_value() const { return veltrix::record::to_value(*this); }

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
  return std::move(*uuid);
}

std::filesystem::path attribution_scope_path(const Scope& scope, const std::filesystem::path& folder) {
  return scoped_file::scoped_path(scoped_file::ScopedFileKind::PrAttributionFile,
                                  veltrix::record::to_json_text(scope), folder);
}

std::expected<void, std::string> read_attribution_scope(const std::filesystem::path& path,
                                                        const std::optional<saved_state::StoreObject>& store) {
  return scoped_file::check_scoped_file(path, store, scoped_file::ScopedFileKind::PrAttributionFile);
}

}  // namespace veltrix_lib::pr::attribution_scope
