// The repository change in a set-up application: the inspection of a candidate clone,
// prepare and its begin, the locked entry of a journalled activation, confirm's
// fall-back to a journal it wrote before, the outcome and pending queries.
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/commands/repository_change.hpp"
#include "app/data_folder/two_clone_world.hpp"
#include "app/repository/access.hpp"
#include "app/saved_state/store.hpp"
#include "app/sync/storage.hpp"
#include "app/task_runner.hpp"
#include "core/json/writer.hpp"
#include "support/answer_texts.hpp"
#include "support/expected_matchers.hpp"

namespace veltrix_lib::data_folder::switching {
namespace {

using veltrix::testing::Succeeds;
using namespace std::chrono_literals;

// Has the form of a change id but belongs to no change prepared here, so it is answered as
// unknown, while a malformed id such as "abc" is answered as changed.
constexpr std::string_view kUnknownId = "6f1c1c8e-8d55-4c53-9a51-3c1f6a0c2b7e";

// The helpers send commands through the real command table, so the tests see the answers as JSON
// text, with error codes in place of the longer messages of the functions below.
class RepositoryChange : public ::testing::Test {
 protected:
  ipc::Answer send(World& w, std::string command, std::string body = "{}") {
    return testing::call(w.app(), ipc::command_table(), std::move(command), std::move(body), w.headers());
  }
  // The id of a change to `w.other` prepared through the command.
  std::string prepare(World& w) {
    ipc::Answer answer = send(w, "prepare_repository_change", R"({"path":)" + json_text(w.other.string()) + "}");
    EXPECT_TRUE(answer.ok) << answer.json;
    auto value = veltrix::json::parse(answer.json);
    // An answer without an id gives an empty string after the failed expectation, so the caller
    // goes on to a failing comparison instead of using a missing member.
    if (!value || !value->is_object() || value->as_object().find("id") == nullptr) return {};
    return value->as_object().find("id")->as_string();
  }
  ipc::Answer confirm(World& w, std::string_view id) {
    return send(w, "confirm_repository_change", R"({"id":)" + json_text(std::string(id)) + "}");
  }
  ipc::Answer outcome(World& w, std::string_view id) {
    // Sent with empty headers, unlike the other commands here: the question about an outcome has
    // to be answered also after a switch has replaced the token the sender knew.
    return testing::call(w.app(), ipc::command_table(), "repository_change_outcome",
                         R"({"id":)" + json_text(std::string(id)) + "}", {});
  }

