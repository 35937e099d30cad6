// The profile claim's parts: the start-up texts and their language, which processes
// count as instances, the pid lock and its probe, and the claim itself against lock
// files held here. The claim tests scan the real processes, so they run apart from every
// started `veltrix` (RESOURCE_LOCK).
#include "app/lib/profile_instance.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/expected_matchers.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::profile_instance {
namespace {

using veltrix::testing::Succeeds;
using veltrix::testing::FailsWith;

namespace platform = veltrix::platform;

// The variables are asked in the order LANGUAGE, LC_ALL, LC_MESSAGES, LANG. An empty one counts as
// unset, and the first that has a value decides alone.
TEST(StartupTexts, LanguageFromTheFirstSetVariable) {
  struct Case {
    std::map<std::string, std::string> vars;
    Language language;
  };
  // Spanish needs a lower-case "es" that ends there or is followed by a separator, as in es_AR,
  // es.UTF-8 or es@euro, so "est_EE" and "ES_es" give English. In LANGUAGE the first entry counts:
  // "en:es" is English. "fr" gives English too, without going on to the Spanish LANG.
  const Case cases[] = {
      {{}, Language::en},
      {{{"LANG", "es"}}, Language::es},
      {{{"LANG", "es_AR.UTF-8"}}, Language::es},
      {{{"LANG", "es.UTF-8"}}, Language::es},
      {{{"LANG", "es@euro"}}, Language::es},
      {{{"LANG", "est_EE"}}, Language::en},
      {{{"LANG", "ES_es"}}, Language::en},
      {{{"LANG", "en_US.UTF-8"}}, Language::en},
      {{{"LC_MESSAGES", "es_CL"}, {"LANG", "en_US"}}, Language::es},
      {{{"LC_ALL", "en_GB"}, {"LC_MESSAGES", "es_CL"}}, Language::en},
      {{{"LC_ALL", ""}, {"LC_MESSAGES", "es_CL"}}, Language::es},
      {{{"LANGUAGE", "es:en"}, {"LC_ALL", "en_US"}}, Language::es},
      {{{"LANGUAGE", "en:es"}, {"LANG", "es_ES"}}, Language::en},
      {{{"LANGUAGE", "es_MX:en"}}, Language::es},
      {{{"LANGUAGE", ""}, {"LANG", "es_ES"}}, Language::es},
      {{{"LANGUAGE", "fr"}, {"LANG", "es_ES"}}, Language::en},
  };
  for (const auto& [vars, language] : cases) {
    SCOPED_TRACE(testing::PrintToString(vars));
    // Stands in for the environment, so the real one has no influence. It returns no value for an
    // unset name but an empty string for a variable set to nothing, and the cases need both.
    const auto lookup = [&vars](const char* name) -> std::optional<std::string> {
      auto found = vars.find(name);
      return found == vars.end() ? std::nullopt : std::optional(found->second);
    };
    EXPECT_EQ(startup_language(lookup), language);
  }
}

TEST(StartupTexts, TheCatalogueInBothLanguages) {
  EXPECT_EQ(startup_message("busy", Language::en),
            "Veltrix is already running under this user account. Close the other instance, including any older "
            "version, then open it again. Your data has not been changed.");
  EXPECT_EQ(startup_message("busy", Language::es),
            "Veltrix ya está abierto con esta cuenta de usuario. Cerrá la otra instancia, incluida cualquier versión "
            "anterior, y volvé a abrirlo. No se modificaron tus datos.");
  EXPECT_EQ(startup_message("unavailable", Language::en),
            "We could not verify exclusive access to your Veltrix profile. Close other instances and try again. "
            "Your data has not been changed.");
  EXPECT_EQ(startup_message("unavailable", Language::es),
            "No pudimos comprobar que Veltrix tenga acceso exclusivo a tu perfil. Cerrá las otras instancias y volvé "
            "a intentarlo. No se modificaron tus datos.");
  EXPECT_EQ(startup_message("startFailed", Language::en), "Veltrix could not start. The error was written to the log.");
  EXPECT_EQ(startup_message("startFailed", Language::es), "Veltrix no pudo arrancar. El error quedó escrito en el log.");
  EXPECT_EQ(refusal_text("Text.", Language::en), "Text.\n\nOpen the diagnosis?");
  EXPECT_EQ(refusal_text("Texto.", Language::es), "Texto.\n\n¿Abrir el diagnóstico?");
  // Keys are matched with their case, and an unknown one throws instead of giving an empty
  // message.
  EXPECT_THROW(startup_message("Busy", Language::en), std::logic_error);
  // These names have to be keys of the catalogue above, since `startup_message` throws for others.
  EXPECT_EQ(catalogue_key(ProfileLockFailure::busy), "busy");
  EXPECT_EQ(catalogue_key(ProfileLockFailure::unavailable), "unavailable");
}

TEST(InstanceCandidates, AnotherVeltrixOfTheSameUserInAnyCase) {
  struct Case {
    pid_t pid;
    std::optional<std::string> name;
    uid_t uid;
    bool candidate;
  };
  // Judged from process 10 of user 1000. The name has to match as a whole, with case ignored, so a
  // suffix, a trailing space or an accented letter rules it out. A process whose name could not be
  // read is no candidate either.
  const Case cases[] = {
      {20, "veltrix", 1000, true},     {20, "VELTRIX", 1000, true},   {20, "VeLtRiX", 1000, true},
      {10, "veltrix", 1000, false},    // this process
      {20, "veltrix", 1001, false},    // another user
      {20, std::nullopt, 1000, false},  // unreadable name
      {20, "veltrix-x", 1000, false},  {20, "veltrix ", 1000, false}, {20, "veltri", 1000, false},
      {20, "xveltrix", 1000, false},   {20, "veltrix.exe", 1000, false},
      {20, "v\xc3\xa9ltrix", 1000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.value_or("(none)"));
    EXPECT_EQ(is_instance_candidate({.pid = c.pid, .exe_name = c.name, .real_uid = c.uid}, 10, 1000), c.candidate);
  }
}

TEST(ProfileFolders, BothFromTheXdgFolders) {
  veltrix::testing::ScopedEnv env;
  env.set("HOME", "/home/u");
  env.set("XDG_CONFIG_HOME", "/cfg");
  // With XDG_STATE_HOME unset the local folder falls back to .local/state under HOME, while the
  // profile folder still follows XDG_CONFIG_HOME.
  env.set("XDG_STATE_HOME", std::nullopt);
  auto folders = profile_folder_path();
  ASSERT_TRUE(folders) << folders.error();
  EXPECT_EQ(folders->profile, "/cfg/com.veltrix.app");
  EXPECT_EQ(folders->local, "/home/u/.local/state/com.veltrix.app");

  // XDG_CONFIG_HOME is still set, so the profile folder could be named; the unknown state folder
  // alone makes the whole call fail.
  env.set("HOME", std::nullopt);
  auto without_state = profile_folder_path();
  ASSERT_FALSE(without_state);
  EXPECT_EQ(without_state.error(),
            "the user's local state folder is unknown: neither XDG_STATE_HOME nor HOME names an absolute folder");
}

class ProfileClaim : public ::testing::Test {
 protected:
  // Two levels below the temporary folder, and neither exists at the start. A test that opens lock
  // files directly makes the folders first; the others leave that to the code under test.
  std::filesystem::path profile() const { return dir / "config" / "com.veltrix.app"; }
  veltrix::testing::TempDir dir;
};

TEST_F(ProfileClaim, ThePidLockIsHeldAndProbed) {
  auto pid_lock = open_pid_lock(profile());
  ASSERT_THAT(pid_lock, Succeeds());
  // The file is named after the process id, which is how the probe finds the lock of a given
  // process.
  EXPECT_EQ(pid_lock->path, profile() / "instances" / (std::to_string(::getpid()) + ".lock"));
  // The probe runs in the very process that holds the lock and still has to report it as held.
  EXPECT_EQ(probe_pid_lock(profile(), ::getpid()), platform::LockProbe::held);
  // A child that kept the lock would make every later start read as busy.
  EXPECT_TRUE(::fcntl(pid_lock->file.fd(), F_GETFD) & FD_CLOEXEC);
  // A file left by an ended process, and no file at all, are not held.
  { ASSERT_TRUE(platform::open_lock_file(profile() / "instances" / "999999999.lock")); }
  // The file for 999999999 exists but its lock was dropped with the temporary that held it; for
  // 999999998 there is no file. Both read the same, so a leftover file does not count as a running
  // instance.
  EXPECT_EQ(probe_pid_lock(profile(), 999999999), platform::LockProbe::not_held);
  EXPECT_EQ(probe_pid_lock(profile(), 999999998), platform::LockProbe::not_held);
}

TEST_F(ProfileClaim, StaleLockFilesDelayNothing) {
  // `open_lock_file` is called directly on paths in these folders, so they are made beforehand.
  std::filesystem::create_directories(profile() / "instances");
  {
    // Files of an ended process: on disk, locked by no one.
    ASSERT_TRUE(platform::open_lock_file(profile() / "instance.lock"));
    ASSERT_TRUE(platform::open_lock_file(profile() / "instances" / "999999999.lock"));
  }
  const auto start = std::chrono::steady_clock::now();
  auto claimed = acquire_profile_lock(profile());
  ASSERT_THAT(claimed, Succeeds());
  EXPECT_TRUE(::fcntl(claimed->fd(), F_GETFD) & FD_CLOEXEC);
  // One second is well below the two that a held lock costs, so a claim that waited on the stale
  // files would fail here.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  // The claim holds the lock: a second one in this process is refused at once.
  EXPECT_THAT(platform::open_lock_file(profile() / "instance.lock"),
              FailsWith(::testing::Field(&platform::LockFailure::kind, platform::LockFailureKind::sharing_violation)));
}

TEST_F(ProfileClaim, AHeldProfileLockIsBusyAfterTwoSeconds) {
  std::filesystem::create_directories(profile());
  // Kept in a variable so that the lock lasts through the whole claim; a temporary would release
  // it at once.
  auto held = platform::open_lock_file(profile() / "instance.lock");
  ASSERT_THAT(held, Succeeds());
  const auto start = std::chrono::steady_clock::now();
  auto claimed = acquire_profile_lock(profile());
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(claimed);
  EXPECT_EQ(claimed.error(), ProfileLockFailure::busy);
  // The claim does not give up at the first refusal: it has to last the full two seconds before it
  // reports busy. The upper bound of three leaves room for a slow machine but not for a second
  // round of waiting.
  EXPECT_GE(took, std::chrono::milliseconds(2000));
  EXPECT_LT(took, std::chrono::milliseconds(3000));
}

TEST_F(ProfileClaim, AProfileFolderThatCannotBeMadeIsUnavailable) {
  // A plain file now has the name of the profile's parent folder, so the profile folder cannot be
  // created. Both calls report this as unavailable and not as busy, because no other instance
  // holds anything.
  veltrix::testing::write_file(dir / "config", "a file where the folder should be");
  EXPECT_THAT(acquire_profile_lock(profile()), FailsWith(ProfileLockFailure::unavailable));
  EXPECT_THAT(open_pid_lock(profile()), FailsWith(ProfileLockFailure::unavailable));
}

}  // namespace
}  // namespace veltrix_lib::profile_instance
