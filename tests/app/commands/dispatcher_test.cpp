// The protocol every command follows, over a table of probe commands: selection by the
// exact name, the admission first (busy, then stale, then recovery), the arguments in
// order, one answer in every case.
#include "app/commands/dispatcher.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "app/commands/protocol.hpp"
#include "app/data_folder/boot.hpp"
#include "app/data/selection.hpp"
#include "app/ipc/dto/pr_account.hpp"
#include "app/ipc/dto/pr_origin.hpp"
#include "app/lib/integration.hpp"
#include "app/repository/access.hpp"
#include "app/test_app.hpp"
#include "support/answer_texts.hpp"
#include "support/expected_matchers.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::ipc {
namespace {

using veltrix::testing::Succeeds;
using repository_access::AdmissionOutcome;
using repository_access::InspectionGuard;
using repository_access::RepositoryGuard;
using repository_access::RepositoryRequest;
using veltrix_lib::testing::TestApp;
using veltrix::testing::repository_refusal;

// Raised by `echo` and `pair`. It outlives a single test, so a test that reads it sets it to 0
// first.
std::atomic<int> body_runs{0};

// The guard is taken by value and so is held until the body ends. An absent `count` and a null one
// both arrive as an empty optional and give "a/absent" for the text "a".
std::expected<std::string, std::string> echo(RepositoryGuard, std::string text, std::optional<std::uint32_t> count) {
  ++body_runs;
  return text + "/" + (count ? std::to_string(*count) : "absent");
}

std::expected<std::string, std::string> pair(RepositoryGuard, std::string first, std::string second) {
  ++body_runs;
  return first + second;
}

// A body without a value to return is answered as JSON `null`.
std::expected<std::monostate, std::string> nothing(RepositoryGuard) { return std::monostate{}; }

// Checks that failure is decided by the kind of result and not by the text: the answer has to be a
// failure even though its error is empty.
std::expected<std::monostate, std::string> fails_empty(RepositoryGuard) { return std::unexpected(std::string()); }

std::string inspect(InspectionGuard) { return "inspected"; }

std::string open_door(std::string text) { return text; }

// Whether the request guard already gave its permit back when the body runs.
std::string token_only(RepositoryRequest request, lib::App& app) {
  // An exclusive lease can be had only while no read permit is out. The one taken for this check
  // is dropped at the end of the statement.
  const bool free = repository_access::try_exclusive_lease(app).has_value();
  return request.token + (free ? " released" : " held");
}

// With this admission the body receives the outcome itself. A refusal does not stop the command,
// so "busy" or "stale" travels as the text of a successful answer.
std::string outcome(AdmissionOutcome admission) {
  if (admission.result) return "admitted";
  return veltrix::record::to_value(admission.result.error()).as_string();
}

// The managed state is looked up by the dispatcher. If it has not been registered with the
// application, the command fails before this body runs.
std::expected<bool, std::string> needs_flags(RepositoryGuard, lib::State<integration::ManagedFlags> flags) {
  auto held = flags->lock();
  return held && (*held)->corvane_integration;
}

std::string throws(InspectionGuard, std::string) { throw std::runtime_error("boom"); }

// Which thread the blocking row's body ran on, and a gate the test opens to let it end.
std::atomic<std::thread::id> blocking_thread{};
// Null means that the body does not wait. A test points it at a promise on its own stack and must
// set it back before sending again, because `get_future` may be called only once on a promise.
std::promise<void>* release_blocking = nullptr;

std::expected<std::string, std::string> on_a_worker(RepositoryGuard, std::string text) {
  // Stored before the wait and before the throw, so the thread is known however the body ends.
  blocking_thread = std::this_thread::get_id();
  if (release_blocking != nullptr) release_blocking->get_future().wait();
  if (text.empty()) throw std::runtime_error("empty");
  return text + "?";
}

// The settings rows' bodies as they ran: their texts in the order they ended, how many
// ran at once at most, and the threads they ran on.
std::mutex settings_mutex;
// This list and the one of the threads are guarded by `settings_mutex`. The two counters are
// atomic and are used without it.
std::vector<std::string> settings_ended;
std::vector<std::thread::id> settings_threads;
std::atomic<int> settings_running{0};
std::atomic<int> settings_most{0};

std::expected<std::string, std::string> in_order(RepositoryGuard, std::string text, std::uint32_t sleep_ms) {
  const int now = ++settings_running;
  // Raises the maximum to `now` without a lock. A failed exchange reloads `most`, and the loop
  // ends once the stored value is at least `now`. Bodies that run one after another each see 1; a
  // second one overlapping the first would see 2 and leave 2 behind.
  for (int most = settings_most.load(); now > most && !settings_most.compare_exchange_weak(most, now);) {
  }
  // The sleep lies between raising and lowering the counter, so a body started meanwhile would be
  // counted as running at the same time.
  std::this_thread::sleep_for(std::chrono::milliseconds(sleep_ms));
  {
    std::lock_guard lock(settings_mutex);
    settings_ended.push_back(text);
    settings_threads.push_back(std::this_thread::get_id());
  }
  // Lowered before the possible throw below. Otherwise a panicking body would leave the count
  // raised for the ones after it.
  --settings_running;
  if (text.empty()) throw std::runtime_error("empty");
  return text;
}

// The lease is handed to the blocking job, which throws. The exception comes back as an error in
// `done` and does not escape from the awaiting coroutine.
asio::awaitable<std::expected<std::monostate, std::string>> panicking_job(RepositoryGuard guard, lib::App& app) {
  auto done = co_await repository_access::spawn_leased_blocking(app, guard.lease, [] {
    throw std::runtime_error("disk on fire");
  });
  if (!done) co_return std::unexpected(lib::panicked_text("panicking_job", done.error().message));
  co_return std::monostate{};
}

// Holds its answer until the test lets it go, so the test can see that the dispatcher
// returned first.
std::promise<void>* release_async = nullptr;
asio::awaitable<std::expected<std::string, std::string>> async_echo(InspectionGuard, lib::App& app,
                                                                    std::string text) {
  // Blocks the thread that runs the task until the test fulfils the promise, and is skipped when
  // the pointer is null.
  if (release_async) release_async->get_future().wait();
  // The text is captured by copy because the job runs on another thread.
  auto shout = [text] { return text + "!"; };
  auto upper = co_await lib::spawn_blocking(app.runtime(), std::move(shout));
  if (!upper) co_return std::unexpected(upper.error().message);
  co_return *upper;
}

asio::awaitable<std::string> async_throws(lib::App&) {
  // The `co_return` below is never reached, but it makes the function a coroutine. Without it the
  // exception would leave the plain call and not the awaited task.
  throw std::logic_error("no such state");
  co_return std::string();
}

// Fails with the origin failure `which` names, or with an Azure category.
std::expected<std::string, dto::pr::DetectOriginError> detect_fails(std::string which) {
  namespace d = git::detect_origin_error;
  if (which == "branch") return std::unexpected(dto::pr::DetectOriginError{d::DefaultBranchNotMain{"develop"}});
  if (which == "host") return std::unexpected(dto::pr::DetectOriginError{d::NotGitHub{"gitlab.example"}});
  return std::unexpected(dto::pr::DetectOriginError{d::NoOrigin{}});
}

// An error that is a bare enumerator, in contrast to the failures with fields above.
std::expected<std::string, dto::pr::AzureAuthFailure> azure_fails() {
  return std::unexpected(dto::pr::AzureAuthFailure::GcmMissing);
}

// The order of the rows matters: the description test reads rows 0, 4 and 10 by position, so a new
// probe belongs at the end. The name list of a row covers the decoded arguments alone. Guards, the
// application and managed state are not listed, which is why `needs_flags` has an empty list.
constexpr CommandTable kProbes{std::array{
    direct_command<&echo>("echo", Admission::repository, {"text", "count"}, " Echoes."),
    direct_command<&pair>("pair", Admission::repository, {"first", "second"}, ""),
    direct_command<&nothing>("nothing", Admission::repository, {}, ""),
    direct_command<&fails_empty>("fails_empty", Admission::repository, {}, ""),
    direct_command<&inspect>("inspect", Admission::inspection, {}, ""),
    direct_command<&open_door>("a_command_name_of_31_bytes_long", Admission::none, {"text"}, ""),
    direct_command<&token_only>("token_only", Admission::request, {}, ""),
    direct_command<&outcome>("outcome", Admission::admission, {}, ""),
    direct_command<&needs_flags>("needs_flags", Admission::repository, {}, ""),
    direct_command<&throws>("throws", Admission::inspection, {"text"}, ""),
    async_command<&panicking_job>("panicking_job", Admission::repository, {}, ""),
    async_command<&async_echo>("async_echo", Admission::inspection, {"text"}, ""),
    async_command<&async_throws>("async_throws", Admission::none, {}, ""),
    blocking_command<&on_a_worker>("on_a_worker", Admission::repository, {"text"}, ""),
    settings_command<&in_order>("in_order", Admission::repository, {"text", "sleep_ms"}, ""),
    direct_command<&detect_fails>("detect_fails", Admission::none, {"which"}, ""),
    direct_command<&azure_fails>("azure_fails", Admission::none, {}, ""),
}};
constexpr CommandIndex kTable = kProbes.index();

std::string json_text(std::string_view text) { return error_value_from_text(text); }

class Dispatcher : public ::testing::Test {
 protected:
  // Reads the current token at each call, so it keeps working after the repository context has
  // advanced. The other overload is for tests that send wrong, old or no headers.
  Answer send(std::string command, std::string body) {
    return veltrix_lib::testing::call(app(), kTable, std::move(command), std::move(body), test_app.current_headers());
  }
  Answer send(std::string command, std::string body, Headers headers) {
    return veltrix_lib::testing::call(app(), kTable, std::move(command), std::move(body), std::move(headers));
  }
  lib::App& app() { return test_app.app(); }

