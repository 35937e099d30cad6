#include "core/model/extra.hpp"

#include <unordered_set>

#include "core/yaml/convert.hpp"
#include "platform/unicode.hpp"

namespace veltrix::model {

std::expected<Extra, std::string> collect_extra_fields(std::vector<PendingExtra> pending) {
  Extra extra;
  std::unordered_set<std::string> seen;
  for (auto& [key, value] : pending) {
    if (!seen.insert(key).second) return std::unexpected(yaml::duplicate_entry_message(yaml::Value(key)));
    extra.append(yaml::Value(std::move(key)), std::move(value));
  }
  return extra;
}

void serialize_extra_fields(const Extra& extra, yaml::Mapping& into) {
  for (const auto& entry : extra) into.append(entry.key, entry.value);
}

Extra new_extra_with_flag(std::string_view key, bool flag) { return extra_with_flag(Extra{}, key, flag); }

Extra extra_with_flag(Extra extra, std::string_view key, bool flag) {
  if (flag) extra.set(yaml::Value(key), yaml::Value(true));
  return extra;
}

Extra extra_with_string(Extra extra, std::string_view key, const std::optional<std::string>& text) {
  if (text) extra.set(yaml::Value(key), yaml::Value(*text));
  return extra;
}

std::optional<std::string> front_matter_category(const Extra& extra) {
  const yaml::Value* value = extra.find("category");
  const std::string* text = value == nullptr ? nullptr : value->as_string();
  if (text == nullptr) return std::nullopt;
  const std::string_view trimmed = platform::trim_white_space(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

bool extra_flag(const Extra& extra, std::string_view key) {
  const yaml::Value* value = extra.find(key);
  return value != nullptr && value->is_true();
}

}  // namespace veltrix::model
