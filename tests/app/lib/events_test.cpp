// The three event channels: envelopes on their names, the token read at the send, the
// kinds that skip the activity log, and a failed append that still sends.
#include "app/lib/events.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <variant>

#include "app/test_app.hpp"
#include "platform/log.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::probe_events {

// Stand-ins for the payload records of the sync engine, the pull-request runtime and
// the watcher: tagged by "kind", one channel each.
struct SyncProbe {
  struct Pushed {
    std::string path;
  };
  struct CycleCompleted {};
  // A default `SyncProbe{}` holds the first alternative, Pushed with an empty path; the registry
  // tests send exactly that.
  std::variant<Pushed, CycleCompleted> value;
};
struct PrProbe {
  struct PrCreated {
    std::uint32_t number;
  };
  struct PrPullHeadAdvanced {};
  struct PrRefreshing {};
  struct PrRefreshComplete {};
  // `PrProbe{}` likewise holds PrCreated with number 0, because the variant value-initializes its
  // first alternative.
  std::variant<PrCreated, PrPullHeadAdvanced, PrRefreshing, PrRefreshComplete> value;
};
struct WatcherProbe {
  struct WorkflowDenylist {};
  std::variant<WorkflowDenylist> value;
};

}  // namespace veltrix_lib::probe_events

namespace veltrix_lib::ipc::dto {
// Ties the payload type to its channel at compile time. A specialization has to be declared before
// the first use that would instantiate the template for this type, so these stand above the tests.
template <>
struct EventChannelOf<probe_events::SyncProbe> {
  static constexpr EventChannel value = EventChannel::sync;
};
template <>
struct EventChannelOf<probe_events::PrProbe> {
  static constexpr EventChannel value = EventChannel::pr;
};
template <>
struct EventChannelOf<probe_events::WatcherProbe> {
  static constexpr EventChannel value = EventChannel::watcher;
};
}  // namespace veltrix_lib::ipc::dto

namespace veltrix::record {
using namespace veltrix_lib::probe_events;
// Describes the JSON form: the alternative's name in snake case goes under "kind" and its fields
// stand beside it, so Pushed{"skills/a.md"} becomes {"kind":"pushed","path":"skills/a.md"}. An
// alternative without fields leaves just the kind.
template <>
inline const auto record_of<SyncProbe> = tagged_union(
    "SyncProbe", "veltrix_lib::probe_events", &SyncProbe::value, rename_all(snake_case), tag("kind"),
    variant<SyncProbe::Pushed>("Pushed", "", field("path", &SyncProbe::Pushed::path)),
    variant<SyncProbe::CycleCompleted>("CycleCompleted", ""));
// The prefix stays part of the kind: PrCreated{12} becomes {"kind":"pr_created","number":12}.
template <>
inline const auto record_of<PrProbe> = tagged_union(
    "PrProbe", "veltrix_lib::probe_events", &PrProbe::value, rename_all(snake_case), tag("kind"),
    variant<PrProbe::PrCreated>("PrCreated", "", field("number", &PrProbe::PrCreated::number)),
    variant<PrProbe::PrPullHeadAdvanced>("PrPullHeadAdvanced", ""),
    variant<PrProbe::PrRefreshing>("PrRefreshing", ""), variant<PrProbe::PrRefreshComplete>("PrRefreshComplete", ""));
template <>
inline const auto record_of<WatcherProbe> =
    tagged_union("WatcherProbe", "veltrix_lib::probe_events", &WatcherProbe::value, rename_all(snake_case),
                 tag("kind"), variant<WatcherProbe::WorkflowDenylist>("WorkflowDenylist", ""));
}  // namespace veltrix::record

namespace veltrix_lib::lib::events {
namespace {

using probe_events::PrProbe;
using probe_events::SyncProbe;
using probe_events::WatcherProbe;
using testing::SentEvent;

// Mounts all three event types before each test body, since sending a type that is not mounted
// throws. The constructor may use `test_app` because members are built before the constructor body
// runs.
class Events : public ::testing::Test {
 protected:
  Events() { mount_events(app(), collect_event_types<SyncProbe, PrProbe, WatcherProbe>()); }
  lib::App& app() { return test_app.app(); }
  // Asks for the current token on each call, so a test that needs an older one has to copy it
  // before the context advances.
  std::string token() { return repository_context::current_token(app()); }

