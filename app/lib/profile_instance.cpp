/*
 * Claims a profile for this process through file locks and a process scan, and words the message
 * when the claim is refused. acquire_profile_lock first takes the lock file, then calls
 * find_other_instance, which filters the process list and probes the pid lock of each candidate it
 * reaches. Failures travel as ProfileLockFailure values, which catalogue_key turns into keys for
 * startup_message. The locks are returned as owning objects, so the caller must keep them for as
 * long as the claim should hold.
 */
#include "app/lib/profile_instance.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "app/lib/product.hpp"
#include "core/json/reader.hpp"
#include "core/lower_case.hpp"
#include "platform/known_folders.hpp"

namespace veltrix_lib::profile_instance {
namespace {

namespace platform = veltrix::platform;

// One limit covers both wait loops of acquire_profile_lock; with the pause below it allows roughly
// 80 attempts.
constexpr std::chrono::milliseconds kClaimLimit{2000};
constexpr std::chrono::milliseconds kClaimPause{25};

// The start-up catalogue, one object per language.
constexpr std::string_view kCatalogue = R"({
  "es": {
    "busy": "Veltrix ya está abierto con esta cuenta de usuario. Cerrá la otra instancia, incluida cualquier versión anterior, y volvé a abrirlo. No se modificaron tus datos.",
    "unavailable": "No pudimos comprobar que Veltrix tenga acceso exclusivo a tu perfil. Cerrá las otras instancias y volvé a intentarlo. No se modificaron tus datos.",
    "offer": "¿Abrir el diagnóstico?",
    "startFailed": "Veltrix no pudo arrancar. El error quedó escrito en el log."
  },
  "en": {
    "busy": "Veltrix is already running under this user account. Close the other instance, including any older version, then open it again. Your data has not been changed.",
    "unavailable": "We could not verify exclusive access to your Veltrix profile. Close other instances and try again. Your data has not been changed.",
    "offer": "Open the diagnosis?",
    "startFailed": "Veltrix could not start. The error was written to the log."
  }
})";

// The size test comes first because a tag of exactly "es" has no third character to read.
// "es_AR.UTF-8" passes through its "_", while "est" fails.
bool is_spanish(std::string_view tag) {
  if (!tag.starts_with("es")) return false;
  return tag.size() == 2 || tag[2] == '_' || tag[2] == '.' || tag[2] == '@';
}

}  // namespace

std::expected<ProfileFolders, std::string> profile_folder_path() {
  auto roaming = platform::known_folder(platform::KnownFolder::roaming_app_data);
  if (!roaming) return std::unexpected(platform::unreported_text(platform::KnownFolder::roaming_app_data));
  auto local = platform::known_folder(platform::KnownFolder::local_app_data);
  if (!local) return std::unexpected(platform::unreported_text(platform::KnownFolder::local_app_data));
  return ProfileFolders{*roaming / lib::product::kIdentifier, *local / lib::product::kIdentifier};
}

std::string_view catalogue_key(ProfileLockFailure failure) {
  switch (failure) {
    case ProfileLockFailure::busy: return "busy";
    case ProfileLockFailure::unavailable: return "unavailable";
  }
  // Reaching this is undefined behaviour, so a new enumerator needs its own case above and a text
  // in both languages of kCatalogue.
  std::unreachable();
}

std::expected<PidLock, ProfileLockFailure> open_pid_lock(const std::filesystem::path& profile) {
  const std::filesystem::path folder = profile / "instances";
  std::error_code failed;
  std::filesystem::create_directories(folder, failed);
  // The error code is tested, not the returned bool, which is also false when the folder already
  // exists.
  if (failed) return std::unexpected(ProfileLockFailure::unavailable);
  // probe_pid_lock builds the same name from a pid, for example "instances/4312.lock"; the two
  // must change together.
  std::filesystem::path path = folder / (std::to_string(::getpid()) + ".lock");
  auto file = platform::open_lock_file(path);
  if (!file) return std::unexpected(ProfileLockFailure::unavailable);
  return PidLock{std::move(path), std::move(*file)};
}

std::expected<platform::LockProbe, platform::SystemError> probe_pid_lock(const std::filesystem::path& profile,
                                                                         pid_t pid) {
  return platform::probe_lock_file(profile / "instances" / (std::to_string(pid) + ".lock"));
}

bool is_instance_candidate(const platform::ProcessEntry& process, pid_t self, uid_t uid) {
  // The test of exe_name for a value must stay ahead of its dereference.
  return process.pid != self && process.exe_name && veltrix::equals_ignoring_ascii_case(*process.exe_name, "veltrix") &&
         process.real_uid == uid;
}

