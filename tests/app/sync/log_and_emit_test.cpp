// The sync event choke point with a recording sink and real files: what is logged and
// under which context, what is sent in which envelope, the outcome table it feeds, the
// warnings that never stop a send, and batches.
#include "app/sync/log.hpp"

#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/lib/repository_context.hpp"
#include "app/sync/sync_events_fixture.hpp"
#include "platform/log.hpp"
#include "support/expected_matchers.hpp"

namespace veltrix_lib::sync::log {
namespace {

using veltrix::testing::Succeeds;

namespace fs = std::filesystem;
using testing::prompt;
using testing::push_failed;
using testing::pushed;
using testing::skill;
using veltrix::testing::read_file;
using veltrix::testing::write_file;
namespace kinds = ipc::dto::sync_events;

// Adds to the shared sync events fixture the two texts the cases compare against: the envelope
// expected around a payload, and the log file that a piece of work leaves behind.
class LogAndEmit : public testing::SyncEventsTest {
 protected:
  // The payload is pasted in as it stands, so it must already be compact JSON with its members in
  // the order they are sent. The token is read when this is called, so a case that advances the
  // context between two sends has to spell out its envelopes itself.
  std::string envelope(const std::string& payload) {
    return R"({"context":")" + repository_context::current_token(app()) + R"(","payload":)" + payload + "}";
  }
  // The log is shut down before its file is read, so the returned text comes from a finished log.
  // A failed set-up is reported, but the work still runs.
  std::string warnings_of(const std::function<void()>& work) {
    EXPECT_TRUE(veltrix::platform::configure_log({.folder = dir / "logs"}));
    work();
    veltrix::platform::shutdown_log();
    return read_file(dir / "logs" / "veltrix.log");
  }
};

// A full log of 200 entries "0" to "199".
void write_full_log(const fs::path& log) {
  // The `at` texts are plain numbers instead of times, so the first entry left tells how many were
  // dropped: "1" at the front means that one entry went. The context is null, so no per-context
  // rule holds an old entry back.
  std::string stored = R"({"_veltrix_store_version": 1, "entries": {"entries": [)";
  for (int n = 0; n < 200; ++n) {
    stored += (n > 0 ? "," : "") + std::string(R"({"at": ")") + std::to_string(n) +
              R"(", "context": null, "event": {"kind": "global_pause_changed", "paused": true}})";
  }
  write_file(log, stored + "]}}");
}

// How many times a file named `name` was moved into `folder` while `work` ran: one per
// saved-state transaction.
int transactions_on(const fs::path& folder, std::string_view name, const std::function<void()>& work) {
  // The watch is set before the work runs, and the kernel queues the moves until they are read
  // below. The descriptor is non-blocking so that the read loop ends with an error once the queue
  // is empty, instead of waiting for another move.
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  EXPECT_GE(fd, 0);
  EXPECT_GE(::inotify_add_watch(fd, folder.c_str(), IN_MOVED_TO), 0);
  work();
  int moves = 0;
  // The bytes are read back as inotify_event records, so the buffer needs the alignment of that
  // type.
  alignas(inotify_event) char buffer[64 * 1024];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
    for (char* at = buffer; at < buffer + n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      // A record may carry no name at all, and a name is padded with null bytes. Building the view
      // from the pointer stops at the first null, so the padding does not spoil the comparison.
      if (event->len > 0 && std::string_view(event->name) == name) ++moves;
      // Records vary in length: the fixed header is followed by `len` bytes of name and padding,
      // and the next record starts after those.
      at += sizeof(inotify_event) + event->len;
    }
  }
  ::close(fd);
  return moves;
}

// The log file must not even exist afterwards, so an event that is not logged does not leave an
// empty history behind either.
TEST_F(LogAndEmit, CycleCompletedIsSentButNeverLogged) {
  manage_runtime();
  ASSERT_TRUE(log_and_emit(app(), {kinds::CycleCompleted{}}));
  EXPECT_EQ(sent(), (std::vector{envelope(R"({"kind":"cycle_completed"})")}));
  EXPECT_FALSE(fs::exists(dir / "sync-log.json"));
}