  testing::TestApp test_app;
};

TEST_F(Events, TheCollectionNamesTheThreeChannelsInOrder) {
  auto events = collect_event_types<SyncProbe, PrProbe, WatcherProbe>();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].name, "repository-sync-event");
  EXPECT_EQ(events[1].name, "repository-pr-event");
  EXPECT_EQ(events[2].name, "repository-watcher-event");
  // The entry also carries the type of the whole envelope, not that of the bare payload.
  EXPECT_EQ(events[0].envelope, std::type_index(typeid(RepositoryEvent<SyncProbe>)));
}

TEST_F(Events, EnvelopesCarryTheTokenFirstAndThePayload) {
  ASSERT_TRUE(send(app(), SyncProbe{SyncProbe::Pushed{"skills/a.md"}}));
  ASSERT_TRUE(send(app(), PrProbe{PrProbe::PrCreated{12}}));
  // `emit` takes a finished envelope and leaves its context alone, so "captured/0" arrives as
  // given, while `send` fills in the current token itself.
  ASSERT_TRUE(emit(app(), RepositoryEvent<WatcherProbe>{"captured/0", WatcherProbe{}}));
  // The comparison is on the exact JSON text, so it also fixes the order: context before payload,
  // kind before the other fields.
  EXPECT_EQ(test_app.events(),
            (std::vector<SentEvent>{
                {"repository-sync-event",
                 R"({"context":")" + token() + R"(","payload":{"kind":"pushed","path":"skills/a.md"}})"},
                {"repository-pr-event",
                 R"({"context":")" + token() + R"(","payload":{"kind":"pr_created","number":12}})"},
                {"repository-watcher-event", R"({"context":"captured/0","payload":{"kind":"workflow_denylist"}})"},
            }));
}

TEST_F(Events, TheTokenIsReadWhenTheEventIsSent) {
  const std::string before = token();
  // Moves the context on after the old token was copied. An event that carried a token cached at
  // mounting would still show the old one.
  repository_context::context(app())->advance();
  ASSERT_TRUE(send(app(), SyncProbe{SyncProbe::CycleCompleted{}}));
  ASSERT_EQ(test_app.events().size(), 1u);
  EXPECT_NE(before, token());
  EXPECT_EQ(test_app.events()[0].json, R"({"context":")" + token() + R"(","payload":{"kind":"cycle_completed"}})");
}

TEST_F(Events, SomeKindsAreSentButNeverLogged) {
  std::vector<std::string> appended;
  // Generic, because it is called with both payload types. It notes the kind of each payload that
  // reaches the activity log, in order.
  auto append = [&](const auto& payload) -> std::expected<void, std::string> {
    appended.push_back(event_kind(payload));
    return {};
  };
  for (const SyncProbe& event : {SyncProbe{SyncProbe::Pushed{"a"}}, SyncProbe{SyncProbe::CycleCompleted{}}}) {
    ASSERT_TRUE(log_and_send(app(), event, append));
  }
  for (const PrProbe& event : {PrProbe{PrProbe::PrCreated{1}}, PrProbe{PrProbe::PrPullHeadAdvanced{}},
                               PrProbe{PrProbe::PrRefreshing{}}, PrProbe{PrProbe::PrRefreshComplete{}}}) {
    ASSERT_TRUE(log_and_send(app(), event, append));
  }
  // Six events go out but two are appended: cycle_completed, pr_pull_head_advanced, pr_refreshing
  // and pr_refresh_complete skip the append and still reach the sink.
  EXPECT_EQ(appended, (std::vector<std::string>{"pushed", "pr_created"}));
  EXPECT_EQ(test_app.events().size(), 6u);
}

