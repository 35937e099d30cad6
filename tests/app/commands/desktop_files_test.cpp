// `open_in_explorer` and `copy_file` on a real data folder, with a launcher and a
// clipboard that record what they would do.
#include "app/commands/desktop_files.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "app/commands/protocol.hpp"
#include "app/data/artifact_ids.hpp"
#include "app/data_folder/boot.hpp"
#include "app/lib/desktop.hpp"
#include "app/repository/access.hpp"
#include "app/data_folder_fixture.hpp"

namespace veltrix_lib::commands {
namespace {

using ipc::Admission;
using ipc::Answer;
using ipc::direct_command;
using veltrix::model::ArtifactId;
using veltrix::platform::ClipboardFailure;
using veltrix::platform::ClipboardStep;
using Scope = veltrix::model::context_scope::Context;
using Result = std::expected<std::monostate, std::string>;

// The two commands as the application's table lists them.
constexpr ipc::CommandTable kRows{std::array{
    direct_command<&commands::open_in_explorer>("open_in_explorer", Admission::none, {"id"},
                                                " Opens the artifact's location in the file manager."),
    direct_command<&commands::copy_file>("copy_file", Admission::repository, {"id"},
                                         " Copies the artifact's file (or skill folder) onto the clipboard."),
}};
// Built at compile time from `kRows`. `send_row` looks names up here, while `open` and `copy` call
// the command bodies directly and never touch the table.
constexpr ipc::CommandIndex kTable = kRows.index();

ArtifactId skill(Scope scope, std::string slug) { return ArtifactId{ArtifactId::Skill{std::move(scope), std::move(slug)}}; }

class DesktopFiles : public testing::DataFolderTest {
 protected:
  // Both helpers count as installed before the data folder is loaded, so a test starts with a
  // working file manager. A test that wants one absent replaces the whole set.
  DesktopFiles() {
    test_app.launches->installed = {"dbus-send", "xdg-open"};
    load();
  }

  // Calls the body without admission or JSON decoding, so a failure comes back as its plain text
  // and can be compared with a `Result`.
  Result open(const ArtifactId& id) {
    return open_in_explorer(app(), lib::State<ManagedWorkspace>{workspace()}, artifact_id_to_dto(id));
  }
  Result copy(const ArtifactId& id) {
    // The body takes its guard by value as the first parameter, so the admission has to happen
    // here, with headers that are current at this moment. The guard is then moved into the body.
    auto guard = repository_access::admit_repository(app(), test_app.current_headers());
    // A refusal becomes a text that no test expects, so it shows up as a failed comparison instead
    // of a read through an empty guard.
    if (!guard) return std::unexpected(std::string("not admitted"));
    return copy_file(std::move(*guard), app(), lib::State<ManagedWorkspace>{workspace()}, artifact_id_to_dto(id));
  }
  // The full path of a command: name lookup, admission, decoding and the JSON answer. The caller
  // passes the headers, so that a test can leave the repository token out.
  Answer send_row(std::string command, std::string body, ipc::Headers headers) {
    return testing::call(app(), kTable, std::move(command), std::move(body), std::move(headers));
  }