// With 200 stored entries and one more the count would be 201, so "0" is dropped and "1" becomes
// the first. The target is in no registry, so the new entry has no context either and the cap
// alone decides.
TEST_F(LogAndEmit, TheAppendAfterAFullLogKeepsTheNewest200) {
  manage_runtime();
  write_full_log(dir / "sync-log.json");
  ASSERT_TRUE(log_and_emit(app(), {kinds::TargetPaused{"t9"}}));
  const auto entries = read_sync_log_entries(dir / "sync-log.json");
  ASSERT_THAT(entries, Succeeds());
  ASSERT_EQ(entries->size(), 200u);
  EXPECT_EQ(entries->front().at, "1");
  EXPECT_EQ(entries->back().event, (SyncEvent{kinds::TargetPaused{"t9"}}));
}

// 200 stored entries and 250 new ones make 450, so the stored ones and the first 50 of the batch
// fall out. All 250 events are still sent: being trimmed from the log does not keep an event from
// the sink.
TEST_F(LogAndEmit, ABatchLeavesTheFileOfSingleAppendsInOneTransaction) {
  manage_runtime();
  std::vector<SyncEvent> batch;
  for (int n = 0; n < 250; ++n) batch.push_back(pushed("t" + std::to_string(n), skill("alpha", "s")));
  write_full_log(dir / "sync-log.json");
  // A failed ASSERT_TRUE in here leaves the lambda and not the test, so the count is still taken
  // and the test goes on. The full log was written before the watch began and is not part of the
  // count.
  const int transactions = transactions_on(dir.path(), "sync-log.json", [&] { ASSERT_TRUE(log_and_emit_all(app(), batch)); });
  EXPECT_EQ(transactions, 1);

  const fs::path singles = dir / "singles" / "sync-log.json";
  fs::create_directories(singles.parent_path());
  write_full_log(singles);
  for (const SyncEvent& event : batch) {
    // The context is given by hand as the one log_and_emit_all derives from the artifact. The time
    // can be any text, as the comparison below leaves times out.
    ASSERT_TRUE(append_sync_log_entry(singles, {"t", "alpha", event}, saved_state::kActivityLogCap));
  }
  EXPECT_EQ(logged(), entries_without_time(singles));
  EXPECT_EQ(logged().size(), 200u);
  EXPECT_EQ(sent().size(), 250u);
}