  // Each test gets a fixture of its own, so a recovery mark, a managed state or an advanced token
  // does not reach the next test.
  TestApp test_app;
};

TEST_F(Dispatcher, ATypedFailureTravelsInItsValueForm) {
  struct Case {
    std::string_view which;
    std::string_view error;
  };
  // The answers are compared as text, so the order of the keys counts: `branch` and `host` come
  // before `kind`.
  for (auto [which, error] : {Case{"branch", R"({"branch":"develop","kind":"default_branch_not_main"})"},
                              Case{"host", R"({"host":"gitlab.example","kind":"not_git_hub"})"},
                              Case{"none", R"({"kind":"no_origin"})"}}) {
    SCOPED_TRACE(which);
    const Answer answer = send("detect_fails", R"({"which":")" + std::string(which) + R"("})");
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.json, error);
  }
  const Answer azure = send("azure_fails", "{}");
  EXPECT_FALSE(azure.ok);
  // An enumerator without fields is a plain JSON string, not an object with a `kind`.
  EXPECT_EQ(azure.json, R"("gcm_missing")");
}

TEST_F(Dispatcher, SelectsOnlyTheExactName) {
  struct Case {
    std::string name;
    bool found;
  };
  // The near misses differ in case, in a space before or after, in length or in the last byte
  // only. The explicit length 5 in the last case keeps the NUL byte in the name, which building
  // the string from the literal alone would cut off.
  for (const auto& [name, found] : {Case{"echo", true}, Case{"Echo", false}, Case{"echo ", false},
                                    Case{" echo", false}, Case{"ech", false}, Case{"echp", false},
                                    Case{"ECHO", false}, Case{"", false},
                                    Case{"a_command_name_of_31_bytes_long", true},
                                    Case{"a_command_name_of_31_bytes_long_", false},
                                    Case{std::string("echo\0", 5), false}}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(kTable.find(name) != nullptr, found);
    // The answer is thrown away, since it is the return value that counts here. `echo` without
    // headers is refused, and the dispatcher still reports the command as found.
    Request request{name, "", {}, Responder(name, [](Answer) {})};
    EXPECT_EQ(dispatch_invoke(app(), kTable, std::move(request)), found);
  }
}

