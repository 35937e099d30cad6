#pragma once
// The integration flags: three per-machine settings kept in `integration-flags.json` of
// the profile folder. Whether the Corvane integration is on, whether the ownership
// notice was accepted (nothing is distributed to sync targets before that), and how
// many link-only memories a migration removed while it was not. The file is read once at
// set-up; afterwards the managed state is the authority, and every change writes the
// file first and the state only after the write succeeded.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/lib/app.hpp"
#include "core/record/record.hpp"
#include "platform/guarded.hpp"

namespace veltrix_lib::integration {

inline constexpr std::string_view kFlagsFileName = "integration-flags.json";
inline constexpr std::string_view kFlagsPoisoned = "integration flags lock poisoned";

struct IntegrationFlags {
  bool corvane_integration = true;
  bool ownership_notice_seen = false;
  std::uint32_t removed_link_memories = 0;
  friend bool operator==(const IntegrationFlags&, const IntegrationFlags&) = default;
};

using ManagedFlags = veltrix::platform::Guarded<IntegrationFlags>;

// The flags of a file's text: an object whose members may come in any order, each
// missing one taking its default and unknown ones ignored, or an array of up to three
// values in field order. A duplicate member, a value of the wrong type, a count outside
// the unsigned 32-bit range, a byte-order mark or text after the value make the whole
// text invalid (none).
std::optional<IntegrationFlags> parse_flags(std::string_view text);

// The file's text: pretty, two-space indentation, the three members in field order, no
// store-version key and no line break at the end.
std::string flags_text(const IntegrationFlags& flags);

// The flags of `integration-flags.json` in `profile_folder`; all defaults when the file
// is absent, unreadable or invalid (a partly valid file keeps nothing).
IntegrationFlags read_flags(const std::filesystem::path& profile_folder);

// Replaces `integration-flags.json` in `profile_folder` atomically. Fails with "write
// <path>: <error>"; the file is then unchanged.
std::expected<void, std::string> write_flags(const std::filesystem::path& profile_folder,
                                             const IntegrationFlags& flags);

// Reads the file of `profile_folder` and places the flags as managed state.
std::shared_ptr<ManagedFlags> manage_flags(lib::App& app, const std::filesystem::path& profile_folder);

// Adds `count` to the removed link memories while the notice is not accepted (saturating
// at 4,294,967,295), in the file and then in the managed state; from the file alone
// while no state is managed. Failures are logged as warnings, never returned.
void record_removed_link_memories(lib::App& app, const std::filesystem::path& profile_folder, std::uint32_t count);

// The two flags as other subsystems read them: false when the state is not managed or
// its lock is poisoned.
bool ownership_notice_seen(lib::App& app);
bool corvane_integration_enabled(lib::App& app);

}  // namespace veltrix_lib::integration

namespace veltrix_lib::lib {
template <>
inline constexpr std::string_view state_key<integration::ManagedFlags> = "flags";
}

namespace veltrix::record {

template <class Self>
  requires std::same_as<Self, veltrix_lib::integration::IntegrationFlags>
inline const auto record_of<Self> = record(
    "IntegrationFlags", "veltrix_lib::integration", doc(" The per-machine flags of `integration-flags.json`."),
    field("corvane_integration", &Self::corvane_integration,
          " The companion-tool integration is on (a per-machine opt-out).", defaulted),
    field("ownership_notice_seen", &Self::ownership_notice_seen,
          " The ownership notice was accepted.", defaulted),
    field("removed_link_memories", &Self::removed_link_memories,
          " Link-only memories removed by a migration while the notice was not accepted.", defaulted));

}  // namespace veltrix::record
