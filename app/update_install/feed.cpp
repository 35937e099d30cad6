#include "app/update_install/feed.hpp"

#include <charconv>
#include <tuple>

#include <sys/utsname.h>

#include "core/json/reader.hpp"

namespace veltrix_lib::update_install::feed {
namespace {

namespace json = veltrix::json;

bool is_digits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

bool is_identifier(std::string_view text) {
  return !text.empty() &&
         text.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-") ==
             std::string_view::npos;
}

// A numeric part: digits without a leading zero, within 64 bits.
std::optional<std::uint64_t> number(std::string_view text) {
  if (!is_digits(text) || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The dot-separated identifiers of `text`, each checked by `valid`.
template <class Valid>
std::optional<std::vector<std::string>> identifiers(std::string_view text, Valid valid) {
  std::vector<std::string> out;
  for (;;) {
    const std::size_t dot = text.find('.');
    const std::string_view part = text.substr(0, dot);
    if (!valid(part)) return std::nullopt;
    out.emplace_back(part);
    if (dot == std::string_view::npos) return out;
    text.remove_prefix(dot + 1);
  }
}

const std::string* string_member(const json::Value& object, std::string_view key) {
  const json::Value* value = object.as_object().find(key);
  return value != nullptr && value->is_string() ? &value->as_string() : nullptr;
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
  if (const std::size_t plus = text.find('+'); plus != std::string_view::npos) {
    if (!identifiers(text.substr(plus + 1), is_identifier)) return std::nullopt;
    text = text.substr(0, plus);
  }
  Version version;
  if (const std::size_t dash = text.find('-'); dash != std::string_view::npos) {
    auto pre = identifiers(text.substr(dash + 1), [](std::string_view part) {
      return is_identifier(part) && (!is_digits(part) || number(part).has_value());
    });
    if (!pre) return std::nullopt;
    version.pre_release = std::move(*pre);
    text = text.substr(0, dash);
  }
  auto core = identifiers(text, [](std::string_view part) { return number(part).has_value(); });
  if (!core || core->size() != 3) return std::nullopt;
  version.major = *number((*core)[0]);
  version.minor = *number((*core)[1]);
  version.patch = *number((*core)[2]);
  return version;
}

std::strong_ordering compare(const Version& a, const Version& b) {
  if (auto c = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); c != 0) return c;
  if (a.pre_release.empty() || b.pre_release.empty()) {
    return a.pre_release.empty() <=> b.pre_release.empty();  // a release sorts above its pre-releases
  }
  for (std::size_t i = 0; i < a.pre_release.size() && i < b.pre_release.size(); ++i) {
    const std::string& x = a.pre_release[i];
    const std::string& y = b.pre_release[i];
    const bool x_numeric = is_digits(x);
    const bool y_numeric = is_digits(y);
    std::strong_ordering c = std::strong_ordering::equal;
    if (x_numeric && y_numeric) {
      c = *number(x) <=> *number(y);
    } else if (x_numeric != y_numeric) {
      c = y_numeric <=> x_numeric;  // numeric identifiers sort below the others
    } else {
      c = x <=> y;
    }
    if (c != 0) return c;
  }
  return a.pre_release.size() <=> b.pre_release.size();
}

std::string platform_key() {
  utsname names{};
  if (uname(&names) != 0) return "linux-unknown";
  return std::string("linux-") + names.machine;
}

std::expected<std::optional<Release>, Unreadable> read_feed(std::string_view body, std::string_view platform) {
  auto document = json::parse(body);
  if (!document || !document->is_object()) return std::unexpected(Unreadable{"not a JSON object"});
  const std::string* version = string_member(*document, "version");
  if (version == nullptr) return std::unexpected(Unreadable{"no version"});
  auto parsed = parse_version(*version);
  if (!parsed) return std::unexpected(Unreadable{"the version is not semantic"});
  for (std::string_view optional_text : {"pub_date", "notes"}) {
    const json::Value* value = document->as_object().find(optional_text);
    if (value != nullptr && !value->is_string() && !value->is_null()) {
      return std::unexpected(Unreadable{std::string(optional_text) + " is not text"});
    }
  }
  const json::Value* platforms = document->as_object().find("platforms");
  if (platforms == nullptr || !platforms->is_object()) return std::unexpected(Unreadable{"no platforms"});
  const json::Value* entry = platforms->as_object().find(platform);
  if (entry == nullptr) return std::optional<Release>();
  if (!entry->is_object()) return std::unexpected(Unreadable{"the platform entry is not an object"});
  const std::string* url = string_member(*entry, "url");
  const std::string* signature = string_member(*entry, "signature");
  if (url == nullptr || signature == nullptr) return std::unexpected(Unreadable{"the platform entry is incomplete"});
  if (!url->starts_with("https://") || url->size() == 8) {
    return std::unexpected(Unreadable{"the package address is not https"});
  }
  return std::optional<Release>(Release{*version, std::move(*parsed), *url, *signature});
}

}  // namespace veltrix_lib::update_install::feed