TEST_F(LogAndEmit, EachEntryIsFiledUnderItsContext) {
  manage_runtime();
  register_targets("alpha", {"t-alpha"});
  register_targets("beta", {"t-beta"});
  struct Case {
    SyncEvent event;
    std::optional<std::string> context;
  };
  const ipc::dto::providers::EclipsedProviderCopyDto eclipsed{"codex",       "beta",   "memories/x/AGENTS.md",
                                                              "x/AGENTS.md", "t-beta", "x/AGENTS.override.md"};
  // A copy is filed by its artifact and not by its target: the prompt sent to "t-alpha" has no
  // context, although that target is registered under "alpha". Events about a target look it up in
  // the registry, a dedupe goes by the second id, and a migrated memory goes by the
  // "contexts/<slug>/" start of its path. A failed repository has no context even for a registered
  // target.
  const std::vector<Case> cases = {
      {pushed("t-alpha", skill("alpha", "s")), "alpha"},
      {push_failed("t-x", skill("global", "s"), "codex"), "global"},
      {pushed("t-alpha", prompt("p")), std::nullopt},
      {{kinds::TargetPaused{"t-beta"}}, "beta"},
      {{kinds::TargetPaused{"t-unknown"}}, std::nullopt},
      {{kinds::TargetResumed{"global-auto"}}, "global"},
      {{kinds::TargetDeduped{"t-alpha", "t-beta", std::nullopt}}, "beta"},
      {{kinds::MemoryMigrated{"contexts/alpha/memories/x/AGENTS.md", kinds::MemoryMigrationOutcome::Renamed, {}}},
       "alpha"},
      {{kinds::MemoryMigrated{"memories/x/AGENTS.md", kinds::MemoryMigrationOutcome::Renamed, {}}}, std::nullopt},
      {{kinds::GlobalTargetChurning{"CLAUDE.md", 4}}, "global"},
      {{kinds::GlobalPauseChanged{true}}, std::nullopt},
      {{kinds::TargetRepositoryFailed{"t-alpha", "bad"}}, std::nullopt},
      {{kinds::DeleteResolved{"beta", "skills/s/SKILL.md", skill("beta", "s"), std::nullopt}}, "beta"},
      {{kinds::ProviderEclipsed{eclipsed}}, "beta"},
  };
  for (const Case& c : cases) ASSERT_TRUE(log_and_emit(app(), c.event));
  const auto entries = read_sync_log_entries(dir / "sync-log.json");
  ASSERT_THAT(entries, Succeeds());
  // Entries are matched to cases by position below, so each case has to lead to exactly one entry.
  // An event that is sent but not logged cannot stand in the table.
  ASSERT_EQ(entries->size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(kinds::kind_name(cases[i].event));
    EXPECT_EQ((*entries)[i].context, cases[i].context);
    EXPECT_EQ((*entries)[i].event, cases[i].event);
  }
}

// Without a registry file the answer for "global-auto" has to come from the id itself. Another id
// then has no context, which is not an error: its event is logged and the lookup yields nothing.
TEST_F(LogAndEmit, TheGlobalAutoTargetIsGlobalWithoutARegistry) {
  manage_runtime();
  ASSERT_TRUE(log_and_emit_all(app(), {{kinds::TargetPaused{"global-auto"}}, {kinds::TargetPaused{"t-alpha"}}}));
  EXPECT_FALSE(fs::exists(dir / "sync-targets.json"));
  EXPECT_EQ(logged(), (std::vector<std::string>{
                          R"({"context":"global","event":{"kind":"target_paused","target_id":"global-auto"}})",
                          R"({"context":null,"event":{"kind":"target_paused","target_id":"t-alpha"}})"}));
  EXPECT_EQ(context_of_target(dir / "sync-targets.json", "global-auto"), "global");
  EXPECT_EQ(context_of_target(dir / "sync-targets.json", "t-alpha"), std::nullopt);
}

TEST_F(LogAndEmit, TheEnvelopeCarriesTheTokenReadAtEachSend) {
  ManagedSyncRuntime& runtime = manage_runtime();
  const std::string before = repository_context::current_token(app());
  // Sends are counted from 1, so the token moves on during the first send. The second envelope
  // therefore has to carry a token read after that and not one taken once for the batch.
  on_send = [&](std::size_t n) -> std::expected<void, std::string> {
    if (n == 1) repository_context::context(app())->advance();
    return {};
  };
  ASSERT_TRUE(log_and_emit_all(app(), {pushed("t1", skill("alpha", "a")), pushed("t1", skill("alpha", "b"))}));
  const std::string after = repository_context::current_token(app());
  ASSERT_NE(before, after);
  // The text stops inside the quotes of the slug, so that each expected envelope can add its own
  // slug and the closing part.
  const std::string body =
      R"({"kind":"pushed","target_id":"t1","artifact_id":{"kind":"skill","context":{"kind":"named","slug":"alpha"},"slug":")";
  EXPECT_EQ(sent(), (std::vector<std::string>{
                        R"({"context":")" + before + R"(","payload":)" + body + R"(a"},"provider":null}})",
                        R"({"context":")" + after + R"(","payload":)" + body + R"(b"},"provider":null}})"}));
  // The outcomes were recorded under the token of the batch.
  EXPECT_EQ((*runtime.lock())->clone.outcomes.scope(), before);
  EXPECT_EQ((*runtime.lock())->clone.outcomes.rows().size(), 2u);
}

