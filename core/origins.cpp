/*
 * Reads, checks and writes a document of origin URLs, and reduces a URL to the key by which two
 * spellings of one repository compare equal. Reading is driven by a single constant schema, while
 * writing builds its mapping by hand in a fixed order. Validation trims each entry, tests its
 * address, and only then takes its key from `normalize_origin`, so an entry refused as blank or as
 * no address never counts as the earlier one of a duplicate pair.
 */
#include "core/field_rules.hpp"
#include "core/origins.hpp"

#include <algorithm>
#include <limits>
#include <utility>
#include <variant>

#include "core/json/render.hpp"
#include "core/lower_case.hpp"
#include "core/model/identifiers.hpp"
#include "core/side_file.hpp"
#include "core/yaml/schema.hpp"
#include "core/yaml/type_error.hpp"
#include "platform/unicode.hpp"

namespace veltrix::origins {
namespace {

constexpr std::string_view kExpectedU32 = "u32";

// A YAML integer that fits 32 unsigned bits; tags looked through.
std::expected<std::uint32_t, std::string> read_u32(const yaml::Node& node) {
  if (!node.is_scalar()) return std::unexpected(yaml::type_error(node, kExpectedU32));
  auto value = yaml::resolve_scalar(node);
  if (!value) return std::unexpected(std::move(value.error()));
  constexpr auto kMax = std::numeric_limits<std::uint32_t>::max();
  auto out_of_range = [&](const std::string& number) {
    return std::unexpected("invalid value: integer `" + number + "`, expected " + std::string(kExpectedU32) +
                           yaml::at(node.mark));
  };
  if (const auto* small = std::get_if<std::int64_t>(&value->data())) {
    // Compared in 64 bits before the cast, so nothing wraps: 4294967295 passes, while 4294967296
    // and -1 are refused.
    if (*small < 0 || *small > std::int64_t{kMax}) return out_of_range(std::to_string(*small));
    return static_cast<std::uint32_t>(*small);
  }
  // A number held in the unsigned form is refused whatever its size; a value in range has to
  // arrive as int64.
  if (const auto* large = std::get_if<std::uint64_t>(&value->data())) return out_of_range(std::to_string(*large));
  return std::unexpected(yaml::type_error(node, kExpectedU32));
}

const side_file::Schema<OriginsFile>& schema() {
  // Built on the first call and shared by later ones; the language makes that first initialisation
  // happen once even with several threads.
  static const side_file::Schema<OriginsFile> schema{
      "struct OriginsFile",
      {side_file::Field<OriginsFile>{"schema_version", false,
                                     [](OriginsFile& file, const yaml::Node& node) -> std::expected<void, std::string> {
                                       auto version = read_u32(node);
                                       if (!version) return std::unexpected(std::move(version.error()));
                                       file.schema_version = *version;
                                       return {};
                                     }},
       side_file::string_list_field("match_origins", &OriginsFile::match_origins)},
      &OriginsFile::extra};
  return schema;
}

std::string in_quotes(std::string_view text) { return "\"" + std::string(text) + "\""; }

// The text before the first "/", or all of it.
std::string_view authority_of(std::string_view text) { return text.substr(0, text.find('/')); }

// Removes one occurrence at most: "a.git.git" becomes "a.git".
void remove_suffix(std::string& text, std::string_view suffix) {
  if (text.ends_with(suffix)) text.resize(text.size() - suffix.size());
}

}  // namespace

std::expected<OriginsFile, parser::FrontmatterError> parse_origins_file(std::string_view text) {
  return side_file::read_document(schema(), text);
}

bool is_origin_address(std::string_view url) {
  // The empty test comes first because `front()` needs a character.
  if (url.empty() || url.front() == '-' || model::holds_control_character(url)) return false;
  // Blanks would split it, and "<transport>::<address>" makes git run a helper.
  if (url.find_first_of(" \t") != std::string_view::npos || url.find("::") != std::string_view::npos) return false;
  // A port stays on the result: "u:p@h:22" gives "h:22". The callers look only at whether it is
  // empty and at its first character.
  auto host_of = [](std::string_view authority) {
    const std::size_t at = authority.rfind('@');
    return at == std::string_view::npos ? authority : authority.substr(at + 1);
  };
  if (auto split = split_scheme(url)) {
    const std::string scheme = to_lower_ascii(split->first);
    if (scheme != "https" && scheme != "http" && scheme != "ssh") return false;
    const std::string_view host = host_of(authority_of(split->second));
    return !host.empty() && host.front() != '-' && host.front() != ':';
  }
  // The scp form "user@host:path": a "@", then a ":" before any "/", and a path.
  const std::size_t colon = url.find(':');
  // A colon in last place, as in "git@h:", has no path after it.
  if (colon == std::string_view::npos || colon + 1 == url.size()) return false;
  const std::string_view before = url.substr(0, colon);
  if (before.find('/') != std::string_view::npos || before.find('@') == std::string_view::npos) return false;
  const std::string_view host = host_of(before);
  return !host.empty() && host.front() != '-';
}

std::vector<std::string> validate_origins_file(const OriginsFile& file) {
  std::vector<std::string> messages;
  std::vector<std::string> seen;
  // Messages gather over the whole list instead of stopping at the first. A blank entry or one
  // that is no address gives one message and is skipped; an entry with credentials goes on to the
  // duplicate check, so it can give two.
  for (const std::string& entry : file.match_origins) {
    const std::string_view url = platform::trim_white_space(entry);
    if (url.empty()) {
      messages.emplace_back("match_origins: an origin URL is empty");
      continue;
    }
    if (auto fault = field_rules::origin_address_fault(
            "match_origins: " + json::quote_debug(strip_origin_credentials(url)), url)) {
      messages.push_back(std::move(*fault));
      continue;
    }
    if (origin_has_credentials(url)) {
      messages.push_back("match_origins: " + in_quotes(url) +
                         " carries embedded credentials — remove the credentials before the @");
    }
    std::string key = normalize_origin(url);
    if (std::ranges::find(seen, key) != seen.end()) {
      messages.push_back("match_origins: " + in_quotes(url) + " duplicates another registered origin");
    } else {
      seen.push_back(std::move(key));
    }
  }
  return messages;
}

std::expected<std::string, parser::FrontmatterError> render_origins_file(const OriginsFile& file) {
  yaml::Mapping body;
  // Widening 32 unsigned bits to int64 loses nothing, and `read_u32` accepts that form when the
  // file is read again.
  body.append("schema_version", yaml::Value(std::int64_t{file.schema_version}));
  if (!file.match_origins.empty()) {
    yaml::Sequence urls;
    urls.reserve(file.match_origins.size());
    // Entries go out as they are held, blanks around them included; the trimming in validation
    // touches only its own view.
    for (const std::string& url : file.match_origins) urls.emplace_back(url);
    body.append("match_origins", yaml::Value(std::move(urls)));
  }
  model::serialize_extra_fields(file.extra, body);
  return side_file::write_document(kOriginsHeader, body);
}

std::string normalize_origin(std::string_view url) {
  std::string_view text = platform::trim_white_space(url);
  bool had_scheme = false;
  // At most one scheme is removed. `had_scheme` remembers it, because the meaning of a later ":"
  // depends on it.
  for (std::string_view scheme : {"https://", "http://", "ssh://"}) {
    if (text.starts_with(scheme)) {
      text.remove_prefix(scheme.size());
      had_scheme = true;
      break;
    }
  }
  // User information goes before the search for ":", or the colon in "u:p@h/x" would be taken for
  // the one after the host.
  if (const std::size_t at = authority_of(text).rfind('@'); at != std::string_view::npos) {
    text.remove_prefix(at + 1);
  }

  std::string key;
  // Only a colon before the first "/" counts, so "h/a:b" keeps its own.
  if (const std::size_t colon = authority_of(text).find(':'); colon != std::string_view::npos) {
    const std::string_view host = text.substr(0, colon);
    const std::string_view remainder = text.substr(colon + 1);
    const std::size_t p = std::min(remainder.find('/'), remainder.size());
    const bool port = had_scheme && p > 0 &&
                      std::all_of(remainder.begin(), remainder.begin() + static_cast<std::ptrdiff_t>(p),
                                  [](char c) { return c >= '0' && c <= '9'; });
    key = std::string(host) + (port ? std::string(remainder.substr(p)) : "/" + std::string(remainder));
  } else {
    key = std::string(text);
  }
  // The order matters: in "h/a.git/" the slash must go before ".git" is at the end. The second
  // slash removal serves "h/a/.git", which leaves "h/a/" once ".git" is gone.
  remove_suffix(key, "/");
  remove_suffix(key, ".git");
  remove_suffix(key, "/");
  return to_lower_full(key);
}

}  // namespace veltrix::origins
