/*
 * Builds an index from git origins to the contexts that claim them, out of one origins file per
 * context, and answers lookups from it. The build first gathers every claim under its normalised
 * URL, then makes the first claimant the owner and records the others as collisions. Lookups
 * normalise their URL in the same way, so they must go through the same function as the keys. A
 * file that cannot be used is recorded as broken and does not stop the rest.
 */
#include "app/target_scan/registry.hpp"

#include <algorithm>
#include <cerrno>
#include <tuple>
#include <utility>

#include "app/data/data_files.hpp"
#include "app/data/contexts.hpp"
#include "core/origins.hpp"
#include "platform/unicode.hpp"

namespace veltrix_lib::target_scan::registry {
namespace {

namespace data_files = commands::data_files;

constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";

// The text of one context's file, none when it is absent, or the broken entry's message.
std::expected<std::optional<std::string>, std::string> read_file(const std::filesystem::path& data_root,
                                                                 std::string_view slug) {
  const std::string relative = origins_relative_path(slug);
  const std::string shown = "read " + (data_root / relative).string() + ": ";
  auto bytes = data_files::read(data_root, relative);
  if (!bytes) {
    // A context without the file is normal and is passed over by the caller; any other error
    // becomes a message for the broken list.
    if (bytes.error().code == ENOENT) return std::nullopt;
    return std::unexpected(shown + data_files::error_text(bytes.error().code));
  }
  if (!veltrix::platform::is_valid_utf8(*bytes)) return std::unexpected(shown + std::string(kNotUtf8));
  return std::optional<std::string>(std::move(*bytes));
}

}  // namespace

std::string origins_relative_path(std::string_view slug) {
  return "contexts/" + std::string(slug) + "/" + std::string(veltrix::origins::kFileName);
}

std::optional<std::string> OriginsRegistry::context_for_origin(std::string_view url) const {
  auto found = owner_by_origin.find(veltrix::origins::normalize_origin(url));
  if (found == owner_by_origin.end()) return std::nullopt;
  return found->second;
}

std::vector<std::string> OriginsRegistry::origins_for_context(std::string_view slug) const {
  auto found = origins_by_context.find(std::string(slug));
  if (found == origins_by_context.end()) return {};
  return found->second;
}

// Searches the listed URLs instead of `owner_by_origin`, which holds only the winner: when "a" and
// "b" both list an origin and "a" asks, the answer is "b".
std::optional<std::string> OriginsRegistry::other_owner(std::string_view url, std::string_view slug) const {
  const std::string key = veltrix::origins::normalize_origin(url);
  // The map is ordered by slug, so the first hit is the smallest.
  for (const auto& [context, urls] : origins_by_context) {
    if (context == slug) continue;
    if (std::ranges::any_of(urls, [&](const std::string& listed) {
          return veltrix::origins::normalize_origin(listed) == key;
        })) {
      return context;
    }
  }
  return std::nullopt;
}

OriginsRegistry read_all_context_origins(const std::filesystem::path& data_root) {
  OriginsRegistry registry;
  if (data_root.empty()) return registry;
  struct Claim {
    std::string slug;
    std::string url;
  };
  // The claims of each match key in context order, so that the first one wins.
  std::map<std::string, std::vector<Claim>> claims;

  for (const std::string& slug : data_folder::named_context_slugs(data_root)) {
    auto text = read_file(data_root, slug);
    if (!text) {
      // A broken context gets no entry in `origins_by_context` and makes no claims, so another
      // context that lists the same origin can own it.
      registry.broken.push_back({slug, std::move(text.error())});
      continue;
    }
    if (!*text) continue;
    auto file = veltrix::origins::parse_origins_file(**text);
    if (!file) {
      registry.broken.push_back({slug, file.error().message()});
      continue;
    }
    std::vector<std::string> urls;
    for (const std::string& entry : file->match_origins) {
      const std::string_view url = veltrix::platform::trim_white_space(entry);
      if (url.empty()) continue;
      urls.emplace_back(url);
      auto& key_claims = claims[veltrix::origins::normalize_origin(url)];
      // One claim per context and key, so a context that lists an origin twice does not collide
      // with itself. Both spellings still stay in its URL list.
      if (std::ranges::none_of(key_claims, [&](const Claim& claim) { return claim.slug == slug; })) {
        key_claims.push_back({slug, std::string(url)});
      }
    }
    // A file that parses but names no URL still gets an entry, with an empty list.
    registry.origins_by_context.emplace(slug, std::move(urls));
  }

  for (auto& [key, key_claims] : claims) {
    // There is always a front, since a key is created only together with its first claim. Claims
    // by "a", "b" and "c" on one key make "a" the owner and give two collisions, one for "b" and
    // one for "c".
    const std::string& owner = key_claims.front().slug;
    registry.owner_by_origin.emplace(key, owner);
    for (std::size_t i = 1; i < key_claims.size(); ++i) {
      registry.collisions.push_back({key_claims[i].url, key, owner, key_claims[i].slug});
    }
  }
  // A context and key pair occurs at most once here, so the order is fully determined without a
  // stable sort.
  std::ranges::sort(registry.collisions, {}, [](const OriginsCollision& c) { return std::tie(c.context, c.normalized); });
  std::ranges::stable_sort(registry.broken, {}, &BrokenOriginsFile::context);
  return registry;
}

}  // namespace veltrix_lib::target_scan::registry