std::expected<bool, ProfileLockFailure> find_other_instance(const std::filesystem::path& profile) {
  auto processes = platform::list_processes();
  if (!processes) return std::unexpected(ProfileLockFailure::unavailable);
  const pid_t self = ::getpid();
  const uid_t uid = ::getuid();
  for (const platform::ProcessEntry& process : *processes) {
    if (!is_instance_candidate(process, self, uid)) continue;
    auto probe = probe_pid_lock(profile, process.pid);
    if (!probe) return std::unexpected(ProfileLockFailure::unavailable);
    // The sense is inverted: a candidate without the lock blocks the claim, and one that holds it
    // is passed over. With candidate 410 holding its lock and 522 not, the scan goes past 410 and
    // answers true at 522.
    if (*probe == platform::LockProbe::not_held) return true;
  }
  return false;
}

// The outer loop repeats only while the lock file is held elsewhere; once it is open, every path
// of the inner loop returns. Both share one deadline, so a lock obtained after 1500 ms leaves
// about 500 ms for waiting out another instance.
std::expected<platform::LockFile, ProfileLockFailure> acquire_profile_lock(const std::filesystem::path& profile) {
  std::error_code failed;
  std::filesystem::create_directories(profile, failed);
  if (failed) return std::unexpected(ProfileLockFailure::unavailable);

  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + kClaimLimit;
  while (true) {
    auto opened = platform::open_lock_file(profile / "instance.lock");
    if (!opened) {
      // Only a sharing violation can pass with time; any other error ends the claim without a
      // retry.
      if (opened.error().kind != platform::LockFailureKind::sharing_violation) {
        return std::unexpected(ProfileLockFailure::unavailable);
      }
      // The deadline is tested after an attempt, so at least one attempt is made however slow the
      // start was.
      if (Clock::now() >= deadline) return std::unexpected(ProfileLockFailure::busy);
      std::this_thread::sleep_for(kClaimPause);
      continue;
    }
    // The lock stays open while the other instance is waited out, so no third start
    // can take the profile meanwhile.
    while (true) {
      auto other = find_other_instance(profile);
      if (!other) return std::unexpected(other.error());
      // Moving the lock out hands it to the caller; on the failure returns it is destroyed with
      // `opened`.
      if (!*other) return std::move(*opened);
      if (Clock::now() >= deadline) return std::unexpected(ProfileLockFailure::busy);
      std::this_thread::sleep_for(kClaimPause);
    }
  }
}

// The first variable with a value decides, even when it names neither language: LC_ALL=fr_FR with
// LANG=es_ES gives English.
Language startup_language(const std::function<std::optional<std::string>(const char*)>& lookup) {
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    std::optional<std::string> value = lookup(name);
    if (!value || value->empty()) continue;
    std::string_view tag(*value);
    // Without a colon, find answers npos and substr keeps the whole value; "es_AR:en" becomes
    // "es_AR".
    if (std::string_view(name) == "LANGUAGE") tag = tag.substr(0, tag.find(':'));
    return is_spanish(tag) ? Language::es : Language::en;
  }
  return Language::en;
}

Language startup_language() {
  return startup_language([](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    // A null pointer must not reach the std::string constructor, so an unset variable becomes
    // nullopt here.
    if (!value) return std::nullopt;
    return std::string(value);
  });
}

std::string startup_message(std::string_view key, Language language) {
  auto catalogue = veltrix::json::parse(kCatalogue);
  if (!catalogue || !catalogue->is_object()) throw std::logic_error("the start-up catalogue does not parse");
  // `texts` and `text` point into `catalogue`, which ends with this call; the result is therefore
  // returned as a string of its own.
  const veltrix::json::Value* texts = catalogue->as_object().find(language == Language::es ? "es" : "en");
  const veltrix::json::Value* text = texts && texts->is_object() ? texts->as_object().find(key) : nullptr;
  if (!text || !text->is_string()) {
    throw std::logic_error("the start-up catalogue has no text " + std::string(key));
  }
  return text->as_string();
}

std::string startup_message(std::string_view key) { return startup_message(key, startup_language()); }

// `language` selects only the offer, so `text` must already be in that language.
std::string refusal_text(std::string_view text, Language language) {
  return std::string(text) + "\n\n" + startup_message("offer", language);
}

}  // namespace veltrix_lib::profile_instance