  // The URI of a data-relative path.
  std::string uri(std::string_view relative) { return lib::file_uri(root) + "/" + std::string(relative); }
  // The URIs shown selected through FileManager1, and the folders opened with xdg-open.
  std::vector<std::string> revealed() {
    std::vector<std::string> out;
    for (const auto& argv : test_app.launches->ran) {
      for (const auto& argument : argv) {
        // The prefix `array:string:` is 13 characters long, so `substr(13)` leaves the bare URI.
        // Other arguments of the same call are skipped.
        if (argument.starts_with("array:string:")) out.push_back(argument.substr(13));
      }
    }
    return out;
  }
  std::vector<std::string> opened() {
    std::vector<std::string> out;
    for (const auto& argv : test_app.launches->started) {
      // One started process takes one target. The size is tested again below because a failed
      // EXPECT does not stop the function, and `argv[1]` must exist before it is read.
      EXPECT_EQ(argv.size(), 2u);
      if (argv.size() == 2 && argv[0] == "/usr/bin/xdg-open") out.push_back(argv[1]);
    }
    return out;
  }
  // The fakes append to their records for as long as the test runs. A loop over cases clears them
  // first, so that each case is compared with its own calls alone. What is installed and the
  // failures set on the fakes stay.
  void forget() {
    test_app.launches->ran.clear();
    test_app.launches->started.clear();
    test_app.clipboard->placed.clear();
  }
  bool touched_the_desktop() {
    return !test_app.launches->ran.empty() || !test_app.launches->started.empty() ||
           !test_app.clipboard->placed.empty();
  }
};

TEST_F(DesktopFiles, OpensTheFoldersOfTheBuiltInContextAndOfSkillsAndShowsEveryOtherFile) {
  // One of the two expectations is filled in each case. The empty one is checked as well, as an
  // empty list, so a case also proves that the other way of showing the artifact was not taken.
  struct Case {
    ArtifactId id;
    std::string revealed;  // shown selected
    std::string opened;    // folder opened
  };
  // The context `global` opens as a folder, while the context `team` is shown through its
  // values.yaml. A memory with an empty subpath is the AGENTS.md directly inside the memories
  // folder.
  for (const Case& c : {
           Case{{ArtifactId::Context{"global"}}, "", "contexts/global"},
           Case{skill(Scope::named("team"), "s"), "", "contexts/team/skills/s"},
           Case{skill(Scope::global(), "s"), "", "contexts/global/skills/s"},
           Case{{ArtifactId::Context{"team"}}, "contexts/team/values.yaml", ""},
           Case{{ArtifactId::Prompt{"p"}}, "prompts/p.md", ""},
           Case{{ArtifactId::Flow{"f"}}, "flows/f.yaml", ""},
           Case{{ArtifactId::Agent{Scope::named("team"), "a"}}, "contexts/team/agents/a.md", ""},
           Case{{ArtifactId::Memory{Scope::global(), ""}}, "contexts/global/memories/AGENTS.md", ""},
       }) {
    SCOPED_TRACE(veltrix::model::debug_text(c.id));
    forget();
    ASSERT_EQ(open(c.id), Result(std::monostate{}));
    // For the prompt `p` this expects exactly one URI ending in /prompts/p.md here and an empty
    // list in the next line; for a skill it is the other way round.
    EXPECT_EQ(revealed(), c.revealed.empty() ? std::vector<std::string>{} : std::vector{uri(c.revealed)});
    EXPECT_EQ(opened(), c.opened.empty() ? std::vector<std::string>{} : std::vector{uri(c.opened)});
  }
}

TEST_F(DesktopFiles, CopiesTheFileOrTheSkillFolderAsOneUri) {
  struct Case {
    ArtifactId id;
    std::string uri_tail;
  };
  // The slug of the last case holds the UTF-8 bytes C3 A9 and a space. Each of those bytes is
  // escaped by itself, which gives caf%C3%A9%20x.md. The global context is copied as its
  // values.yaml, although opening it goes to the folder.
  for (const Case& c : {
           Case{skill(Scope::named("team"), "s"), "contexts/team/skills/s"},
           Case{skill(Scope::global(), "s"), "contexts/global/skills/s"},
           Case{{ArtifactId::Prompt{"p"}}, "prompts/p.md"},
           Case{{ArtifactId::Context{"global"}}, "contexts/global/values.yaml"},
           Case{{ArtifactId::Content{"caf\xc3\xa9 x"}}, "contents/caf%C3%A9%20x.md"},
       }) {
    SCOPED_TRACE(veltrix::model::debug_text(c.id));
    forget();
    ASSERT_EQ(copy(c.id), Result(std::monostate{}));
    // The outer list counts placements and the inner one the URIs of a single placement, so this
    // demands one placement with one URI.
    EXPECT_EQ(test_app.clipboard->placed, (std::vector<std::vector<std::string>>{{uri(c.uri_tail)}}));
    EXPECT_TRUE(test_app.launches->started.empty());
  }
}

TEST_F(DesktopFiles, AnIdentityThatLeavesTheDataFolderReachesNothing) {
  // `relative` is the path as joined from the identity, with its `..` still in it, because the
  // error text quotes it in that form.
  struct Case {
    ArtifactId id;
    std::string relative;
  };
  // A path does not have to end outside the data folder to be refused. For example
  // contexts/team/skills/../SKILL.md would resolve to contexts/team/SKILL.md, which is still below
  // the root, and the expected answer is the same refusal.
  for (const Case& c : {
           Case{skill(Scope::named("team"), ".."), "contexts/team/skills/../SKILL.md"},
           Case{skill(Scope::named(".."), "s"), "contexts/../skills/s/SKILL.md"},
           Case{{ArtifactId::Prompt{"../p"}}, "prompts/../p.md"},
           Case{{ArtifactId::Context{".."}}, "contexts/../values.yaml"},
           Case{{ArtifactId::Memory{Scope::global(), "a/../.."}}, "contexts/global/memories/a/../../AGENTS.md"},
       }) {
    SCOPED_TRACE(c.relative);
    const Result escape = std::unexpected("artifact path escapes the data folder: " + c.relative);
    EXPECT_EQ(open(c.id), escape);
    EXPECT_EQ(copy(c.id), escape);
    // Nothing is cleared between these cases, so a call recorded by one of them would fail the
    // later ones too.
    EXPECT_FALSE(touched_the_desktop());
  }
}

TEST_F(DesktopFiles, AFileManagerThatCannotStartIsReported) {
  struct Case {
    std::set<std::string> installed;
    std::string start_failure;
    ArtifactId id;
    std::string error;
  };
  // No case has dbus-send installed. A prompt, which is otherwise shown through it, then ends at
  // xdg-open like a skill folder does, and the error reported is the one of xdg-open.
  for (const Case& c : {
           Case{{}, "", {ArtifactId::Context{"global"}}, "launch the file manager: xdg-open is not installed"},
           Case{{}, "", skill(Scope::global(), "s"), "launch the file manager: xdg-open is not installed"},
           Case{{}, "", {ArtifactId::Prompt{"p"}}, "launch the file manager: xdg-open is not installed"},
           Case{{"xdg-open"}, "Permission denied", skill(Scope::global(), "s"),
                "launch the file manager: Permission denied"},
           Case{{"xdg-open"}, "Permission denied", {ArtifactId::Prompt{"p"}},
                "launch the file manager: Permission denied"},
       }) {
    SCOPED_TRACE(c.error);
    test_app.launches->installed = c.installed;
    test_app.launches->start_failure = c.start_failure;
    EXPECT_EQ(open(c.id), Result(std::unexpected(c.error)));
  }
}

TEST_F(DesktopFiles, EachClipboardStepHasItsText) {
  // The copy step names the file by its full path on disk, not by its URI or its data-relative
  // path.
  const std::string file = (root / "prompts/p.md").string();
  struct Case {
    ClipboardFailure failure;
    std::string error;
  };
  // Opening and emptying the clipboard do not concern a particular file, so their texts name none.
  for (const Case& c : {
           Case{{ClipboardStep::open, "no display"}, "open the clipboard: no display"},
           Case{{ClipboardStep::empty, "gone"}, "empty the clipboard: gone"},
           Case{{ClipboardStep::copy, "the clipboard refused the data"},
                "copy " + file + " to the clipboard: the clipboard refused the data"},
       }) {
    SCOPED_TRACE(c.error);
    test_app.clipboard->failure = c.failure;
    EXPECT_EQ(copy({ArtifactId::Prompt{"p"}}), Result(std::unexpected(c.error)));
  }
}

TEST_F(DesktopFiles, APoisonedWorkspaceReachesNothing) {
  testing::poison(*workspace());
  // `copy` must give this text too and not "not admitted": a poisoned workspace still passes the
  // repository gate and is noticed by the body.
  const Result poisoned = std::unexpected(std::string(kWorkspacePoisoned));
  EXPECT_EQ(open({ArtifactId::Prompt{"p"}}), poisoned);
  EXPECT_EQ(copy({ArtifactId::Prompt{"p"}}), poisoned);
  EXPECT_FALSE(touched_the_desktop());
}

TEST_F(DesktopFiles, TheDesktopIsReachedAfterTheWorkspaceIsLetGo) {
  // Whether another thread takes the workspace lock within a second; one that waits
  // longer takes it once the body lets it go.
  std::vector<bool> free;
  // Runs inside the fake launcher or clipboard, at the moment a command reaches the desktop. The
  // promise is shared because the thread may fulfil it after the probe has given up and returned.
  auto probe = [&free, held = workspace()] {
    auto taken = std::make_shared<std::promise<void>>();
    std::future<void> done = taken->get_future();
    // The thread is detached, not joined. If the body still held the workspace lock, a join would
    // wait for the thread, the thread for the lock and the body for this probe, and the test would
    // hang instead of failing.
    std::thread([held, taken] {
      auto access = held->lock();
      taken->set_value();
    }).detach();
    free.push_back(done.wait_for(std::chrono::seconds(1)) == std::future_status::ready);
  };
  test_app.launches->on_call = probe;
  test_app.clipboard->on_call = probe;
  ASSERT_EQ(open({ArtifactId::Context{"global"}}), Result(std::monostate{}));
  ASSERT_EQ(open({ArtifactId::Prompt{"p"}}), Result(std::monostate{}));
  ASSERT_EQ(copy(skill(Scope::global(), "s")), Result(std::monostate{}));
  // One entry for each of the three ways out: a started xdg-open, a FileManager1 call and a
  // clipboard placement. A lock still held would put a false in its place, and a second desktop
  // call would make the list longer.
  EXPECT_EQ(free, (std::vector<bool>{true, true, true}));
}

TEST_F(DesktopFiles, OnlyCopyingPassesTheRepositoryGate) {
  const std::string body = R"({"id":{"kind":"prompt","slug":"p"}})";
  const std::string stale = R"({"kind":"repository_access","reason":"stale"})";
  const std::string recovery = R"({"kind":"repository_access","reason":"recovery"})";
  // No headers at all are enough for opening, since its row asks for no admission. The same
  // request to `copy_file` is refused as stale.
  EXPECT_EQ(send_row("open_in_explorer", body, {}), (Answer{true, "null"}));
  EXPECT_EQ(send_row("copy_file", body, {}), (Answer{false, stale}));
  EXPECT_EQ(send_row("copy_file", body, test_app.current_headers()), (Answer{true, "null"}));
  EXPECT_EQ(test_app.clipboard->placed.size(), 1u);

  // From here on the headers are still current, so the refusal of the copy comes from the recovery
  // mark and not from the token.
  data_folder::boot::mark_boot_recovery(app());
  EXPECT_EQ(send_row("open_in_explorer", body, {}), (Answer{true, "null"}));
  EXPECT_EQ(send_row("copy_file", body, test_app.current_headers()), (Answer{false, recovery}));
  // Both opens are listed because nothing was cleared in between, and the clipboard still holds
  // the one placement made before the recovery.
  EXPECT_EQ(revealed(), (std::vector<std::string>{uri("prompts/p.md"), uri("prompts/p.md")}));
  EXPECT_EQ(test_app.clipboard->placed.size(), 1u);
}

}  // namespace
}  // namespace veltrix_lib::commands
