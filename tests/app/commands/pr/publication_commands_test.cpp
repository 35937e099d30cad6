// The publication status and reconciliation commands through the command table, on a
// session bound to a real clone, with seeded records inspected against the GitHub
// stand-in.
#include "app/commands/pr/publication.hpp"

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/commands/command_table.hpp"
#include "app/data/workspace_state.hpp"
#include "app/pr/attribution_scope.hpp"
#include "app/pr/pr_state.hpp"
#include "app/pr/publication.hpp"
#include "app/pr/runtime.hpp"
#include "app/pr/session.hpp"
#include "app/pr/write_gate.hpp"
#include "app/test_app.hpp"
#include "core/base64.hpp"
#include "core/content_hash.hpp"
#include "core/json/reader.hpp"
#include "platform/log.hpp"
#include "support/expected_matchers.hpp"
#include "support/git_repo.hpp"
#include "support/hosting/stand_in.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::commands::pr::publication {
namespace {

namespace fs = std::filesystem;
namespace hosting = veltrix::testing::hosting;
namespace pub = veltrix_lib::pr::publication;
using ipc::dto::pr_publication::PrPublicationOperation;
using veltrix::testing::read_file;
using veltrix::testing::write_file;
using veltrix_lib::pr::ManagedPrRuntime;
using Request = veltrix::testing::http::Request;
using Reply = veltrix::testing::http::Reply;

const veltrix_lib::git::RepoOrigin kOrigin{"owner1", "repo1", "main", std::nullopt};
constexpr std::string_view kBranch = "veltrix/user1/fix-typo";
constexpr std::string_view kBranchPath = "/repos/owner1/repo1/branches/veltrix/user1/fix-typo";
// Ends at the page number, which the tests append: "1" gives the first page of up to 100 pulls.
constexpr std::string_view kHeadSearch =
    "/repos/owner1/repo1/pulls?state=all&head=owner1%3Aveltrix%2Fuser1%2Ffix-typo&per_page=100&page=";
constexpr std::string_view kFileRead = "/repos/owner1/repo1/contents/prompts/a.md?ref=veltrix/user1/fix-typo";
constexpr std::string_view kGoneRead = "/repos/owner1/repo1/contents/prompts/gone.md?ref=veltrix/user1/fix-typo";
// Forty characters, the length of a SHA-1 commit id in hex. The two tips differ so that a test can
// tell a moved branch from one that stayed.
const std::string kTip(40, 'a');
const std::string kOtherTip(40, 'b');
const std::string kApproved = "approved\n";

std::string branch_body(const std::string& tip) { return R"({"commit":{"sha":")" + tip + R"("}})"; }
// The content goes into the JSON text unescaped, so a caller that wants line breaks inside it
// passes them already escaped, as \\r\\n in the C++ source.
std::string contents_body(std::string_view base64, std::string_view encoding = "base64") {
  return R"({"sha":"blob","content":")" + std::string(base64) + R"(","encoding":")" + std::string(encoding) + R"("})";
}
// A pull of user 42 from repository 77 into main, unless changed.
std::string pull(std::uint32_t number, std::string_view state = "open", std::string_view head_repo = "77",
                 std::string_view head = kBranch) {
  // The head repository id is written as a bare number, while the base stays at 77. Passing "99"
  // therefore gives a pull whose head lies in a foreign repository.
  return R"({"number":)" + std::to_string(number) + R"(,"title":"t","body":null,"state":")" + std::string(state) +
         R"(","html_url":"https://github.com/owner1/repo1/pull/)" + std::to_string(number) +
         R"(","created_at":"2024-01-01T00:00:00Z","head":{"ref":")" + std::string(head) + R"(","repo":{"id":)" +
         std::string(head_repo) + R"(}},"base":{"ref":"main","repo":{"id":77}},"user":{"id":42,"login":"user1"}})";
}
// The separator depends on the text so far: after the opening bracket alone the size is 1 and no
// comma is added. An empty list gives "[]".
std::string pulls(const std::vector<std::string>& items) {
  std::string out = "[";
  for (const std::string& item : items) out += (out.size() > 1 ? "," : "") + item;
  return out + "]";
}

// The id is fixed, so two calls with the same arguments give equal intents. One test relies on
// this to clear a seeded record with a freshly built copy.
pub::Intent an_intent(PrPublicationOperation operation, std::optional<std::uint32_t> number,
                      std::optional<std::string> before_tip = std::nullopt) {
  pub::Intent intent;
  intent.id = "0b6c2a8e-1f1d-4d2e-9a3c-5f6e7d8c9b0a";
  intent.operation = operation;
  intent.branch = std::string(kBranch);
  intent.before_tip = std::move(before_tip);
  intent.pr_number = number;
  if (operation != PrPublicationOperation::Close) {
    // The first file is expected with the approved content. The second has no content hash, which
    // means it is expected to be absent from the branch, and its sync hash is that of the empty
    // string.
    intent.files = {pub::PlannedFile{"prompts/a.md", veltrix::sha256_hex(kApproved), veltrix::file_hash_for_sync(kApproved)},
                    pub::PlannedFile{"prompts/gone.md", std::nullopt, veltrix::file_hash_for_sync("")}};
  }
  return intent;
}

// A mounted clone of owner1/repo1, a runtime bound to it with a cached token, and the
// stand-in answering as the bound account and repository.
struct Session {
  // Declaration order is construction order: the clone comes from repos, and the runtime needs
  // both test_app and profile.
  testing::TestApp test_app;
  veltrix::testing::GitRepos repos;
  veltrix::testing::TempDir profile;
  fs::path clone = repos.published_clone({{"contexts/a.md", "a\n"}});
  hosting::HostingStandIn stand_in;
  std::shared_ptr<ManagedPrRuntime> runtime = test_app.app().manage(std::make_shared<ManagedPrRuntime>(
      veltrix_lib::pr::build_pr_runtime(profile / "pr-state.json", profile / "pr-log.json", profile / "rename-ledger.json")));
  fs::path state;

