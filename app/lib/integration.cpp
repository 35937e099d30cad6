/*
 * Loads, saves and updates the integration flags, which live both in a JSON file and in a locked
 * managed state. manage_flags reads the file and places the state; the two flag getters then look
 * at the state alone. Recording removed memories changes a copy, writes the file and then updates
 * the state, so a failed write leaves the state as it was. Before the state is placed, the same
 * update works on the file directly.
 */
#include "app/lib/integration.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "app/saved_state/atomic_write.hpp"
#include "core/json/writer.hpp"
#include "core/record/list_text.hpp"
#include "platform/file_descriptor.hpp"
#include "platform/log.hpp"

namespace veltrix_lib::integration {
namespace {

constexpr std::string_view kLogTarget = "veltrix_lib::integration";

// The whole content of a regular file; none when it cannot be read.
std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  veltrix::platform::FileDescriptor file(fd);
  struct stat status{};
  // Checked on the open descriptor, so the file examined is the one read even if the path is
  // replaced meanwhile.
  if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  std::string text;
  char buffer[4096];
  while (true) {
    const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got == 0) return text;
    if (got < 0) {
      // A signal interrupted the read before any data arrived; trying again loses nothing. Other
      // errors drop the text gathered so far, so a partial file is not parsed.
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    text.append(buffer, static_cast<std::size_t>(got));
  }
}

std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b) {
  constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
  // Compares with the room left, because a + b could wrap first: for a = 4,294,967,290 and b = 10
  // the room is 5, so the result is 4,294,967,295.
  return b > kMax - a ? kMax : a + b;
}

}  // namespace

std::optional<IntegrationFlags> parse_flags(std::string_view text) {
  auto flags = veltrix::record::decode_text<IntegrationFlags>(text);
  if (!flags) return std::nullopt;
  return *flags;
}

std::string flags_text(const IntegrationFlags& flags) {
  return veltrix::json::write_pretty(veltrix::record::to_value(flags));
}

IntegrationFlags read_flags(const std::filesystem::path& profile_folder) {
  auto text = read_whole_file(profile_folder / kFlagsFileName);
  if (!text) return IntegrationFlags{};
  return parse_flags(*text).value_or(IntegrationFlags{});
}

std::expected<void, std::string> write_flags(const std::filesystem::path& profile_folder,
                                             const IntegrationFlags& flags) {
  const std::filesystem::path path = profile_folder / kFlagsFileName;
  auto written = saved_state::write_file_atomic(path, flags_text(flags));
  if (!written) return std::unexpected("write " + path.string() + ": " + written.error().message());
  return {};
}

std::shared_ptr<ManagedFlags> manage_flags(lib::App& app, const std::filesystem::path& profile_folder) {
  return app.manage(std::make_shared<ManagedFlags>(read_flags(profile_folder)));
}

void record_removed_link_memories(lib::App& app, const std::filesystem::path& profile_folder, std::uint32_t count) {
  if (count == 0) return;
  auto warn = [](std::string_view error) {
    veltrix::platform::log_warn(kLogTarget, "could not record the removed link memories: {}", error);
  };
  if (auto managed = app.state<ManagedFlags>()) {
    // The lock is held until the file is written and the state updated, so two concurrent calls
    // cannot both start from the same count and lose one addition.
    auto flags = managed->lock();
    // A poisoned lock ends the call with a warning; the file is not used as a substitute.
    if (!flags) return warn(kFlagsPoisoned);
    if ((*flags)->ownership_notice_seen) return;
    IntegrationFlags next = **flags;
    next.removed_link_memories = saturating_add(next.removed_link_memories, count);
    if (auto written = write_flags(profile_folder, next); !written) return warn(written.error());
    **flags = next;
    return;
  }
  IntegrationFlags next = read_flags(profile_folder);
  if (next.ownership_notice_seen) return;
  next.removed_link_memories = saturating_add(next.removed_link_memories, count);
  if (auto written = write_flags(profile_folder, next); !written) warn(written.error());
}

namespace {

template <class Read>
bool read_flag(lib::App& app, Read read) {
  auto managed = app.state<ManagedFlags>();
  if (!managed) return false;
  auto flags = managed->lock();
  // The callback runs while the lock is held. Without managed state the answer is false even for
  // corvane_integration, whose default in the struct is true.
  return flags && read(**flags);
}

}  // namespace

bool ownership_notice_seen(lib::App& app) {
  return read_flag(app, [](const IntegrationFlags& f) { return f.ownership_notice_seen; });
}

bool corvane_integration_enabled(lib::App& app) {
  return read_flag(app, [](const IntegrationFlags& f) { return f.corvane_integration; });
}

}  // namespace veltrix_lib::integration
