#pragma once
// The raw read of the GitHub REST API: a file's bytes at a reference, for the files the
// contents record leaves out (its `encoding` "none"). Blocking: run it on the blocking
// pool.
#include <expected>
#include <string>
#include <string_view>

#include "app/pr/client/error.hpp"
#include "app/pr/client/github_client.hpp"

namespace veltrix_lib::pr::client::raw {

inline constexpr std::string_view kRawAccept = "application/vnd.github.raw";

// GET of the contents address (`contents_path`, "ref" through `encode_path`) with the
// raw media type: the body as it came, not decoded and not capped.
std::expected<std::string, GhError> get_raw_contents(const GithubClient& client, std::string_view owner,
                                                     std::string_view repo, std::string_view path,
                                                     std::string_view ref);

}  // namespace veltrix_lib::pr::client::raw