  Session() {
    repos.git(clone, {"remote", "set-url", "origin", "https://github.com/owner1/repo1.git"});
    // The ids answered here, 42 for the account and 77 for the repository, are the ones in the
    // bound account below. They have to agree for the session to count as the same account on the
    // same repository.
    stand_in.on("GET", "/user", hosting::respond(200, R"({"login":"user1","id":42,"avatar_url":"u"})"));
    stand_in.on("GET", "/repos/owner1/repo1", hosting::respond(200, R"({"id":77,"default_branch":"main"})"));
    app().manage(std::make_shared<veltrix::platform::http::TestNetwork>(stand_in.network()));
    app().manage(std::make_shared<ManagedWorkspace>(veltrix::workspace::Workspace::load(clone).value()));
    auto held = runtime->lock().value();
    const veltrix_lib::pr::VerifiedAccount account{ipc::dto::pr::GhUserDto{"42", std::nullopt, "user1", "u"}, "77"};
    // The bindings are checked with EXPECT because gtest's ASSERT macros return from the function
    // and do not compile in a constructor.
    EXPECT_TRUE(veltrix_lib::pr::session::bind_session_clone(*held, kOrigin, clone));
    EXPECT_TRUE(veltrix_lib::pr::attribution_scope::bind_attribution_scope(*held, kOrigin, clone, account));
    held->api_base = stand_in.base();
    held->cached_token = "tok";
    // A copy of the path lets tests seed and read the record without taking the runtime lock.
    state = held->state_path;
  }