  veltrix::testing::GitRepos repos;
};

TEST_F(RepositoryChange, InspectionRefusesEachUnfitCandidateWithItsText) {
  struct Case {
    std::string name;
    std::function<fs::path(const fs::path& clone)> arrange;  // answers the folder to inspect
    std::string error;                                        // empty: accepted
  };
  // Changes the address of the remote in the local configuration and hands the same folder back,
  // so a case can be written as a single call.
  const auto origin = [this](const fs::path& clone, const std::string& url) {
    repos.git(clone, {"remote", "set-url", "origin", url});
    return clone;
  };
  // The subfolder case gets its own contexts and .git directory, so it passes the check on the
  // folder's content and is refused for not being the root. An origin HEAD that is absent is
  // accepted; one that names a branch other than main is not.
  const Case cases[] = {
      {"a GitHub clone whose origin HEAD is main",
       [this](const fs::path& clone) {
         repos.git(clone, {"symbolic-ref", "refs/remotes/origin/HEAD", "refs/remotes/origin/main"});
         return clone;
       },
       ""},
      {"reached through a link",
       [](const fs::path& clone) {
         fs::create_directory_symlink(clone, clone.parent_path() / (clone.filename().string() + "-link"));
         return clone.parent_path() / (clone.filename().string() + "-link");
       },
       ""},
      {"without origin HEAD", [](const fs::path& clone) { return clone; }, ""},
      {"an Azure DevOps Server clone",
       [&](const fs::path& clone) { return origin(clone, "https://tfs.test/collection/project/_git/repo"); }, ""},
      {"missing", [](const fs::path& clone) { return clone / "none"; }, "The selected folder is unavailable"},
      {"no contexts",
       [](const fs::path& clone) {
         fs::remove_all(clone / "contexts");
         return clone;
       },
       "Choose an existing data clone with contexts and a .git directory"},
      {"a subfolder of a clone",
       [](const fs::path& clone) {
         fs::create_directories(clone / "nested" / "contexts");
         fs::create_directories(clone / "nested" / ".git");
         return clone / "nested";
       },
       "Choose the root of an existing data clone"},
      {"a GitLab origin", [&](const fs::path& clone) { return origin(clone, "https://gitlab.com/owner/repo.git"); },
       "The repository remote is unsupported"},
      {"a query after the URL",
       [&](const fs::path& clone) { return origin(clone, "https://github.com/owner/repo.git?x=1"); },
       "The repository remote is unsupported"},
      {"no origin",
       [this](const fs::path& clone) {
         repos.git(clone, {"remote", "remove", "origin"});
         return clone;
       },
       "Could not inspect the local repository"},
      {"origin HEAD on another branch",
       [this](const fs::path& clone) {
         repos.git(clone, {"symbolic-ref", "refs/remotes/origin/HEAD", "refs/remotes/origin/develop"});
         return clone;
       },
       "The data repository must use main as its default branch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case works on its own clone, numbered by its position in the table, because most
    // arrangements damage the clone or its remote.
    const fs::path clone = repos.published_clone(kFiles, "candidate" + std::to_string(&c - cases));
    // Every case starts from a supported origin, so a refusal comes from what arrange changed
    // afterwards.
    repos.git(clone, {"remote", "set-url", "origin", "https://github.com/owner/candidate.git"});
    const fs::path folder = c.arrange(clone);
    auto inspected = selection::inspect_candidate(git::GitRunner(), folder);
    if (c.error.empty()) {
      ASSERT_TRUE(inspected) << inspected.error();
      // The result is the resolved path: a candidate reached through a link is recorded as the
      // clone itself, which keeps one clone from appearing under two paths.
      EXPECT_EQ(inspected->path, fs::canonical(clone));
      EXPECT_EQ(inspected->identity, selection::inspect_clone(clone).value());
    } else {
      ASSERT_FALSE(inspected);
      EXPECT_EQ(inspected.error(), c.error);
    }
  }
}

TEST_F(RepositoryChange, PrepareRefusesWhatCannotBecomeTheNextClone) {
  World w(repos, "refuse");
  struct Case {
    std::string name;
    std::function<fs::path(World&)> arrange;
    std::string error;
  };
  // The first case refuses the candidate, the other two the state of the selection file. In those
  // the candidate itself is a usable clone, so the error can come only from the saved selection no
  // longer matching the active clone.
  const Case cases[] = {
      {"the mounted clone again", [](World& world) { return world.clone; }, "This clone is already selected"},
      {"the selection edited to another folder",
       [](World& world) {
         write_file(world.selection_file(), R"({"path":)" + json_text(world.other.string()) + "}");
         return world.other;
       },
       "The active repository selection changed"},
      {"no selection file",
       [](World& world) {
         fs::remove(world.selection_file());
         return world.other;
       },
       "No saved repository selection"},
  };
  const std::string saved = read_file(w.selection_file());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Two of the cases rewrite or delete the selection file, so it is put back before each one.
    write_file(w.selection_file(), saved);
    const fs::path candidate = c.arrange(w);
    auto prepared = prepare_change(w.selection_file(), selection::identify_clone(w.clone).value(), candidate);
    ASSERT_FALSE(prepared);
    EXPECT_EQ(prepared.error(), c.error);
  }
  write_file(w.selection_file(), saved);
  // Through the command the same refusal comes as a short code instead of the message, and the
  // selection file keeps its bytes.
  EXPECT_EQ(send(w, "prepare_repository_change", R"({"path":)" + json_text(w.clone.string()) + "}"),
            (ipc::Answer{false, R"("invalid_candidate")"}));
  EXPECT_EQ(read_file(w.selection_file()), saved);
}

TEST_F(RepositoryChange, TheTargetCountHasTheUserTargetOnlyWhenTheHomeIsKnown) {
  World w(repos, "count");
  // Stages the change anew on each call, so the count follows the current targets and home. After
  // a failure it returns 99, a number that none of the comparisons below expects.
  const auto count = [&] {
    auto staged = stage_prepared_change(w.app(), w.other);
    EXPECT_THAT(staged, Succeeds());
    return staged ? staged->target_count : 99;
  };
  EXPECT_EQ(count(), 1u);
  // The two targets of alpha come on top of the user target, so the count goes from 1 to 3.
  ASSERT_TRUE(sync::storage::update_targets(w.profile() / "sync-targets.json", [](sync::SyncTargetsBlob& targets) {
    targets.by_context["alpha"].push_back({.id = "t1", .path = "/tmp/t1", .added_at = "2026-01-01T00:00:00Z"});
    targets.by_context["alpha"].push_back({.id = "t2", .path = "/tmp/t2", .added_at = "2026-01-01T00:00:00Z"});
    return std::expected<void, std::string>();
  }));
  EXPECT_EQ(count(), 3u);
  fs::remove(w.profile() / "sync-targets.json");
  // The access to the runtime is a temporary that ends with this statement, so its lock is
  // released before count stages the change again. With the target file gone as well, nothing is
  // left to count.
  w.app().state<sync::ManagedSyncRuntime>()->lock().value()->home.reset();
  EXPECT_EQ(count(), 0u);
}

TEST_F(RepositoryChange, BeginRefusesAnyJsonChangeSincePrepareButNotAReformatting) {
  struct Case {
    std::string name;
    std::function<std::string(const std::string& saved)> edit;
    bool begins;
  };
  const Case cases[] = {
      {"unchanged", [](const std::string& saved) { return saved; }, true},
      {"compact and in another key order",
       [](const std::string& saved) {
         // Each member is put in front of the earlier ones, so a, b, c becomes c, b, a, and the
         // compact writer drops the spaces. The values stay equal, which is why the begin accepts
         // this text.
         auto value = veltrix::json::parse(saved).value();
         std::string out = "{";
         std::vector<std::string> members;
         for (const auto& member : value.as_object()) {
           members.insert(members.begin(), json_text(member.key) + ":" + veltrix::json::write_compact(member.value));
         }
         for (std::size_t i = 0; i < members.size(); ++i) out += (i ? "," : "") + members[i];
         return out + "}";
       },
       true},
      {"a member added",
       [](const std::string& saved) { return saved.substr(0, saved.rfind('}')) + R"(,"zz":true})"; }, false},
      {"a number as a float",
       [](const std::string& saved) {
         std::string edited = saved;
         // The 25 characters are the quoted name, the colon, the space and the digit 1, as the
         // pretty writer lays them out. If that layout changes, find fails and replace throws. The
         // edit turns the integer 1 into 1.0, which counts as a change although the numbers are
         // equal.
         edited.replace(edited.find("\"clone_schema_version\": 1"), 25, "\"clone_schema_version\": 1.0");
         return edited;
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w(repos, "begin" + std::to_string(&c - cases));
    auto prepared = prepare_change(w.selection_file(), selection::identify_clone(w.clone).value(), w.other);
    ASSERT_TRUE(prepared) << prepared.error();
    const std::string edited = c.edit(read_file(w.selection_file()));
    write_file(w.selection_file(), edited);
    // This call is the begin: it compares the file with what prepare saw and, if they agree,
    // writes the pending journal into it.
    auto begun = verify_saved_clone(w.selection_file(), *prepared);
    if (!c.begins) {
      ASSERT_FALSE(begun);
      EXPECT_EQ(begun.error(), "The saved repository selection changed; review the selection again");
      // A refused begin leaves the edit of the other writer in place instead of putting back the
      // text seen by prepare.
      EXPECT_EQ(read_file(w.selection_file()), edited);
      continue;
    }
    ASSERT_TRUE(begun) << begun.error();
    EXPECT_EQ(begun->destination, prepared->destination);
    // Two layers to check: the outer result says whether the file could be read, the inner
    // optional whether it holds a journal. Reading it back shows that the returned change is the
    // one on disk.
    auto journal = load_selection_journal(w.selection_file());
    ASSERT_TRUE(journal && *journal);
    EXPECT_EQ((*journal)->committed, *begun);
  }
}

TEST_F(RepositoryChange, BeginKeepsMembersOfTheEarlierReplacement) {
  World w(repos, "keep");
  // An earlier change, complete, that selected the mounted clone.
  const Committed earlier{std::string(kChangeId), selection::identify_clone(w.other).value(),
                          selection::identify_clone(w.clone).value(), "https://github.com/owner/keep-clone.git"};
  // One unknown member lies inside the replacement and one beside it, because the begin rewrites
  // both levels and has to carry over what it does not know on each.
  write_file(w.selection_file(),
             R"({"_veltrix_store_version":1,"clone_identity":)" + veltrix::record::to_json_text(earlier.destination.identity) +
                 R"(,"clone_schema_version":2,"path":)" + json_text(w.clone.string()) + R"(,"replacement":{)" +
                 change_members(earlier) + R"(,"note":"kept","status":"active","version":1},"zz":1})");
  auto prepared = prepare_change(w.selection_file(), selection::identify_clone(w.clone).value(), w.other);
  ASSERT_TRUE(prepared) << prepared.error();
  auto begun = verify_saved_clone(w.selection_file(), *prepared);
  ASSERT_TRUE(begun) << begun.error();
  const Committed change{prepared->id, prepared->previous, prepared->destination, prepared->origin_url};
  // The whole file is compared: path, identity and change members are the new ones, the status
  // goes from active back to pending, and note and zz are still there.
  EXPECT_EQ(read_file(w.selection_file()),
            veltrix_lib::saved_state::write_saved_state_pretty(
                veltrix::json::parse(R"({"_veltrix_store_version":1,"clone_identity":)" +
                                     veltrix::record::to_json_text(change.destination.identity) +
                                     R"(,"clone_schema_version":2,"path":)" + json_text(w.other.string()) +
                                     R"(,"replacement":{)" + change_members(change) +
                                     R"(,"note":"kept","status":"pending","version":1},"zz":1})")
                    .value()
                    .as_object()));
}

TEST_F(RepositoryChange, TheLockedEntryRefusesBeforeAnythingIsMounted) {
  struct Case {
    std::string name;
    std::function<void(World&, Committed&)> arrange;
    std::string error;
  };
  // Arrangements that touch the file or the given change test the match with the journal; those
  // that touch the destination test that it is still the clone that was reviewed.
  const Case cases[] = {
      {"an unreadable file", [](World& w, Committed&) { write_file(w.selection_file(), "{"); },
       "Saved state is invalid; its original file was preserved"},
      {"another change", [](World&, Committed& change) { change.id = std::string(kUnknownId); },
       "The pending repository selection changed"},
      {"no journal", [](World& w, Committed&) { fs::remove(w.selection_file()); },
       "The pending repository selection changed"},
      {"the destination lost its contexts", [](World& w, Committed&) { fs::remove_all(w.other / "contexts"); },
       "Choose an existing data clone with contexts and a .git directory"},
      {"the destination's remote moved",
       [this](World& w, Committed&) {
         repos.git(w.other, {"remote", "set-url", "origin", "https://github.com/owner/moved.git"});
       },
       "The selected clone or remote changed before activation"},
      {"the destination cloned again",
       [](World& w, Committed&) {
         // The copy has the same content and the same remote, so just the identity of the .git
         // directory tells it apart. The old directory is moved and not deleted, since a file
         // system could otherwise give its id to the copy.
         fs::rename(w.other / ".git", w.dir / "old-git");
         fs::copy(w.dir / "old-git", w.other / ".git", fs::copy_options::recursive);
       },
       "The selected clone or remote changed before activation"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w(repos, "locked" + std::to_string(&c - cases));
    Committed journal = w.confirmed_change();
    // The case alters this copy, so a change with another id can be given while the journal on
    // disk stays as it was written.
    Committed given = journal;
    c.arrange(w, given);
    const std::string token = w.token();
    // The activation takes the exclusive lease as an argument, so the caller has to hold it first;
    // it is released at the end of each case.
    auto lease = repository_access::try_exclusive_lease(w.app());
    ASSERT_THAT(lease, Succeeds());
    auto activated = activate_data_folder_locked(w.app(), *lease, given);
    ASSERT_FALSE(activated);
    EXPECT_EQ(activated.error(), c.error);
    // The token, the recovery flag and the workspace root together show that the refusal came
    // before any switching: the application goes on with the old clone as if nothing had been
    // asked.
    EXPECT_EQ(w.token(), token);
    EXPECT_FALSE(w.recovery());
    EXPECT_EQ(w.workspace_root(), w.clone);
  }
}

TEST_F(RepositoryChange, ConfirmActivatesTheJournalAnEarlierConfirmationWrote) {
  struct Case {
    std::string name;
    bool same_change;
    std::string answer;
  };
  for (const Case& c : {Case{"this change", true, ""}, Case{"another change", false, R"("changed")"}}) {
    SCOPED_TRACE(c.name);
    World w(repos, c.same_change ? "again" : "other");
    const std::string id = prepare(w);
    // Copies the entry out of the slot. The lock on the slot lasts just for this statement, so the
    // confirmation below can take it.
    PendingEntry entry = **pending_state(w.app())->slot.lock().value();
    if (!c.same_change) entry.change.id = std::string(kUnknownId);
    // Writes the journal as a confirmation would that stopped before its activation. The file now
    // differs from what prepare saw, so the next confirmation cannot begin again and has to look
    // at the journal.
    ASSERT_TRUE(verify_saved_clone(w.selection_file(), entry.change));
    const ipc::Answer answer = confirm(w, id);
    if (c.same_change) {
      EXPECT_EQ(answer, (ipc::Answer{true, R"({"kind":"activated","path":)" + json_text(fs::canonical(w.other).string()) + "}"}));
      EXPECT_EQ(w.journal_status(), "active");
      EXPECT_EQ(w.workspace_root(), fs::canonical(w.other));
      EXPECT_FALSE(w.recovery());
    } else {
      // A journal with another id is neither activated nor overwritten: it stays pending, and the
      // mounted clone stays in use.
      EXPECT_EQ(answer, (ipc::Answer{false, c.answer}));
      EXPECT_EQ(w.journal_status(), "pending");
      EXPECT_EQ(w.workspace_root(), w.clone);
    }
  }
}

TEST_F(RepositoryChange, ConfirmWaitsForEveryAdmittedCommand) {
  World w(repos, "wait");
  const std::string id = prepare(w);
  const std::string saved = read_file(w.selection_file());
  // Stands for a command that was admitted before the confirmation and is still running.
  std::optional<repository_access::RepositoryLease> running = repository_access::read_lease(w.app()).value();
  auto confirmed = std::async(std::launch::async, [&] { return confirm(w, id); });
  // A refused read lease shows that the confirmation has closed the gate and is waiting. The lease
  // taken for each test of the condition is dropped before the sleep, so the loop does not hold up
  // the confirmation itself. It gives up after 400 times 25 ms, that is 10 seconds.
  for (int i = 0; i < 400 && repository_access::read_lease(w.app()); ++i) std::this_thread::sleep_for(25ms);
  // Until the running lease is released the checks are expectations, not assertions. An early
  // return would wait in the destructor of the future for a confirmation that cannot finish, since
  // running is destroyed after it.
  EXPECT_EQ(outcome(w, id), (ipc::Answer{false, R"("unavailable")"}));
  EXPECT_EQ(read_file(w.selection_file()), saved);
  running.reset();
  ASSERT_EQ(confirmed.wait_for(30s), std::future_status::ready);
  EXPECT_TRUE(confirmed.get().ok);
  // The same question that was unavailable during the wait now finds the change selected and fully
  // activated, with no recovery needed.
  EXPECT_EQ(outcome(w, id), (ipc::Answer{true, R"({"kind":"selected","path":)" +
                                                   json_text(fs::canonical(w.other).string()) +
                                                   R"(,"recovery_required":false})"}));
}

TEST_F(RepositoryChange, ASwitchWorkerThatThrowsIsUnavailableAndFreesTheGate) {
  World w(repos, "throws");
  const std::string id = prepare(w);
  // Keeps the signal itself, so it can be read after the switch. The next statement takes a wake
  // that may already be there; the one found at the end of the test can then come only from the
  // failed switch.
  auto sync_wake = w.app().state<sync::ManagedSyncRuntime>()->lock().value()->poll_notify;
  (void)sync_wake->try_take();
  // Makes a step inside the switch throw, which tests that an exception is turned into an answer
  // instead of leaving the caller without one.
  lib::call_record(w.app()).on_enter("collect_workflow_types", [] { throw std::runtime_error("collector fault"); });
  EXPECT_EQ(confirm(w, id), (ipc::Answer{false, R"("unavailable")"}));
  // The switch stopped partway, so the application asks for recovery. The gate must be open again
  // all the same, or no later command, the recovery included, could be admitted.
  EXPECT_TRUE(w.recovery());
  EXPECT_TRUE(repository_access::read_lease(w.app()).has_value());
  EXPECT_TRUE(sync_wake->try_take());
}

TEST_F(RepositoryChange, ASwitchAdmittedBeforeAnotherActivationIsChangedAndLeavesTheGateFree) {
  // Both ways into a switch are tried: a confirmation names the change by its id, a recovery
  // passes no id and works from the journal.
  for (const bool confirming : {true, false}) {
    SCOPED_TRACE(confirming ? "confirm" : "recover");
    World w(repos, confirming ? "overtaken" : "overtaken-recovery");
    const std::string admitted = w.token();
    // Mounting the same clone again changes the token but not the folder, so a comparison of paths
    // would not notice that an activation has happened in between.
    ASSERT_EQ(w.remount(w.clone), (ipc::Answer{true, "null"}));
    ASSERT_NE(w.token(), admitted);
    // A change that the current token would carry out: prepared, or begun and pending.
    std::optional<std::string> id = prepare(w);
    if (!confirming) {
      // A recovery needs a journal that is begun and pending, so it is written here directly, and
      // the id is cleared to select that way of switching.
      ASSERT_TRUE(verify_saved_clone(w.selection_file(), (*pending_state(w.app())->slot.lock().value())->change));
      id.reset();
    }
    const std::string saved = read_file(w.selection_file());
    // Calls the switch below the command layer, because a command takes its token from the
    // headers; this way an outdated token reaches the switch as if it had been admitted earlier.
    const auto switched = [&w, &id](std::string token) {
      auto result = testing::run_task(w.app(), commands::repository_change::run_switch(w.app(), std::move(token), id));
      return result ? veltrix::record::to_json_text(*result) : veltrix::record::to_json_text(result.error());
    };
    // The overtaken switch gives up without writing, and the exclusive lease can be taken right
    // after it, so it has not kept the gate closed.
    EXPECT_EQ(switched(admitted), R"("changed")");
    EXPECT_THAT(repository_access::try_exclusive_lease(w.app()), Succeeds());
    EXPECT_EQ(read_file(w.selection_file()), saved);
    EXPECT_EQ(w.workspace_root(), w.clone);

    // The same change goes through with the current token, which shows that the outdated token was
    // the only reason for the refusal above.
    EXPECT_EQ(switched(w.token()), R"({"kind":"activated","path":)" + json_text(fs::canonical(w.other).string()) + "}");
  }
}

TEST_F(RepositoryChange, AnAbandonedPrepareKeepsItsLeaseUntilItsPreparationReturns) {
  World w(repos, "abandoned");
  const std::string first = prepare(w);
  // The second preparation stops where it keeps its change, whose slot the test holds.
  std::optional<veltrix::platform::Guarded<std::shared_ptr<const PendingEntry>>::Access> slot(
      pending_state(w.app())->slot.lock().value());
  // Dispatch returns without waiting for the command, and the responder drops the answer, as when
  // the sender has gone away.
  ipc::dispatch(w.app(), ipc::command_table(),
                ipc::Request{"prepare_repository_change", R"({"path":)" + json_text(w.other.string()) + "}",
                             w.headers(), ipc::Responder("prepare_repository_change", [](ipc::Answer) {})});
  // Nobody waits for that answer. Once it is admitted (a confirmation sent before could
  // take the repository first), a confirmation of the first change comes.
  for (int i = 0; i < 400 && repository_access::read_leases_out(w.app()) == 0; ++i) std::this_thread::sleep_for(5ms);
  // One lease is out: the second preparation has been admitted and is held up at the slot.
  ASSERT_EQ(repository_access::read_leases_out(w.app()), 1U);
  auto confirmed = std::async(std::launch::async, [&] { return confirm(w, first); });
  // Waits until the confirmation has closed the gate to new readers, so the check below measures
  // its wait and not the time its thread needs to start.
  for (int i = 0; i < 400 && repository_access::read_lease(w.app()); ++i) std::this_thread::sleep_for(25ms);
  EXPECT_FALSE(repository_access::read_lease(w.app()));
  // The confirmation is still waiting after 200 ms, because the preparation keeps its lease even
  // though its answer is no longer wanted. Were the lease freed early, the confirmation could run
  // beside it.
  EXPECT_EQ(confirmed.wait_for(200ms), std::future_status::timeout);
  // Lets the preparation store its change and return its lease, which in turn lets the
  // confirmation in.
  slot.reset();
  ASSERT_EQ(confirmed.wait_for(30s), std::future_status::ready);
  // It ran after the preparation, which replaced the change it names.
  EXPECT_EQ(confirmed.get(), (ipc::Answer{false, R"("changed")"}));
  EXPECT_EQ(w.workspace_root(), w.clone);
  EXPECT_NE((*pending_state(w.app())->slot.lock().value())->change.id, first);
}

TEST_F(RepositoryChange, OutcomeAndPendingFollowTheChange) {
  World w(repos, "follow");
  EXPECT_EQ(outcome(w, "abc"), (ipc::Answer{false, R"("changed")"}));
  EXPECT_EQ(outcome(w, kUnknownId), (ipc::Answer{true, R"({"kind":"unknown"})"}));
  const std::string id = prepare(w);
  // Prepared but not begun: the id is known from memory, while nothing in the selection file
  // mentions it. That is also why the query for a pending change still answers null.
  EXPECT_EQ(outcome(w, id), (ipc::Answer{true, R"({"kind":"not_committed"})"}));
  EXPECT_EQ(outcome(w, kUnknownId), (ipc::Answer{true, R"({"kind":"unknown"})"}));
  EXPECT_EQ(send(w, "pending_repository_change"), (ipc::Answer{true, "null"}));

  // The begin written, the activation not yet: selected, and recovery is required.
  PendingEntry entry = **pending_state(w.app())->slot.lock().value();
  // From here the journal decides the answers: the selection names the new clone while the old one
  // is still mounted, so the outcome is selected and recovery is required.
  ASSERT_TRUE(verify_saved_clone(w.selection_file(), entry.change));
  const std::string destination = json_text(fs::canonical(w.other).string());
  EXPECT_EQ(outcome(w, id), (ipc::Answer{true, R"({"kind":"selected","path":)" + destination +
                                                   R"(,"recovery_required":true})"}));
  EXPECT_EQ(send(w, "pending_repository_change"), (ipc::Answer{true, destination}));
  // The recovery finishes the journal without being given an id. After it nothing is pending, so a
  // second recovery is answered as changed and does not activate again.
  EXPECT_EQ(send(w, "recover_repository_change"), (ipc::Answer{true, R"({"kind":"activated","path":)" + destination + "}"}));
  EXPECT_EQ(send(w, "pending_repository_change"), (ipc::Answer{true, "null"}));
  EXPECT_EQ(send(w, "recover_repository_change"), (ipc::Answer{false, R"("changed")"}));
}

TEST_F(RepositoryChange, SelectionIsPreviousOnlyForTheUnchangedPreviousClone) {
  World w(repos, "previous");
  // Just the previous clone is filled in, since the comparison is about that side of the change.
  PendingEntry entry;
  entry.change.previous = selection::identify_clone(w.clone).value();
  const fs::path link = w.dir / "clone-link";
  fs::create_directory_symlink(w.clone, link);
  selection::CloneIdentity changed = entry.change.previous.identity;
  // Flipping the lowest bit always gives a different byte, for example 6 becomes 7, whatever id
  // the file system gave the directory.
  changed.git.file_id[0] ^= 1;
  struct Case {
    std::string name;
    selection::SavedSelection saved;
    bool previous;
  };
  const auto& identity = entry.change.previous.identity;
  // A link to the same folder still counts as the previous clone. A pending change, a missing or
  // different identity, or another folder each suffice to say no, even when the remaining parts
  // agree.
  const Case cases[] = {
      {"the previous clone", {w.clone, identity, false}, true},
      {"through a link", {link, identity, false}, true},
      {"with a pending change", {w.clone, identity, true}, false},
      {"without identity", {w.clone, std::nullopt, false}, false},
      {"another identity", {w.clone, changed, false}, false},
      {"another folder", {w.other, identity, false}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(selection_is_previous(entry, c.saved), c.previous);
  }
}

TEST_F(RepositoryChange, PathsThatAreNotUtf8ShowTheReplacementCharacter) {
  World w(repos, "lossy");
  // The byte 0xFF does not occur in valid UTF-8. The text shows U+FFFD in its place, whose
  // encoding is the three bytes EF BF BD, so it can be put into JSON but no longer names the
  // folder on disk.
  const fs::path odd = w.dir / "b\xff";
  EXPECT_EQ(path_text(odd), (w.dir / "b\xEF\xBF\xBD").string());
  Committed change = w.confirmed_change();
  change.destination.path = odd;
  auto lease = repository_access::try_exclusive_lease(w.app());
  ASSERT_THAT(lease, Succeeds());
  // The journal on disk names the real destination, while the change given here points to the odd
  // path. The activation ends in a required recovery, and its path is the readable text, not the
  // raw bytes.
  EXPECT_EQ(activate_journal(w.app(), *lease, change),
            (std::variant<Activated, RecoveryRequired>(RecoveryRequired{(w.dir / "b\xEF\xBF\xBD").string()})));
}

}  // namespace
}  // namespace veltrix_lib::data_folder::switching
