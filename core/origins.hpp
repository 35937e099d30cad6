#pragma once
// A context's `origins.yaml`: the git origins of the project repositories that belong
// to the context. They are match keys, not clone sources: a folder belongs to the
// context when its own `origin` normalises to the key of one of them. The document,
// its reader, validation and canonical text, and the normalisation of a URL into its
// match key; reading, hashing and saving the file are the callers'. Pure.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/extra.hpp"
#include "core/origin_credentials.hpp"
#include "core/parser/frontmatter_error.hpp"

namespace veltrix::origins {

inline constexpr std::string_view kFileName = "origins.yaml";

// The six comment lines every written file begins with (403 bytes).
inline constexpr std::string_view kOriginsHeader =
    "# Git-origin MATCH KEYS for this context — NOT a clone source.\n"
    "# Veltrix compares these URLs (normalized) against each candidate folder's real\n"
    "# `origin` to auto-detect sync targets. Shared with your team via PR.\n"
    "# Managed by Veltrix: comments outside this header are not preserved on save.\n"
    "# If your host's SSH and HTTPS URLs differ beyond user/port (e.g. Azure DevOps\n"
    "# cloud), register both forms.\n";

// A default-constructed document stands for a file that does not exist yet, a blank
// file and a file whose document is null.
struct OriginsFile {
  std::uint32_t schema_version = 1;        // read and written back; no value is refused
  std::vector<std::string> match_origins;  // exactly as written: no trimming on read
  model::Extra extra;                      // the other top-level keys, in file order

  friend bool operator==(const OriginsFile&, const OriginsFile&) = default;
};

// Reads the text by the side-file rules: blank, comments only or null is the empty
// document; the root must be a mapping ("struct OriginsFile"). `schema_version` is an
// integer from 0 to 4294967295 (absent: 1; a negative or larger one is an invalid
// value, any other kind an invalid type); `match_origins`, absent or null for none, a
// sequence of strings. Other keys go to `extra`.
std::expected<OriginsFile, parser::FrontmatterError> parse_origins_file(std::string_view text);

// Whether `url` is an address git may be asked to reach: "https://", "http://" or
// "ssh://" (any letter case) with a host, or the scp form "user@host:path"; never one
// beginning with "-" (an option to git), holding "::" (a transport helper), a blank or
// a control character. Other schemes ("file:", "ext::", "javascript:") are refused.
bool is_origin_address(std::string_view url);

// The messages of `file`, entry by entry: an entry blank after trimming ("match_origins:
// an origin URL is empty"), an entry that is no origin address, an entry carrying credentials, then an entry whose match key
// an earlier entry has. Empty when valid; `schema_version` and `extra` are not checked.
std::vector<std::string> validate_origins_file(const OriginsFile& file);

// The header, then "schema_version", "match_origins" when not empty, then `extra` in its
// order. Does not validate. Fails with the YAML case when the writer refuses a text
// that is not UTF-8.
std::expected<std::string, parser::FrontmatterError> render_origins_file(const OriginsFile& file);

// The match key of a URL: trimmed; a leading "https://", "http://" or "ssh://" (exact,
// lower case) removed; user information up to the authority's last "@" dropped; a
// numeric port after a removed scheme dropped, any other ":" turned into "/"; one
// trailing "/", then ".git", then "/" removed; lower-cased by the full Unicode mapping.
// Never fails; a blank URL gives "".
std::string normalize_origin(std::string_view url);

}  // namespace veltrix::origins