  lib::App& app() { return test_app.app(); }
  ipc::Answer send(std::string_view command) {
    return testing::call(app(), ipc::command_table(), std::string(command), "{}", test_app.current_headers());
  }
  // Writes the record as a started publication would, without any request to the server. A failed
  // ASSERT leaves only this helper, and the calling test goes on.
  void seed(const pub::Intent& intent) { ASSERT_TRUE(pub::begin_publication(state, intent)); }
  // True only when the read succeeds and finds a record. A read error therefore counts as not
  // kept.
  bool record_kept() {
    auto stored = pub::read_publication_record(state);
    return stored && *stored;
  }
  // Compares the whole target, so page 2 is not confused with a page whose number merely begins
  // with 2.
  bool saw_page(int page) {
    for (const auto& request : stand_in.requests()) {
      if (request.target == std::string(kHeadSearch) + std::to_string(page)) return true;
    }
    return false;
  }
};

// Number, url and the two confirmations are raw JSON fragments: pass "null" for null, and a link
// with its own quotes. An empty a_md yields an empty file list, as a close has no files, and
// gone_md is then ignored.
std::string review(std::string_view status, std::string_view operation, std::string_view number,
                   std::string_view url, std::string_view a_md, std::string_view gone_md) {
  std::string files = "[]";
  if (!a_md.empty()) {
    files = R"([{"relative_path":"prompts/a.md","confirmed":)" + std::string(a_md) +
            R"(},{"relative_path":"prompts/gone.md","confirmed":)" + std::string(gone_md) + "}]";
  }
  return R"({"status":")" + std::string(status) + R"(","operation":")" + std::string(operation) +
         R"(","branch":"veltrix/user1/fix-typo","pr_number":)" + std::string(number) + R"(,"url":)" +
         std::string(url) + R"(,"files":)" + files + "}";
}
// The quotes belong to the value, because review() inserts the url as it stands.
constexpr std::string_view kBranchLink = R"("https://github.com/owner1/repo1/tree/veltrix/user1/fix-typo")";
constexpr std::string_view kPull7 = R"("https://github.com/owner1/repo1/pull/7")";

TEST(PublicationStatusCommand, ReportsTheLocalRecordOnly) {
  Session s;
  EXPECT_EQ(s.send("pr_publication_status"), (ipc::Answer{true, R"({"status":"none","operation":null,"branch":null,"pr_number":null,"url":null,"files":[]})"}));
  s.seed(an_intent(PrPublicationOperation::Create, std::nullopt));
  // A create has no pull number yet, so the link leads to the branch. The files are listed with
  // null, since nothing has been inspected.
  EXPECT_EQ(s.send("pr_publication_status"),
            (ipc::Answer{true, review("uncertain", "create", "null", kBranchLink, "null", "null")}));
  EXPECT_TRUE(s.stand_in.requests().empty());

  // Without an origin the session can no longer describe the record, yet it must not hide it: the
  // status stays uncertain and the details are null.
  s.runtime->lock().value()->origin.reset();
  EXPECT_EQ(s.send("pr_publication_status"), (ipc::Answer{true, R"({"status":"uncertain","operation":null,"branch":null,"pr_number":null,"url":null,"files":[]})"}));
  EXPECT_EQ(s.send("pr_reconcile_publication").json, R"({"status":"uncertain","operation":null,"branch":null,"pr_number":null,"url":null,"files":[]})");

  // Without a session identity the answer is none, although the record is still on disk. The check
  // below makes sure that neither command removed it.
  s.runtime->lock().value()->session_identity.reset();
  EXPECT_EQ(s.send("pr_publication_status").json, R"({"status":"none","operation":null,"branch":null,"pr_number":null,"url":null,"files":[]})");
  EXPECT_TRUE(s.record_kept());
  EXPECT_TRUE(s.stand_in.requests().empty());

  // Empty headers stand for a caller without the current session's headers. Both commands refuse
  // it with an error and give no review.
  EXPECT_EQ(testing::call(s.app(), ipc::command_table(), "pr_publication_status", "{}", {}),
            (ipc::Answer{false, R"({"kind":"repository_access","reason":"stale"})"}));
  EXPECT_EQ(testing::call(s.app(), ipc::command_table(), "pr_reconcile_publication", "{}", {}),
            (ipc::Answer{false, R"({"kind":"repository_access","reason":"stale"})"}));
}

