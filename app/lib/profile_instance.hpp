#pragma once
// One desktop application per user profile. Before the application exists, the process
// holds its own pid lock ("instances/<pid>.lock" in the profile folder) and claims the
// profile lock "instance.lock"; a claim also waits out any other running `veltrix` of
// the same user that holds no pid lock in this profile. A refused claim is explained in
// a message box with the offer to open the diagnosis, from the built-in start-up
// catalogue, which also words the start failure. Log target
// `veltrix_lib::profile_instance`.
#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/lock_file.hpp"
#include "platform/process_scan.hpp"
#include "platform/system_error.hpp"

namespace veltrix_lib::profile_instance {

// The profile folder ("com.veltrix.app" in the user's roaming application data) and
// the local profile folder (the same name in the local application data, which holds
// the log folder). Neither is created.
struct ProfileFolders {
  std::filesystem::path profile;
  std::filesystem::path local;
};

// The one resolver of the profile folders. Fails with a text naming the base folder
// the environment does not report (the roaming one first).
std::expected<ProfileFolders, std::string> profile_folder_path();

// Why a claim failed, named as its catalogue key: another instance has the profile, or
// the claim could not be verified.
enum class ProfileLockFailure { busy, unavailable };

std::string_view catalogue_key(ProfileLockFailure failure);

// This process's held pid lock.
struct PidLock {
  std::filesystem::path path;
  veltrix::platform::LockFile file;
};

// Creates "instances" with its missing parents in `profile` and locks this process's
// file there. Fails as unavailable. The descriptor is close-on-exec, so no child
// inherits the lock.
std::expected<PidLock, ProfileLockFailure> open_pid_lock(const std::filesystem::path& profile);

// Whether process `pid` holds its pid lock in `profile`; a missing file is not held.
std::expected<veltrix::platform::LockProbe, veltrix::platform::SystemError> probe_pid_lock(
    const std::filesystem::path& profile, pid_t pid);

// Whether `process` may be another instance for a process `self` of real user `uid`: a
// different pid, the executable name "veltrix" in any ASCII letter case and the same
// real user. A process whose name cannot be read is no candidate.
bool is_instance_candidate(const veltrix::platform::ProcessEntry& process, pid_t self, uid_t uid);

// True when a candidate of this user runs that holds no pid lock in `profile` (one
// that holds it is a diagnosis or a start still waiting, and never blocks). A process
// list or probe that fails is unavailable.
std::expected<bool, ProfileLockFailure> find_other_instance(const std::filesystem::path& profile);

// Creates `profile` and claims "instance.lock" in it: while the lock is held elsewhere,
// or while `find_other_instance` finds another instance (with the lock kept open), it
// retries every 25 ms until 2 seconds after the start on a monotonic clock, then fails
// as busy. Every other failure is unavailable. The lock lives as long as the result.
std::expected<veltrix::platform::LockFile, ProfileLockFailure> acquire_profile_lock(
    const std::filesystem::path& profile);

enum class Language { es, en };

// The language of the start-up texts: the first of LANGUAGE (its first item), LC_ALL,
// LC_MESSAGES and LANG that is set and not empty; "es" alone or followed by "_", "."
// or "@" is Spanish, anything else English. `lookup` reads one variable.
Language startup_language(const std::function<std::optional<std::string>(const char*)>& lookup);
// The same over this process's environment.
Language startup_language();

// The catalogue text of `key` ("busy", "unavailable", "offer", "startFailed") in
// `language`. A key the catalogue lacks is a programming fault (std::logic_error).
std::string startup_message(std::string_view key, Language language);
std::string startup_message(std::string_view key);

// What the refusal box says: `text`, two line feeds and the offer of the same language.
std::string refusal_text(std::string_view text, Language language);

}  // namespace veltrix_lib::profile_instance
