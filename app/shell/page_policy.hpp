#pragma once
// The page's content-security policy and the script hashes it lists: one definition for
// the build's asset tool, the window and the test bridge, so the page runs under the same
// policy wherever it is served. Depends on nothing of the application.
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace veltrix_lib::shell {

// "'sha256-<standard Base64 of the digest>'", the form a content-security policy lists.
std::string source_hash(std::string_view bytes);

// The bodies of a page's inline scripts: `<script` elements without a `src`.
std::vector<std::string> inline_scripts(std::string_view html);

// Scripts from the origin and the page's inline ones by their hashes; styles inline too;
// images from the origin or data: URLs; connections to the origin and the command scheme;
// no frames.
std::string page_policy(std::span<const std::string_view> page_script_hashes);

}  // namespace veltrix_lib::shell