TEST(PublicationStatusCommand, APoisonedRuntimeIsStorageFailed) {
  Session s;
  // With the runtime lock unusable, the command still answers with an ordinary review and its
  // storage_failed status.
  testing::poison(*s.runtime);
  EXPECT_EQ(s.send("pr_publication_status").json, R"({"status":"storage_failed","operation":null,"branch":null,"pr_number":null,"url":null,"files":[]})");
}

TEST(PublicationStatusCommand, ACorruptRecordIsStorageFailedStaysAndIsLogged) {
  Session s;
  // Adds to whatever object is already stored, or to an empty one if there is none, so only the
  // publication entry is broken.
  auto store = saved_state::read_saved_state_object_or_message(s.state).value().value_or(saved_state::StoreObject{});
  // The record is valid JSON but lacks most of its fields. The word marker in its branch is what
  // the log is searched for at the end.
  store.insert_or_assign("publication", veltrix::json::parse(R"({"version":1,"branch":"veltrix/marker"})").value());
  write_file(s.state, saved_state::write_saved_state_pretty(store));
  const std::string before = read_file(s.state);
  const fs::path logs = s.profile / "logs";
  ASSERT_TRUE(veltrix::platform::configure_log({.folder = logs}));
  const std::string failed = R"({"status":"storage_failed","operation":null,"branch":null,"pr_number":null,"url":null,"files":[]})";
  EXPECT_EQ(s.send("pr_publication_status").json, failed);
  EXPECT_EQ(s.send("pr_reconcile_publication").json, failed);
  // The log is shut down before it is read, so that its lines are in the file by then.
  veltrix::platform::shutdown_log();
  // A record that cannot be read may still stand for a real publication, so the file must stay the
  // same byte for byte.
  EXPECT_EQ(read_file(s.state), before);
  EXPECT_TRUE(s.stand_in.requests().empty());

  // One warning per read, naming the file and the reason, never the record.
  const std::string log = read_file(logs / "veltrix.log");
  const std::string warning = "the publication record in " + s.state.string() + " cannot be used: Invalid publication record";
  int warnings = 0;
  for (auto at = log.find(warning); at != std::string::npos; at = log.find(warning, at + 1)) ++warnings;
  // The status command and the reconciliation each read the record once, which makes two warnings.
  EXPECT_EQ(warnings, 2) << log;
  EXPECT_EQ(log.find("marker"), std::string::npos) << log;
}

