#pragma once
// The origins registry: every named context's `contexts/<slug>/origins.yaml` read at
// once, in which each match key has one owner, the smallest slug among the contexts
// that list it. Built afresh by each caller from the disk and never cached; it never
// fails: a file that cannot be read or parsed becomes a `broken` entry and its context
// owns nothing. Files are read beneath the data root without following links.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltrix_lib::target_scan::registry {

// A match key listed by a context other than its owner, one per losing context.
struct OriginsCollision {
  std::string url;             // the loser's URL as written, trimmed
  std::string normalized;      // the match key
  std::string owning_context;  // the winner
  std::string context;         // the loser
  friend bool operator==(const OriginsCollision&, const OriginsCollision&) = default;
};

struct BrokenOriginsFile {
  std::string context;
  std::string message;  // "read <path>: <error>" or the parse error's display text
  friend bool operator==(const BrokenOriginsFile&, const BrokenOriginsFile&) = default;
};

class OriginsRegistry {
 public:
  std::vector<OriginsCollision> collisions;  // by (context, normalized), byte order
  std::vector<BrokenOriginsFile> broken;     // by context
  std::map<std::string, std::string> owner_by_origin;                    // match key -> slug
  std::map<std::string, std::vector<std::string>> origins_by_context;  // trimmed, blanks dropped

  // The owner of `url`'s match key, or none.
  std::optional<std::string> context_for_origin(std::string_view url) const;
  // The URLs `slug` lists; empty without a file, with a broken one or none listed.
  std::vector<std::string> origins_for_context(std::string_view slug) const;
  // The smallest slug other than `slug` whose list holds a URL with `url`'s match key
  // (searched in every list, not in the owner map), or none.
  std::optional<std::string> other_owner(std::string_view url, std::string_view slug) const;
};

// `contexts/<slug>/origins.yaml`, data-relative.
std::string origins_relative_path(std::string_view slug);

// Reads every named context's file, strict UTF-8 (other bytes make it broken); a
// missing file is skipped. Duplicates and credentials are not looked at here.
OriginsRegistry read_all_context_origins(const std::filesystem::path& data_root);

}  // namespace veltrix_lib::target_scan::registry