TEST_F(Dispatcher, AnUnknownNameIsAnsweredNotFoundAndLeftUntouched) {
  bool answered = false;
  Request request{"Echo", "{}", {}, Responder("Echo", [&](Answer) { answered = true; })};
  EXPECT_FALSE(dispatch_invoke(app(), kTable, std::move(request)));
  EXPECT_FALSE(answered);
  // `request` was handed over with std::move, but an unknown name must leave it intact, so that
  // the caller still has a responder to answer with. This is why it may be read here after the
  // move.
  EXPECT_FALSE(request.responder.answered());
  // Sent through the helper, the same names end in a failure that quotes the name exactly as it
  // was given.
  EXPECT_EQ(send("Echo", "{}"), (Answer{false, json_text("Command Echo not found")}));
  EXPECT_EQ(send("ech", "{}"), (Answer{false, json_text("Command ech not found")}));
}

TEST_F(Dispatcher, AnswersArgumentsInTheirDeclaredOrder) {
  struct Case {
    std::string command;
    std::string body;
    Answer answer;
  };
  // Arguments are decoded in the order of the row, whatever order the body has, and the first
  // failure ends the request. A wrong type and a number out of range have different texts: "3" is
  // an invalid type for a u32, -1 an invalid value. A body that is not JSON matters only when an
  // argument is read from it. `nothing` succeeds with one, while `echo` fails and speaks of a
  // bytes payload.
  const Case cases[] = {
      {"echo", R"({"text":"a","count":3})", {true, R"("a/3")"}},
      {"echo", R"({"text":"a"})", {true, R"("a/absent")"}},
      {"echo", R"({"text":"a","count":null})", {true, R"("a/absent")"}},
      {"echo", R"({"count":3})",
       {false, json_text("invalid args `text` for command `echo`: command echo missing required key text")}},
      {"echo", R"({"text":"a","count":"3"})",
       {false, json_text("invalid args `count` for command `echo`: invalid type: string \"3\", expected u32")}},
      {"echo", R"({"text":"a","count":-1})",
       {false, json_text("invalid args `count` for command `echo`: invalid value: integer `-1`, expected u32")}},
      {"echo", R"({"text":7})",
       {false, json_text("invalid args `text` for command `echo`: invalid type: integer `7`, expected a string")}},
      // A payload that is not an object is read as an object without keys.
      {"echo", "[1,2]",
       {false, json_text("invalid args `text` for command `echo`: command echo missing required key text")}},
      {"echo", "null",
       {false, json_text("invalid args `text` for command `echo`: command echo missing required key text")}},
      {"pair", R"({"first":"a"})",
       {false, json_text("invalid args `second` for command `pair`: command pair missing required key second")}},
      {"pair", R"({"second":"b","first":"a"})", {true, R"("ab")"}},
      {"nothing", "", {true, "null"}},
      {"nothing", "not json at all", {true, "null"}},
      {"fails_empty", "{}", {false, R"("")"}},
      {"a_command_name_of_31_bytes_long", R"({"text":"x"})", {true, R"("x")"}},
      {"echo", "{\"text\":",
       {false, json_text("invalid args `text` for command `echo`: command echo expected a value for key text but "
                         "the IPC call used a bytes payload")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command + " " + c.body);
    EXPECT_EQ(send(c.command, c.body), c.answer);
  }
}

TEST_F(Dispatcher, AFailedArgumentRunsNoBodyAndKeepsNoLease) {
  body_runs = 0;
  // The first argument is there and decodes. The second one is absent, which must be noticed
  // before the body starts.
  EXPECT_FALSE(send("pair", R"({"first":"a"})").ok);
  EXPECT_EQ(body_runs.load(), 0);
  // The admission had already granted a read lease when the decoding failed. That an exclusive
  // lease can be had now proves it was given back.
  EXPECT_TRUE(repository_access::try_exclusive_lease(app()).has_value());
}

TEST_F(Dispatcher, AStaleRequestDecodesNothing) {
  const std::string token = repository_context::current_token(app());
  const std::string header(kRepositoryContextHeader);
  struct Case {
    std::string label;
    Headers headers;
  };
  // The token must match byte for byte, so one more space or control byte makes it stale. "another
  // generation" replaces the last character with 1, which gives a different token as long as the
  // current one does not end in 1.
  const std::vector<Case> cases = {
      {"absent", {}},
      {"another name", {{"x-veltrix-context", token}}},
      {"empty", {{header, ""}}},
      {"a DEL byte", {{header, token + "\x7f"}}},
      {"a non-ASCII byte", {{header, token + "\xc3\xa9"}}},
      {"a line feed", {{header, token + "\n"}}},
      {"another generation", {{header, token.substr(0, token.size() - 1) + "1"}}},
      {"a space more", {{header, token + " "}}},
  };
  body_runs = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Malformed arguments would fail to decode; a stale request never gets that far.
    EXPECT_EQ(send("echo", R"({"text":5})", c.headers), (Answer{false, repository_refusal("stale")}));
    // The admissions for inspection and for a bare request check the token in the same way.
    // `outcome` is the exception: it succeeds and reports "stale" as its value.
    EXPECT_EQ(send("inspect", "{}", c.headers), (Answer{false, repository_refusal("stale")}));
    EXPECT_EQ(send("token_only", "{}", c.headers), (Answer{false, repository_refusal("stale")}));
    EXPECT_EQ(send("outcome", "{}", c.headers), (Answer{true, R"("stale")"}));
  }
  EXPECT_EQ(body_runs.load(), 0);
  EXPECT_TRUE(repository_access::try_exclusive_lease(app()).has_value());
}