TEST(PublicationStatusCommand, TheAzureDevOpsBranchLinkCarriesTheVersionQuery) {
  Session s;
  s.seed(an_intent(PrPublicationOperation::Close, 3));
  // Only the runtime's origin changes, not the record: the link is built from the current origin
  // when the command answers. The branch follows the GB prefix, with its slashes escaped.
  s.runtime->lock().value()->origin->azure_url = "https://ado.example.test/tfs/coll/proj/_git/repo";
  EXPECT_EQ(s.send("pr_publication_status").json,
            review("uncertain", "close", "3",
                   R"("https://ado.example.test/tfs/coll/proj/_git/repo?version=GBveltrix%2Fuser1%2Ffix-typo")", "", ""));
  // An address that gives no usable link leaves the url null, and the rest of the review is still
  // reported.
  s.runtime->lock().value()->origin->azure_url = "http://not-a-server/x";
  EXPECT_EQ(s.send("pr_publication_status").json, review("uncertain", "close", "3", "null", "", ""));
}

// The classification by evidence, each from a seeded record against scripted answers.
TEST(ReconcilePublicationCommand, ClassifiesBySeededRecordAndServerEvidence) {
  const std::string approved = veltrix::base64_encode(kApproved);
  const std::string other = veltrix::base64_encode("other\n");
  struct Case {
    std::string name;
    pub::Intent intent;
    std::vector<std::pair<std::string, std::string>> routes;  // GET target, body; "404" for not found
    std::string answer;
    // Whether the command is expected to remove the record: true for applied and no_effects, false
    // for partial and uncertain.
    bool settled;
  };
  using Op = PrPublicationOperation;
  // A create looks for its pull through the head search, while update and close already know
  // number 7 and read it directly.
  const std::string page1 = std::string(kHeadSearch) + "1";
  const std::string b = std::string(kBranchPath);
  const std::string f = std::string(kFileRead);
  const std::string g = std::string(kGoneRead);
  // Each case scripts just the reads its path needs. With a stray character in the base64, for
  // example, gone.md has no route, because the command must stop after a.md. The old tip decides
  // between two outcomes for an unconfirmed update: with kTip recorded and kTip on the server
  // nothing has moved, so it is no_effects; with kOtherTip recorded the branch has moved, so it is
  // partial.
  const std::vector<Case> cases{
      {"create without branch or pull", an_intent(Op::Create, std::nullopt), {{page1, "[]"}, {b, "404"}},
       review("no_effects", "create", "null", kBranchLink, "null", "null"), true},
      {"create applied", an_intent(Op::Create, std::nullopt),
       {{page1, pulls({pull(7)})}, {b, branch_body(kTip)}, {f, contents_body(approved)}, {g, "404"}},
       review("applied", "create", "7", kPull7, "true", "true"), true},
      {"create with a branch and no pull", an_intent(Op::Create, std::nullopt),
       {{page1, "[]"}, {b, branch_body(kTip)}, {f, contents_body(approved)}, {g, "404"}},
       review("partial", "create", "null", kBranchLink, "true", "true"), false},
      {"create whose pull exists without its branch", an_intent(Op::Create, std::nullopt),
       {{page1, pulls({pull(7)})}, {b, "404"}}, review("uncertain", "create", "7", kPull7, "null", "null"), false},
      {"update unconfirmed at its old tip", an_intent(Op::Update, 7, kTip),
       {{"/repos/owner1/repo1/pulls/7", pull(7)}, {b, branch_body(kTip)}, {f, contents_body(other)}, {g, "404"}},
       review("no_effects", "update", "7", kPull7, "false", "true"), true},
      {"update unconfirmed past its old tip", an_intent(Op::Update, 7, kOtherTip),
       {{"/repos/owner1/repo1/pulls/7", pull(7)}, {b, branch_body(kTip)}, {f, contents_body(other)},
        {g, contents_body(other)}},
       review("partial", "update", "7", kPull7, "false", "false"), false},
      {"close of a closed pull", an_intent(Op::Close, 7), {{"/repos/owner1/repo1/pulls/7", pull(7, "closed")}},
       review("applied", "close", "7", kPull7, "", ""), true},
      {"close of an open pull", an_intent(Op::Close, 7), {{"/repos/owner1/repo1/pulls/7", pull(7, "open")}},
       review("no_effects", "close", "7", kPull7, "", ""), true},
      {"two pulls with the head", an_intent(Op::Create, std::nullopt), {{page1, pulls({pull(7), pull(8)})}},
       review("uncertain", "create", "null", kBranchLink, "null", "null"), false},
      {"a foreign head repository", an_intent(Op::Close, 7),
       {{"/repos/owner1/repo1/pulls/7", pull(7, "closed", "99")}},
       review("uncertain", "close", "7", kBranchLink, "", ""), false},
      {"a stray character in the base64", an_intent(Op::Update, 7, kTip),
       {{"/repos/owner1/repo1/pulls/7", pull(7)}, {b, branch_body(kTip)}, {f, contents_body(approved + "*")}},
       review("uncertain", "update", "7", kPull7, "null", "null"), false},
      {"CRLF line breaks in the base64", an_intent(Op::Update, 7, kTip),
       {{"/repos/owner1/repo1/pulls/7", pull(7)},
        {b, branch_body(kTip)},
        {f, contents_body(approved.substr(0, 4) + "\\r\\n" + approved.substr(4) + "\\n")},
        {g, "404"}},
       review("applied", "update", "7", kPull7, "true", "true"), true},
      {"a CRLF-only difference", an_intent(Op::Update, 7, kTip),
       {{"/repos/owner1/repo1/pulls/7", pull(7)},
        {b, branch_body(kTip)},
        {f, contents_body(veltrix::base64_encode("approved\r\n"))},
        {g, "404"}},
       review("no_effects", "update", "7", kPull7, "false", "true"), true},
      {"an unknown encoding", an_intent(Op::Update, 7, kTip),
       {{"/repos/owner1/repo1/pulls/7", pull(7)}, {b, branch_body(kTip)}, {f, contents_body(approved, "utf-8")}},
       review("uncertain", "update", "7", kPull7, "null", "null"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh session for each case gives it its own state file, routes and request list, so no
    // case sees the record or requests of another.
    Session s;
    for (const auto& [target, body] : c.routes) {
      // The text "404" is a marker and not a body; any other text is served with status 200.
      s.stand_in.on("GET", target, body == "404" ? hosting::respond(404, R"({"message":"Not Found"})")
                                                 : hosting::respond(200, body));
    }
    s.seed(c.intent);
    EXPECT_EQ(s.send("pr_reconcile_publication"), (ipc::Answer{true, c.answer}));
    // Only a settled outcome may drop the record. While the result is partial or uncertain it has
    // to stay for a later reconciliation.
    EXPECT_EQ(s.record_kept(), !c.settled);
    for (const auto& request : s.stand_in.requests()) {
      // A request without a route fails the case, so the table also fixes which reads must not
      // happen. The method check shows that reconciling only reads from the server.
      EXPECT_TRUE(request.scripted) << request.target;
      EXPECT_EQ(request.method, "GET");
    }
  }
}

TEST(ReconcilePublicationCommand, AnAppliedCreateAttributesItsFilesOnDisk) {
  Session s;
  // The seeded create has no pull number; the 7 stored with the files below can only come from
  // this search.
  s.stand_in.on("GET", std::string(kHeadSearch) + "1", hosting::respond(200, pulls({pull(7)})));
  s.stand_in.on("GET", std::string(kBranchPath), hosting::respond(200, branch_body(kTip)));
  s.stand_in.on("GET", std::string(kFileRead), hosting::respond(200, contents_body(veltrix::base64_encode(kApproved))));
  s.stand_in.on("GET", std::string(kGoneRead), hosting::respond(404, "{}"));
  s.seed(an_intent(PrPublicationOperation::Create, std::nullopt));
  // Only the start of the answer is checked here, as the table above covers the full review of an
  // applied create.
  ASSERT_TRUE(s.send("pr_reconcile_publication").json.starts_with(R"({"status":"applied")"));
  const auto loaded = veltrix_lib::pr::pr_state::load_pr_state(s.state);
  ASSERT_THAT(loaded, veltrix::testing::Succeeds());
  const auto& files = loaded->files;
  EXPECT_EQ(files.at("prompts/a.md"), (veltrix_lib::pr::FilePrState{7, veltrix::file_hash_for_sync(kApproved), false}));
  // The deleted file is attributed as well, with the hash of empty content taken from the plan.
  EXPECT_EQ(files.at("prompts/gone.md"), (veltrix_lib::pr::FilePrState{7, veltrix::file_hash_for_sync(""), false}));
  // The attribution has to reach the runtime as well as the disk, or the session would go on with
  // the old file states.
  EXPECT_EQ(s.runtime->lock().value()->files, files);
  // An applied outcome settles the record, so the next status finds none.
  EXPECT_EQ(s.send("pr_publication_status").json, R"({"status":"none","operation":null,"branch":null,"pr_number":null,"url":null,"files":[]})");
}

TEST(ReconcilePublicationCommand, ATipThatMovesBetweenTheReadsIsUncertain) {
  Session s;
  // The counter is shared with the handler and atomic, so it can be raised from whichever thread
  // serves the request.
  auto reads = std::make_shared<std::atomic<int>>(0);
  s.stand_in.on([reads](const Request& request) -> std::optional<Reply> {
    // Returning nullopt leaves the request to the other routes.
    if (request.target != kBranchPath) return std::nullopt;
    // The first read of the branch gives kTip and later ones give kOtherTip, as if someone pushed
    // while the files were being read.
    return hosting::respond(200, branch_body(++*reads == 1 ? kTip : kOtherTip));
  });
  s.stand_in.on("GET", "/repos/owner1/repo1/pulls/7", hosting::respond(200, pull(7)));
  s.stand_in.on("GET", std::string(kFileRead), hosting::respond(200, contents_body(veltrix::base64_encode(kApproved))));
  s.stand_in.on("GET", std::string(kGoneRead), hosting::respond(404, "{}"));
  s.seed(an_intent(PrPublicationOperation::Update, 7, kTip));
  // Both files are confirmed, yet the result is not applied: the tip read after them differs from
  // the one before, so the confirmations may not belong to one commit.
  EXPECT_EQ(s.send("pr_reconcile_publication").json, review("uncertain", "update", "7", kPull7, "true", "true"));
  EXPECT_TRUE(s.record_kept());
}

TEST(ReconcilePublicationCommand, LargeFilesAreReadRaw) {
  Session s;
  s.stand_in.on("GET", "/repos/owner1/repo1/pulls/7", hosting::respond(200, pull(7)));
  s.stand_in.on("GET", std::string(kBranchPath), hosting::respond(200, branch_body(kTip)));
  // The same target answers in two ways, chosen by the Accept header, as GitHub does for files too
  // large to be sent inside the JSON.
  s.stand_in.on([](const Request& request) -> std::optional<Reply> {
    if (request.target != kFileRead) return std::nullopt;
    if (request.header("Accept") == "application/vnd.github.raw") return hosting::respond(200, kApproved);
    // Empty content with the encoding "none" tells the command that the file was not included. It
    // must ask again for the raw form and not compare the empty text.
    return hosting::respond(200, contents_body("", "none"));
  });
  s.stand_in.on("GET", std::string(kGoneRead), hosting::respond(404, "{}"));
  s.seed(an_intent(PrPublicationOperation::Update, 7, kTip));
  EXPECT_EQ(s.send("pr_reconcile_publication").json, review("applied", "update", "7", kPull7, "true", "true"));
  int reads = 0;
  // Each comparison adds 0 or 1. The expected 2 is one JSON read followed by one raw read.
  for (const auto& request : s.stand_in.requests()) reads += request.target == kFileRead;
  EXPECT_EQ(reads, 2);
}

TEST(ReconcilePublicationCommand, AFullPageAsksForTheNextOne) {
  // The two counts lie on either side of the limit: 99 pulls leave the page of 100 unfilled and
  // end the search, while 100 fill it and may have more behind them.
  for (std::uint32_t count : {99u, 100u}) {
    SCOPED_TRACE(count);
    Session s;
    std::vector<std::string> items;
    for (std::uint32_t i = 1; i <= count; ++i) items.push_back(pull(i));
    s.stand_in.on("GET", std::string(kHeadSearch) + "1", hosting::respond(200, pulls(items)));
    // The second page is scripted in both runs, so an unneeded request would be answered normally.
    // Only the saw_page check below catches it.
    s.stand_in.on("GET", std::string(kHeadSearch) + "2", hosting::respond(200, "[]"));
    s.seed(an_intent(PrPublicationOperation::Create, std::nullopt));
    // Many pulls with one head do not fit together.
    EXPECT_EQ(s.send("pr_reconcile_publication").json,
              review("uncertain", "create", "null", kBranchLink, "null", "null"));
    EXPECT_EQ(s.saw_page(2), count == 100);
  }
}

TEST(ReconcilePublicationCommand, AHeldWriteGateAnswersBusyWithoutARequest) {
  Session s;
  s.seed(an_intent(PrPublicationOperation::Close, 7));
  // The handle is copied so that the gate can be held, and tried again at the end, without keeping
  // the runtime lock.
  auto gate = s.runtime->lock().value()->write_gate;
  auto held = veltrix_lib::pr::try_hold_write(*gate);
  ASSERT_TRUE(held);
  // Busy comes without any details, although a record is there: the command gives up before it
  // inspects anything.
  EXPECT_EQ(s.send("pr_reconcile_publication").json, R"({"status":"busy","operation":null,"branch":null,"pr_number":null,"url":null,"files":[]})");
  EXPECT_TRUE(s.stand_in.requests().empty());
  // Once the gate is free, the same record is reconciled normally, so the busy answer left it
  // intact.
  held.reset();
  s.stand_in.on("GET", "/repos/owner1/repo1/pulls/7", hosting::respond(200, pull(7, "closed")));
  EXPECT_EQ(s.send("pr_reconcile_publication").json, review("applied", "close", "7", kPull7, "", ""));
  // The reconciliation gave the gate back.
  EXPECT_TRUE(veltrix_lib::pr::try_hold_write(*gate));
}

TEST(ReconcilePublicationCommand, ARecordChangedMeanwhileIsStorageFailedAndKept) {
  Session s;
  pub::Intent replaced = an_intent(PrPublicationOperation::Close, 7);
  // Only the id differs from the seeded intent. The command therefore has to notice the
  // replacement by identity, since operation, branch and number are all the same.
  replaced.id = "7a3c2a8e-1f1d-4d2e-9a3c-5f6e7d8c9b0a";
  const fs::path state = s.state;
  // The handler runs while the command waits for the pull, which places the change between its
  // reading the record and its settling it. The path and the intent are captured by value.
  s.stand_in.on([state, replaced](const Request& request) -> std::optional<Reply> {
    if (request.target != "/repos/owner1/repo1/pulls/7") return std::nullopt;
    // Another actor settles the record and starts a new one while this one is inspected.
    EXPECT_TRUE(pub::clear_publication(state, an_intent(PrPublicationOperation::Close, 7)));
    EXPECT_TRUE(pub::begin_publication(state, replaced));
    return hosting::respond(200, pull(7, "closed"));
  });
  s.seed(an_intent(PrPublicationOperation::Close, 7));
  // The closed pull alone would mean applied. As the stored record is no longer the inspected one,
  // it cannot be settled, and the answer says storage_failed while still describing the inspected
  // close.
  EXPECT_EQ(s.send("pr_reconcile_publication").json, review("storage_failed", "close", "7", kPull7, "", ""));
  // The new record must survive whole: clearing it would lose a publication that nobody has
  // inspected.
  EXPECT_THAT(pub::read_publication_record(s.state),
              veltrix::testing::SucceedsWith(::testing::Optional(::testing::Field(&pub::PublicationRecord::intent, replaced))));
}

TEST(ReconcilePublicationCommand, ServerTextNeverReachesTheReview) {
  Session s;
  // A server error whose message holds a word that can be searched for in the answer.
  s.stand_in.on("GET", "/repos/owner1/repo1/pulls/7", hosting::respond(500, R"({"message":"secret detail"})"));
  s.seed(an_intent(PrPublicationOperation::Close, 7));
  const std::string answer = s.send("pr_reconcile_publication").json;
  // The pull could not be read, so the link falls back to the branch, although the number 7 is
  // known from the record.
  EXPECT_EQ(answer, review("uncertain", "close", "7", kBranchLink, "", ""));
  EXPECT_EQ(answer.find("secret"), std::string::npos);
  // A failed read proves nothing about the close, so the record stays and the reconciliation can
  // be tried again.
  EXPECT_TRUE(s.record_kept());
}

}  // namespace
}  // namespace veltrix_lib::commands::pr::publication