// The poisoned lock is met before anything is logged or sent, so even CycleCompleted, which is not
// logged, does not go out. A runtime that is not managed at all is different: there the event is
// still sent.
TEST_F(LogAndEmit, APoisonedRuntimeLogsAndSendsNothing) {
  veltrix_lib::testing::poison(manage_runtime());
  EXPECT_EQ(log_and_emit_all(app(), {pushed("t1", skill("alpha", "a")), {kinds::CycleCompleted{}}}),
            std::unexpected(std::string("sync runtime lock poisoned")));
  EXPECT_TRUE(sent().empty());
  EXPECT_FALSE(fs::exists(dir / "sync-log.json"));
}

TEST_F(LogAndEmit, WhatKeepsAnEntryOutIsWarnedAndTheEventStillSent) {
  struct Case {
    std::string name;
    bool managed;
    std::string warning;
  };
  // The order of the cases matters. The first needs an app without a runtime, and the second adds
  // one that stays for the rest of the test.
  for (const Case& c :
       {Case{"not managed", false, "sync-log: SyncRuntime not managed; append skipped"},
        Case{"append failed", true,
             "sync-log: append failed: Activity history is invalid; its original file was preserved"}}) {
    SCOPED_TRACE(c.name);
    if (c.managed) {
      manage_runtime();
      // The history lacks its "entries" member, which makes it invalid. The append must fail and
      // leave these bytes alone, as the last check confirms.
      write_file(dir / "sync-log.json", R"({"_veltrix_store_version": 1})");
    }
    const std::size_t before = sent().size();
    const std::string log = warnings_of([&] { EXPECT_TRUE(log_and_emit(app(), {kinds::TargetPaused{"t1"}})); });
    EXPECT_NE(log.find("[warning] [veltrix_lib::sync::log] " + c.warning + "\n"), std::string::npos) << log;
    EXPECT_EQ(sent().size(), before + 1);
  }
  EXPECT_EQ(read_file(dir / "sync-log.json"), R"({"_veltrix_store_version": 1})");
}

TEST_F(LogAndEmit, ALoggedDetectionLosesItsTextsWhileItsEnvelopeKeepsThem) {
  ManagedSyncRuntime& runtime = manage_runtime();
  register_targets("alpha", {"t1"});
  // The result of lock() is a temporary that ends with this statement, so nothing is held when
  // log_and_emit needs the runtime below.
  const std::uint64_t generation = (*runtime.lock())->config_generation;
  ipc::dto::sync::SyncConflictDto conflict{
      "alpha",
      "skills/s/SKILL.md",
      skill("alpha", "s"),
      ipc::dto::sync::ConflictDataSideDto{"hd", "data text"},
      {{"t1", "Repo", "ht", "target text", ipc::dto::sync::FileDivergenceDto::Conflict}},
      {{"t1", "ht", ipc::dto::sync::FileDivergenceDto::Conflict}},
      generation,
      0};
  // The revision passed in is 0, but the envelope and the stored entry both carry 1, so the number
  // is assigned on the way.
  ASSERT_TRUE(log_and_emit(app(), {kinds::ConflictDetected{conflict, 0}}));
  const std::string sides = R"(,"artifact_id":{"kind":"skill","context":{"kind":"named","slug":"alpha"},"slug":"s"},)";
  EXPECT_EQ(
      sent(),
      (std::vector{envelope(
          R"({"kind":"conflict_detected","conflict":{"context":"alpha","relative_path":"skills/s/SKILL.md")" + sides +
          R"("data":{"hash":"hd","text":"data text"},"targets":[{"target_id":"t1","target_label":"Repo","hash":"ht","text":"target text","divergence":"conflict"}]},"revision":1})")}));
  const auto entries = read_sync_log_entries(dir / "sync-log.json");
  ASSERT_THAT(entries, Succeeds());
  ASSERT_EQ(entries->size(), 1u);
  const auto& stored = std::get<kinds::ConflictDetected>(entries->front().event.value);
  EXPECT_EQ(stored.revision, 1u);
  ASSERT_TRUE(stored.conflict->data);
  // The hashes stay in the stored entry and only the texts are emptied, so the log still tells
  // which versions were in conflict without holding their contents.
  EXPECT_EQ(stored.conflict->data->hash, "hd");
  EXPECT_EQ(stored.conflict->data->text, "");
  ASSERT_EQ(stored.conflict->targets.size(), 1u);
  EXPECT_EQ(stored.conflict->targets[0].hash, "ht");
  EXPECT_EQ(stored.conflict->targets[0].text, "");
  // The mirror keeps the texts.
  EXPECT_EQ((*runtime.lock())->clone.active_conflicts.begin()->second.conflict.targets[0].text, "target text");
}

