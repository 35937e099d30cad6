#pragma once
// The Azure DevOps Server origin of a data clone: its clone URL checked and split into
// the collection, the project and the repository. Pure functions; any thread.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "azure_devops/error.hpp"

namespace veltrix::azure_devops {

struct DevOpsOrigin {
  std::string clone_url;       // https, host (lower case, ASCII form), port when not 443, path
  std::string collection_url;  // the same origin, the collection segments and a final "/"
  std::string project;         // percent-decoded
  std::string repository;      // percent-decoded
  friend bool operator==(const DevOpsOrigin&, const DevOpsOrigin&) = default;
};

// Accepts only an HTTPS clone URL of a self-hosted server whose path is the collection
// segments, the project, "_git" and the repository: no user information, query or
// fragment; no IP address, loopback name, GitHub host or Azure DevOps cloud host; no
// empty, dot, or encoded-separator segment. Every refusal is the invalid-input error
// "Expected an HTTPS Azure DevOps Server clone URL".
std::expected<DevOpsOrigin, DevOpsError> parse_devops_clone_url(std::string_view url);

// The collection URL followed by `segments`, each one path segment percent-encoded so
// that a "/" or "%" in it never adds a level; "." and ".." are skipped. With none, the
// collection URL without its final "/": the same text every time, since it names files.
std::string url_with_segments(const DevOpsOrigin& origin, std::span<const std::string> segments);

// The repository's REST URL: the collection followed by the project, "_apis", "git",
// "repositories", the repository, then `extra`, each segment encoded as above.
std::string repository_api_url(const DevOpsOrigin& origin, std::span<const std::string> extra);

// The web page of pull request `number`: the clone URL without its final slashes,
// then "/pullrequest/" and the number.
std::string pull_request_web_url(const DevOpsOrigin& origin, std::uint32_t number);

// The URL's origin in ASCII: scheme, "://", host and, when not the default, ":" and the
// port; no path and no trailing slash.
std::string web_origin(const DevOpsOrigin& origin);

// True for the loopback names: "localhost" with any trailing dots, any name ending in
// ".localhost", and "localhost.localdomain".
bool is_loopback_host(std::string_view host);

}  // namespace veltrix::azure_devops
