#pragma once
// Credentials embedded in a git remote URL: finding the user information, deciding
// whether it is a secret, and the one rule by which every URL that is shown, logged,
// stored or sent to the interface loses it. Pure; any thread.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace veltrix::origins {

// The parts of a URL around its user information. Every part views the trimmed URL
// given to `parse_userinfo`, which must outlive it.
struct OriginUserinfo {
  std::string_view userinfo;  // from the start of the authority to its last "@"
  std::string_view rest;      // everything after that "@"
  // Between the "/" that ends the authority and the next "/" (or the end); empty when
  // the authority ends at ":" or at the end of the URL.
  std::string_view first_path_segment;
  std::optional<std::string_view> scheme;  // before "://", when the URL has one
};

// The scheme and the text after the first "://", when the text before it is a scheme:
// an ASCII letter, then ASCII letters, digits, "+", "-" and ".".
std::optional<std::pair<std::string_view, std::string_view>> split_scheme(std::string_view url);

// The user information of `url` trimmed of White_Space, or none when its authority
// holds no "@". With a scheme the authority runs from after "://" to the next "/";
// without one, from the start to the first ":" or "/".
std::optional<OriginUserinfo> parse_userinfo(std::string_view url);

// Whether the user information is a credential: it holds ":" (a password or token),
// begins with a published token prefix of GitHub ("ghp_", "gho_", "ghu_", "ghs_",
// "ghr_", "github_pat_") or GitLab ("glpat-", "gldt-", "glcbt-"), or, under http(s) in
// any letter case, is 20 or more ASCII letters and digits that differ from the first
// path segment (a user who also owns the repository is no credential).
bool userinfo_carries_credentials(const OriginUserinfo& info);

// Whether `url` carries user information that is a credential.
bool origin_has_credentials(std::string_view url);

// `url` without secrets: a URL with a scheme other than "ssh" loses all its user
// information (a token often stands where the user name goes); an "ssh://" URL keeps
// its user name and loses a password; a URL without a scheme ("git@host:path") is
// given back unchanged, as is a URL without user information.
std::string strip_origin_credentials(std::string_view url);

// `text` (a message that may quote URLs, such as a parse error) with every run of
// characters other than ASCII blanks and quotes that holds "://" passed through
// `strip_origin_credentials`; the rest is kept byte for byte.
std::string strip_credentials_in_text(std::string_view text);

}  // namespace veltrix::origins