TEST_F(Dispatcher, HeaderNamesIgnoreLetterCase) {
  // It is the header's name that may vary in case. The token is sent unchanged.
  Headers headers{{"X-Veltrix-Repository-Context", repository_context::current_token(app())}};
  EXPECT_EQ(send("echo", R"({"text":"a"})", headers), (Answer{true, R"("a/absent")"}));
}

TEST_F(Dispatcher, AnOldTokenIsStaleAfterAnActivation) {
  // Taken before the context advances, so they carry the earlier token. The last `send` below asks
  // for the headers again and is admitted.
  Headers old = test_app.current_headers();
  repository_context::context(app())->advance();
  EXPECT_EQ(send("echo", R"({"text":"a"})", old), (Answer{false, repository_refusal("stale")}));
  EXPECT_EQ(send("echo", R"({"text":"a"})"), (Answer{true, R"("a/absent")"}));
}

TEST_F(Dispatcher, BusyWhileTheGateIsHeldComesBeforeStale) {
  auto exclusive = repository_access::try_exclusive_lease(app());
  ASSERT_THAT(exclusive, Succeeds());
  EXPECT_EQ(send("echo", R"({"text":"a"})"), (Answer{false, repository_refusal("busy")}));
  // Without headers this request would be stale as well. The answer "busy" shows that the gate is
  // tried before the token is looked at.
  EXPECT_EQ(send("echo", R"({"text":"a"})", {}), (Answer{false, repository_refusal("busy")}));
  EXPECT_EQ(send("inspect", "{}", {}), (Answer{false, repository_refusal("busy")}));
  EXPECT_EQ(send("token_only", "{}"), (Answer{false, repository_refusal("busy")}));
  EXPECT_EQ(send("outcome", "{}"), (Answer{true, R"("busy")"}));
  // Commands without an admission do not wait for the gate.
  EXPECT_EQ(send("a_command_name_of_31_bytes_long", R"({"text":"x"})", {}), (Answer{true, R"("x")"}));
  { auto released = std::move(*exclusive); }
  // The lease was moved into an object of an inner block and ended with it, so the gate is open
  // again.
  EXPECT_EQ(send("echo", R"({"text":"a"})"), (Answer{true, R"("a/absent")"}));
}