TEST_F(Events, AFailedAppendIsAWarningAndTheEventIsStillSent) {
  veltrix::testing::TempDir logs;
  ASSERT_TRUE(veltrix::platform::configure_log({.folder = logs.path()}));
  // Fails for whatever payload it gets, so both channels take the warning path while
  // `log_and_send` still reports success.
  auto failing = [](const auto&) -> std::expected<void, std::string> {
    return std::unexpected(std::string("Could not encode activity history"));
  };
  EXPECT_TRUE(log_and_send(app(), SyncProbe{SyncProbe::Pushed{"a"}}, failing));
  EXPECT_TRUE(log_and_send(app(), PrProbe{PrProbe::PrCreated{2}}, failing));
  // Logging ends before the file is read, and before the temporary folder that holds it is
  // removed.
  veltrix::platform::shutdown_log();
  EXPECT_EQ(test_app.events().size(), 2u);
  const std::string log = veltrix::testing::read_file(logs / "veltrix.log");
  // The payload's channel decides both the log target and the prefix: sync::log with "sync-log",
  // pr::log with "pr-log".
  EXPECT_NE(log.find("[warning] [veltrix_lib::sync::log] sync-log: append failed: Could not encode activity history"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("[warning] [veltrix_lib::pr::log] pr-log: append failed: Could not encode activity history"),
            std::string::npos)
      << log;
}

TEST_F(Events, ASinkFailureGoesBackToTheSender) {
  // Unlike a failed append, a failed sink is the sender's result, with the sink's text passed on
  // unchanged.
  test_app.sink_failure = "no window";
  auto sent = send(app(), SyncProbe{SyncProbe::Pushed{"a"}});
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error(), "no window");
}

TEST(EventRegistry, SendingBeforeMountingIsAProgrammingFault) {
  testing::TestApp test_app;
  EXPECT_THROW((void)send(test_app.app(), SyncProbe{}), std::logic_error);
  // Mounting is checked per type: with PrProbe alone in the registry a SyncProbe still throws, and
  // a PrProbe goes through.
  mount_events(test_app.app(), {event_type<PrProbe>()});
  EXPECT_THROW((void)send(test_app.app(), SyncProbe{}), std::logic_error);
  EXPECT_TRUE(send(test_app.app(), PrProbe{}));
}

TEST(EventRegistry, WithoutASinkSendingSucceedsQuietly) {
  // A plain App rather than a TestApp, so nothing receives the event. The types are mounted all
  // the same, which keeps this case apart from the throwing one above.
  lib::App app;
  mount_events(app, collect_event_types<SyncProbe, PrProbe, WatcherProbe>());
  EXPECT_TRUE(send(app, SyncProbe{}));
}

TEST(EventDescriptions, EnvelopesAreNamedRecordsOfTheirModule) {
  veltrix::record::TypeCollection collection;
  // Describing an envelope also adds its payload type to the collection, which the last assertion
  // of this test relies on.
  for (const EventType& event : collect_event_types<SyncProbe, PrProbe, WatcherProbe>()) event.describe(collection);
  const auto* sync = collection.find("veltrix_lib::ipc::dto::repository_events::RepositorySyncEvent");
  const auto* pr = collection.find("veltrix_lib::ipc::dto::repository_events::RepositoryPrEvent");
  const auto* watcher = collection.find("veltrix_lib::ipc::dto::repository_events::RepositoryWatcherEvent");
  ASSERT_TRUE(sync && pr && watcher);
  EXPECT_EQ(sync->module_path, "veltrix_lib::ipc::dto::repository_events");
  // `std::get` throws when the definition is not a struct with named fields, so another shape
  // fails the test here.
  const auto& fields = std::get<std::vector<veltrix::record::NamedField>>(
      std::get<veltrix::record::StructType>(watcher->definition->kind).fields);
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields[0].name, "context");
  // The leading space belongs to the stored doc text and has to match.
  EXPECT_EQ(fields[0].field.doc, " Captured when the watcher starts, never when its event thread emits.");
  EXPECT_EQ(fields[1].name, "payload");
  EXPECT_TRUE(collection.find("veltrix_lib::probe_events::WatcherProbe"));
}

}  // namespace
}  // namespace veltrix_lib::lib::events