TEST_F(LogAndEmit, AFailedSendStopsNoLaterEventAndIsTheResult) {
  manage_runtime();
  // The second and third sends both fail with different texts. The result is the first failure,
  // "window gone 2", and the later one does not replace it.
  on_send = [](std::size_t n) -> std::expected<void, std::string> {
    if (n >= 2) return std::unexpected("window gone " + std::to_string(n));
    return {};
  };
  const std::vector<SyncEvent> batch = {
      {kinds::TargetPaused{"t1"}}, {kinds::TargetPaused{"t2"}}, {kinds::TargetPaused{"t3"}}};
  EXPECT_EQ(log_and_emit_all(app(), batch), std::unexpected(std::string("window gone 2")));
  // The sink records a send before its result is known, so the two failed ones count as well.
  EXPECT_EQ(sent().size(), 3u);
  const auto entries = read_sync_log_entries(dir / "sync-log.json");
  ASSERT_THAT(entries, Succeeds());
  ASSERT_EQ(entries->size(), 3u);
  EXPECT_EQ(entries->back().event, batch.back());
}

TEST_F(LogAndEmit, ReadingWithAContextKeepsItsEntriesAndThoseOfNone) {
  manage_runtime();
  register_targets("alpha", {"t-alpha"});
  ASSERT_TRUE(log_and_emit_all(app(), {{kinds::TargetPaused{"t-alpha"}},
                                       {kinds::GlobalPauseChanged{true}},
                                       {kinds::TargetPaused{"global-auto"}},
                                       {kinds::TargetResumed{"t-alpha"}}}));
  auto read = [&](std::optional<std::string> context) {
    std::vector<std::string> kinds_read;
    const auto entries = read_sync_log(dir / "sync-log.json", context);
    EXPECT_TRUE(entries) << entries.error();
    // On a failed read value_or yields an empty list, so the failure reported above is followed by
    // an empty result and not by an access to a missing value. The loop keeps that temporary list
    // alive.
    for (const SyncLogEntryDto& entry : entries.value_or(std::vector<SyncLogEntryDto>{})) {
      kinds_read.push_back(std::string(kinds::kind_name(entry.event)) + "@" + entry.context.value_or("-"));
    }
    return kinds_read;
  };
  EXPECT_EQ(read("alpha"),
            (std::vector<std::string>{"target_paused@alpha", "global_pause_changed@-", "target_resumed@alpha"}));
  // No context means no filter, so all four entries come back and not just the one without a
  // context.
  EXPECT_EQ(read(std::nullopt).size(), 4u);
  // The context must match as a whole: "alph" is a prefix of "alpha" and still gets nothing but
  // the entry without a context.
  EXPECT_EQ(read("alph"), (std::vector<std::string>{"global_pause_changed@-"}));
}

}  // namespace
}  // namespace veltrix_lib::sync::log
