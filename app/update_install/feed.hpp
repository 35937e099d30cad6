#pragma once
// The update feed document and release versions. The feed is one JSON object:
// {"version":"2.2.0","pub_date":…,"notes":…,"platforms":{"linux-x86_64":{"url":
// "https://…","signature":"<Base64 of a minisign signature file>"}}}, `pub_date` and
// `notes` optional. Versions follow semantic-version precedence: a pre-release sorts
// below its release and build metadata is ignored.
#include <compare>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltrix_lib::update_install::feed {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // empty for a release
};

// A semantic version "MAJOR.MINOR.PATCH[-pre][+build]", or none.
std::optional<Version> parse_version(std::string_view text);
// Precedence; build metadata is not part of a Version.
std::strong_ordering compare(const Version& a, const Version& b);

// The feed's platform key of this machine: "linux-" and `uname`'s machine.
std::string platform_key();

// What a feed offers this platform.
struct Release {
  std::string version;
  Version parsed;
  std::string url;
  std::string signature;
};

// Why a feed body is unreadable; never shown.
struct Unreadable {
  std::string reason;
};

// Reads the feed body: the release offered to `platform`, none when the feed has no
// entry for it, or Unreadable for anything but such a document (a version that is not
// semantic and a package address that is not https included).
std::expected<std::optional<Release>, Unreadable> read_feed(std::string_view body, std::string_view platform);

}  // namespace veltrix_lib::update_install::feed