TEST_F(Dispatcher, BusyWhileAnExclusiveTakerWaits) {
  // A read lease held by the test keeps the exclusive taker waiting for as long as the test wants.
  auto reader = repository_access::read_lease(app());
  ASSERT_THAT(reader, Succeeds());
  // Carries the lease out of the coroutine to the test. Until the reader lets go the future has no
  // value, which the checks below use to see that the taker is still waiting.
  std::promise<repository_access::ExclusiveRepositoryLease> granted;
  std::future<repository_access::ExclusiveRepositoryLease> exclusive = granted.get_future();
  asio::co_spawn(
      app().runtime().tasks(),
      [&]() -> asio::awaitable<void> { granted.set_value(co_await repository_access::acquire_exclusive(app())); },
      asio::detached);
  // The taker queues before it waits; from then on no read permit is handed out.
  for (int i = 0; i < 200 && send("echo", R"({"text":"a"})").ok; ++i) {
    // The taker queues on another thread at an unknown moment. The loop sends up to 200 requests
    // with 5 ms between them, about a second in all, and stops at the first refusal.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(send("echo", R"({"text":"a"})"), (Answer{false, repository_refusal("busy")}));
  // The refusal above comes from a taker that is merely waiting: it has not been granted anything
  // yet, since the reader is still held.
  EXPECT_EQ(exclusive.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  { auto released = std::move(*reader); }
  ASSERT_EQ(exclusive.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  {
    // Now the lease itself keeps requests out. It ends with this block, and the same request is
    // admitted afterwards.
    auto lease = exclusive.get();
    EXPECT_EQ(send("echo", R"({"text":"a"})"), (Answer{false, repository_refusal("busy")}));
  }
  EXPECT_EQ(send("echo", R"({"text":"a"})"), (Answer{true, R"("a/absent")"}));
}

TEST_F(Dispatcher, RecoveryRefusesOnlyTheRepositoryGuard) {
  // The flag is registered already set, as after a boot that needs recovery.
  app().manage(std::make_shared<data_folder::boot::BootRecovery>(true));
  body_runs = 0;
  // The argument has the wrong type on purpose. The answer is the recovery refusal and not a
  // decoding error, so nothing was decoded.
  EXPECT_EQ(send("echo", R"({"text":5})"), (Answer{false, repository_refusal("recovery")}));
  EXPECT_EQ(send("outcome", "{}"), (Answer{true, R"("recovery")"}));
  EXPECT_EQ(send("inspect", "{}"), (Answer{true, R"("inspected")"}));
  // A bare request passes during recovery and still gets its token. Its permit has been given back
  // by the time the body runs.
  EXPECT_EQ(send("token_only", "{}"),
            (Answer{true, "\"" + repository_context::current_token(app()) + " released\""}));
  EXPECT_EQ(send("a_command_name_of_31_bytes_long", R"({"text":"x"})", {}), (Answer{true, R"("x")"}));
  EXPECT_EQ(body_runs.load(), 0);
  // Stale still comes before recovery.
  EXPECT_EQ(send("echo", R"({"text":"a"})", {}), (Answer{false, repository_refusal("stale")}));
}

TEST_F(Dispatcher, AReplacedCloneMarksTheBootForRecovery) {
  veltrix::testing::TempDir clone;
  std::filesystem::create_directories(clone / "contexts");
  std::filesystem::create_directories(clone / ".git");
  // Records which clone is mounted. The repository admission compares it later with what it finds
  // at the same path.
  auto identity = data_folder::selection::inspect_clone(clone.path());
  ASSERT_TRUE(identity) << identity.error();
  auto recovery = app().manage(std::make_shared<data_folder::boot::BootRecovery>());
  auto mounted = app().manage(std::make_shared<data_folder::selection::MountedClone>());
  ASSERT_TRUE(mounted->set({clone.path(), *identity}));
  EXPECT_EQ(send("echo", R"({"text":"a"})"), (Answer{true, R"("a/absent")"}));

  // The folder looks the same afterwards, with a .git at the same path, but it is a newly created
  // one and so has another identity.
  std::filesystem::remove_all(clone / ".git");
  std::filesystem::create_directories(clone / ".git");
  EXPECT_EQ(send("inspect", "{}"), (Answer{true, R"("inspected")"}));
  // The inspection admission does not compare the clone, so it passes and sets no mark. It is the
  // repository admission in the next line that notices the change and sets it.
  EXPECT_FALSE(recovery->is_set());
  EXPECT_EQ(send("echo", R"({"text":"a"})"), (Answer{false, repository_refusal("recovery")}));
  EXPECT_TRUE(recovery->is_set());
  // With .git gone altogether there is nothing to compare, and repository commands stay refused
  // while an inspection still goes through.
  std::filesystem::remove_all(clone / ".git");
  EXPECT_EQ(send("echo", R"({"text":"a"})"), (Answer{false, repository_refusal("recovery")}));
  EXPECT_EQ(send("inspect", "{}"), (Answer{true, R"("inspected")"}));
}

TEST_F(Dispatcher, AMissingManagedStateNamesItsKeyAndTheCommand) {
  // The state is absent because the test has not registered it yet. The text names the key `flags`
  // and the command, and the same request succeeds after the registration below.
  EXPECT_EQ(send("needs_flags", "{}"),
            (Answer{false, json_text("state not managed for field `flags` on command `needs_flags`")}));
  app().manage(std::make_shared<integration::ManagedFlags>());
  EXPECT_EQ(send("needs_flags", "{}"), (Answer{true, "true"}));
}

TEST_F(Dispatcher, AThrowingBodyIsAPanicOfItsCommand) {
  EXPECT_EQ(send("throws", R"({"text":"x"})"), (Answer{false, json_text("throws task panicked: boom")}));
  // No headers are needed, since the row asks for no admission. The exception leaves an awaited
  // coroutine here and a plain function above, and both give the same form of text.
  EXPECT_EQ(send("async_throws", "{}", {}), (Answer{false, json_text("async_throws task panicked: no such state")}));
  // The guard given to `throws` has to be released while the exception unwinds. A leftover lease
  // would make this fail.
  EXPECT_TRUE(repository_access::try_exclusive_lease(app()).has_value());
}

TEST_F(Dispatcher, APanickingJobFailsItsCommandAndReleasesTheLease) {
  EXPECT_EQ(send("panicking_job", "{}"), (Answer{false, json_text("panicking_job task panicked: disk on fire")}));
  // Guard and job both had a share in the lease, so it is free only when both have ended.
  EXPECT_TRUE(repository_access::try_exclusive_lease(app()).has_value());
}

TEST_F(Dispatcher, AnAsynchronousCommandAnswersAfterTheDispatcherReturned) {
  std::promise<void> release;
  // Set before the request is dispatched, because the task may start at once on another thread.
  release_async = &release;
  // A promise cannot be copied, so the callback holds it through a shared pointer.
  auto promise = std::make_shared<std::promise<Answer>>();
  std::future<Answer> answer = promise->get_future();
  // Built by hand because `send` returns the answer and would therefore wait for it. The body is
  // held back until the test releases it, so that wait would never end.
  Request request{"async_echo", R"({"text":"hi"})", test_app.current_headers(),
                  Responder("async_echo", [promise](Answer a) { promise->set_value(std::move(a)); })};
  EXPECT_TRUE(dispatch_invoke(app(), kTable, std::move(request)));
  // The dispatcher has returned and the body is still blocked, so there must be no answer yet.
  EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  release.set_value();
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(answer.get(), (Answer{true, R"("hi!")"}));
  // The promise lives on this stack and its future has been taken. It has to be unhooked before
  // the next request reaches the same body.
  release_async = nullptr;
  // Inside its task the same admission runs first.
  EXPECT_EQ(send("async_echo", R"({"text":1})", {}), (Answer{false, repository_refusal("stale")}));
}

TEST_F(Dispatcher, ABlockingRowRunsItsBodyOffTheDeliveringThread) {
  std::promise<void> release;
  release_blocking = &release;
  auto promise = std::make_shared<std::promise<Answer>>();
  std::future<Answer> answer = promise->get_future();
  Request request{"on_a_worker", R"({"text":"hi"})", test_app.current_headers(),
                  Responder("on_a_worker", [promise](Answer a) { promise->set_value(std::move(a)); })};
  EXPECT_TRUE(dispatch_invoke(app(), kTable, std::move(request)));
  EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  // The body holds its read lease while it runs, as a direct command's does.
  EXPECT_FALSE(repository_access::try_exclusive_lease(app()).has_value());
  // The check above relied on the body still being blocked. From here on it can finish and answer.
  release.set_value();
  ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(answer.get(), (Answer{true, R"("hi?")"}));
  EXPECT_NE(blocking_thread.load(), std::this_thread::get_id());
  release_blocking = nullptr;
  // Comes after the answer was received: the lease must be gone by the time the caller hears of
  // the result.
  EXPECT_TRUE(repository_access::try_exclusive_lease(app()).has_value());

  // The same admission, decoding and panic texts as the direct form.
  EXPECT_EQ(send("on_a_worker", R"({"text":"x"})", {}), (Answer{false, repository_refusal("stale")}));
  EXPECT_EQ(send("on_a_worker", R"({"text":""})"), (Answer{false, json_text("on_a_worker task panicked: empty")}));
  EXPECT_FALSE(send("on_a_worker", R"({"text":1})").ok);
  const CommandEntry* entry = kTable.find("on_a_worker");
  ASSERT_NE(entry, nullptr);
  // The body is a plain function, but its row counts as asynchronous because the answer comes
  // after the dispatcher has returned.
  EXPECT_EQ(entry->mode, Mode::async);
}

TEST_F(Dispatcher, SettingsRowsRunOffTheDeliveringThreadOneAtATimeInArrivalOrder) {
  // The first request sleeps, so on a pool of workers the later ones would overtake it.
  std::vector<std::future<Answer>> answers;
  // The first body sleeps for 150 ms and the others not at all. Run side by side they would end as
  // "resume", "pause again", "pause".
  for (auto [text, sleep_ms] : {std::pair{"pause", 150}, {"resume", 0}, {"pause again", 0}}) {
    auto promise = std::make_shared<std::promise<Answer>>();
    answers.push_back(promise->get_future());
    // The row declares `sleep_ms`, and the request carries it as `sleepMs`: argument names are
    // written in camel case in the body.
    Request request{"in_order",
                    R"({"text":")" + std::string(text) + R"(","sleepMs":)" + std::to_string(sleep_ms) + "}",
                    test_app.current_headers(),
                    Responder("in_order", [promise](Answer a) { promise->set_value(std::move(a)); })};
    EXPECT_TRUE(dispatch_invoke(app(), kTable, std::move(request)));
  }
  // The dispatcher returned before the first body ended.
  EXPECT_EQ(answers[0].wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  for (auto& answer : answers) ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(answers[0].get(), (Answer{true, R"("pause")"}));
  EXPECT_EQ(answers[1].get(), (Answer{true, R"("resume")"}));
  EXPECT_EQ(answers[2].get(), (Answer{true, R"("pause again")"}));
  {
    std::lock_guard lock(settings_mutex);
    // The list is never cleared, so this comparison holds only if no `in_order` request ran before
    // it in the process. The further requests of this test are sent after it for the same reason.
    EXPECT_EQ(settings_ended, (std::vector<std::string>{"pause", "resume", "pause again"}));
    for (std::thread::id id : settings_threads) EXPECT_NE(id, std::this_thread::get_id());
  }
  // A maximum of 1 proves that no two bodies overlapped, which the order in which they ended would
  // not show by itself.
  EXPECT_EQ(settings_most.load(), 1);

  // The admission and panic texts of the direct form, and the lane goes on after a panic.
  EXPECT_EQ(send("in_order", R"({"text":"x","sleepMs":0})", {}), (Answer{false, repository_refusal("stale")}));
  EXPECT_EQ(send("in_order", R"({"text":"","sleepMs":0})"),
            (Answer{false, json_text("in_order task panicked: empty")}));
  // Sent after the panic. Had the exception ended the lane, this request would stay without its
  // answer.
  EXPECT_EQ(send("in_order", R"({"text":"after","sleepMs":0})"), (Answer{true, R"("after")"}));
  EXPECT_TRUE(repository_access::try_exclusive_lease(app()).has_value());
  const CommandEntry* entry = kTable.find("in_order");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->mode, Mode::async);
}

TEST_F(Dispatcher, ARequestDroppedUnansweredStillAnswersOnce) {
  int answers = 0;
  Answer last;
  {
    // Goes out of scope without having been used. Its destructor then has to give the answer, so
    // that a caller is not left waiting.
    Responder responder("lost", [&](Answer a) {
      ++answers;
      last = std::move(a);
    });
  }
  EXPECT_EQ(answers, 1);
  EXPECT_EQ(last, (Answer{false, json_text("lost was dropped before it answered")}));
  Responder responder("once", [&](Answer) { ++answers; });
  responder.answer({true, "null"});
  responder.answer({true, "null"});
  // One answer came from the dropped responder and one from this one. The second call to `answer`
  // had no effect, otherwise the count would be 3.
  EXPECT_EQ(answers, 2);
}

TEST(CommandDescriptions, FollowTheBodySignature) {
  // The same collection is used for the descriptions and for the expected types below, so that
  // both refer to the same entries.
  veltrix::record::TypeCollection collection;
  std::vector<CommandDescription> all = collect_command_types(kTable, collection);
  // One description for each row, in the order of the table. The fixed positions used below depend
  // on that.
  ASSERT_EQ(all.size(), kTable.entries.size());
  const CommandDescription& echo_description = all[0];
  EXPECT_EQ(echo_description.name, "echo");
  EXPECT_FALSE(echo_description.is_async);
  EXPECT_EQ(echo_description.doc, " Echoes.");
  // Two arguments although the body has three parameters, because the guard does not come from the
  // request.
  ASSERT_EQ(echo_description.arguments.size(), 2u);
  EXPECT_EQ(echo_description.arguments[0].first, "text");
  EXPECT_EQ(echo_description.arguments[0].second, veltrix::record::text_type(collection));
  EXPECT_EQ(echo_description.arguments[1].first, "count");
  // An optional parameter is described as nullable, which matches the decoding: the key may be
  // null or left out.
  EXPECT_EQ(echo_description.arguments[1].second,
            veltrix::record::nullable(veltrix::record::primitive(veltrix::record::Primitive::u32)));
  EXPECT_EQ(echo_description.result, (veltrix::record::describe_result<std::string, std::string>(collection)));

  const CommandDescription& job = all[10];
  EXPECT_EQ(job.name, "panicking_job");
  EXPECT_TRUE(job.is_async);
  // The guard and the application are supplied by the dispatcher, so a job that takes nothing else
  // has no arguments.
  EXPECT_TRUE(job.arguments.empty());
  EXPECT_EQ(job.result, (veltrix::record::describe_result<std::monostate, std::string>(collection)));

  const CommandDescription& plain = all[4];
  EXPECT_EQ(plain.name, "inspect");
  // This body returns a plain string and not an expected, so its result is described as that text
  // alone, without an error type.
  EXPECT_EQ(plain.result, veltrix::record::text_type(collection));
}

}  // namespace
}  // namespace veltrix_lib::ipc
