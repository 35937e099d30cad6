// One bucket's publication against the GitHub and Azure DevOps stand-ins, with a real
// clone for main's reads and a real PR state file: the requests in their order and
// form, the local records after success, and where each failure stops.
#include "app/pr/create/publish.hpp"

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/boot/setup.hpp"
#include "app/lib/events.hpp"
#include "app/pr/client/github_fixture.hpp"
#include "app/pr/create/attribution.hpp"
#include "app/pr/create/create_fixture.hpp"
#include "app/pr/log.hpp"
#include "app/pr/runtime.hpp"
#include "app/pr/update/intent_files.hpp"
#include "app/repository/access.hpp"
#include "app/task_runner.hpp"
#include "app/test_app.hpp"
#include "core/content_hash.hpp"
#include "support/expected_matchers.hpp"
#include "support/git_repo.hpp"
#include "support/hosting/devops_stand_in.hpp"

namespace veltrix_lib::pr::create {
namespace {

namespace hosting = veltrix::testing::hosting;
namespace scope = veltrix::model::context_scope;
using client::testing::client_for;
using client::testing::kIdentity;
using ipc::dto::pr::PrStateDto;
using ipc::dto::pr::PrSummaryDto;
using ipc::dto::pr_publication::PrPublicationFailure;
using ipc::dto::pr_publication::PrPublicationOperation;
using ::testing::HasSubstr;
using ::testing::Not;
using veltrix::model::ArtifactId;
using veltrix::testing::FailsWith;
using veltrix::testing::Succeeds;
using veltrix::testing::write_file;

constexpr std::string_view kBranch = "veltrix/ann/fix";
// The commit the new branch starts from. It is also the parent of the first rename commit when no
// file commit came before it.
const std::string kBase = "0123456789abcdef0123456789abcdef01234567";
// GitHub's answer to the pull request's creation. The number 12 in it is what the attribution, the
// summary and the list of open pull requests are later checked against.
const std::string kPull =
    R"({"number":12,"title":"Title","body":"Body","html_url":"https://github.test/o/r/pull/12",)"
    R"("created_at":"2026-03-01T00:00:00Z","head":{"ref":"veltrix/ann/fix"}})";

ArtifactId prompt(std::string slug) { return ArtifactId{ArtifactId::Prompt{std::move(slug)}}; }
// The empty name makes this the root memory of the docs context, whose path is
// contexts/docs/memories/AGENTS.md.
const ArtifactId kMemory{ArtifactId::Memory{scope::Context::named("docs"), ""}};
const std::string kAgents = kMemory.relative_path();
// The older file name for the same memory. It is spelled out because the id's own path gives only
// AGENTS.md.
const std::string kClaude = "contexts/docs/memories/CLAUDE.md";

ExpandedOp op(const ArtifactId& id, PrFileOp operation) { return ExpandedOp{id, id.relative_path(), operation}; }
// A side file has no artifact id, so its commit message is chosen from the path and it gets no
// file row in the summary.
ExpandedOp side(std::string path, PrFileOp operation) { return ExpandedOp{std::nullopt, std::move(path), operation}; }
ExpandedRename rename(const ArtifactId& from, const ArtifactId& to) {
  return ExpandedRename{from, to, from.relative_path(), to.relative_path()};
}

// Attribution compares content by this hash; a path the publication deletes is recorded with the
// hash of the empty text.
std::string hash(std::string_view text) { return veltrix::file_hash_for_sync(text); }

class Publish : public ::testing::Test {
 protected:
  // main holds prompts old and c, the docs memory and the memory metadata; the working
  // tree renamed old to moved and c to d, dropped the memory, and added and edited.
  void SetUp() override {
    lib::events::mount_events(app(), lib::application_events());
    clone = repos.published_clone({{"prompts/old.md", "old\n"},
                                   {"prompts/c.md", "c\n"},
                                   {kAgents, "memory\n"},
                                   {kClaude, "legacy memory\n"},
                                   {"memory-meta.yaml", "entries: {}\n"}});
    // These files go from the working tree only and stay on main. A delete can therefore still
    // find its sha there, and attribution can still read the memory's text from main.
    for (const char* gone : {"prompts/old.md", "prompts/c.md"}) std::filesystem::remove(clone / gone);
    std::filesystem::remove(clone / kAgents);
    std::filesystem::remove(clone / kClaude);
    write_file(clone / "prompts/new.md", "new\n");
    // The moved file keeps its text while prompts/d.md below is edited as well, so the renames
    // cover both a plain move and a move with new content.
    write_file(clone / "prompts/moved.md", "old\n");
    write_file(clone / "prompts/d.md", "c, edited\n");
    write_file(clone / "extra.yaml", "x: 1\n");
    write_file(clone / "memory-meta.yaml", "entries:\n  a: 1\n");
    // The state file exists, as it does once a session is bound.
    ASSERT_THAT(pr_state::save_pr_state(state_file(), {}), Succeeds());
    // The lock on the runtime is held until SetUp returns, and has to be released before the code
    // under test asks for it.
    auto held = runtime->lock().value();
    // Number 4 is older than number 3 but in another state, which lets a test tell ordering by
    // state from ordering by date.
    held->open_prs = {summary_of(3, PrStateDto::Open, "2026-02-01"), summary_of(4, PrStateDto::MergedPendingPull, "2025-01-01")};
    // Starting from true makes it visible that storing an attribution resets the flag to false.
    held->attribution_reconciled = true;
  }

  lib::App& app() { return test_app.app(); }
  // The runtime below is built on this same path, so the tests read back from disk what the code
  // under test saved.
  std::filesystem::path state_file() const { return dir / "pr-state.json"; }

  // Collects the files of the given operations and renames from the working tree and stores them
  // as the approved record of a Create publication. It throws instead of asserting, because the
  // ASSERT macros work only in functions returning void.
  publication::PublicationRecord written(const std::vector<ExpandedOp>& ops, const std::vector<ExpandedRename>& renames) {
    auto files = update::collect_intent_files(ops, renames, clone);
    if (!files) throw std::runtime_error(files.error());
    auto record = publication::write_publication_record(state_file(), PrPublicationOperation::Create,
                                                        std::string(kBranch), kBase, std::nullopt, std::move(*files));
    if (!record) throw std::runtime_error(record.error());
    return std::move(*record);
  }

  // Runs the publication task to its end on the app and returns its result. The created pulls go
  // to out separately, so they can be inspected even when the result is an error.
  std::expected<void, PublicationError> publish(const ProviderClient& provider, const std::vector<ExpandedOp>& ops,
                                                const std::vector<ExpandedRename>& renames,
                                                const publication::PublicationRecord& record, bool hold = false) {
    // The values are matched to the members by position, so their order has to follow the struct's
    // declaration.
    BucketPublication in{provider, lease,   "o",    "r",  std::string(kBranch), kBase, ops,
                         renames,  record,  bucket, hold, clone,                git};
    return testing::run_task(app(), publish_branch_and_pull(app(), std::move(in), out));
  }

  void route_pull() { stand_in.on("POST", "/repos/o/r/pulls", hosting::respond(201, kPull)); }

  // Members are constructed in the order declared: git needs the environment of repos, the runtime
  // needs dir and test_app, and the lease needs test_app. Moving one above what it uses would read
  // an object not yet constructed.
  veltrix::testing::GitRepos repos;
  git::GitRunner git{repos.environment()};
  veltrix::testing::TempDir dir;
  testing::TestApp test_app;
  // Handing the runtime to the app lets the code under test find it there, while the test keeps a
  // pointer to the same object for its checks.
  std::shared_ptr<ManagedPrRuntime> runtime = test_app.app().manage(std::make_shared<ManagedPrRuntime>(
      build_pr_runtime(dir / "pr-state.json", dir / "pr-log.json", dir / "rename-ledger.json")));
  repository_access::RepositoryLease lease = repository_access::read_lease(test_app.app()).value();
  std::filesystem::path clone;
  hosting::HostingStandIn stand_in;
  // The lambda is called at once, so every test starts with a filled-in title and description.
  ipc::dto::pr::PrBucketSpec bucket = [] {
    ipc::dto::pr::PrBucketSpec spec;
    spec.title = "Title";
    spec.description = "Body";
    return spec;
  }();
  CreatedPulls out;
};

// The full path on GitHub: create the branch, commit each operation in the order given, read the
// branch tip, write each rename as a commit of its own, and open the pull request last. Only then
// come the local records, the log entry and the event, and the publication record is cleared.
TEST_F(Publish, ABucketIsItsBranchOneCommitPerChangeChainedRenamesAndThePull) {
  // The four operations cover each way a file is written. A create goes straight to PUT, while an
  // update and a delete first ask main for the file's current sha. Two of them are side files, one
  // with a known name and one without.
  const std::vector ops{op(prompt("new"), PrFileOp::Create), side("memory-meta.yaml", PrFileOp::Update),
                        op(kMemory, PrFileOp::Delete), side("extra.yaml", PrFileOp::Create)};
  // Two renames are needed to show the chaining, since the second has to build on the commit of
  // the first.
  const std::vector renames{rename(prompt("old"), prompt("moved")), rename(prompt("c"), prompt("d"))};
  const auto record = written(ops, renames);
  stand_in.on("POST", "/repos/o/r/git/refs", hosting::respond(201, "{}"));
  stand_in.on("PUT", "/repos/o/r/contents/prompts/new.md", hosting::respond(201, R"({"content":{"sha":"n1"}})"));
  stand_in.on("GET", "/repos/o/r/contents/memory-meta.yaml?ref=main", hosting::respond(200, R"({"sha":"m0"})"));
  stand_in.on("PUT", "/repos/o/r/contents/memory-meta.yaml", hosting::respond(200, R"({"content":{"sha":"m1"}})"));
  stand_in.on("GET", "/repos/o/r/contents/" + kAgents + "?ref=main", hosting::respond(200, R"({"sha":"a0"})"));
  stand_in.on("DELETE", "/repos/o/r/contents/" + kAgents, hosting::respond(200, "{}"));
  stand_in.on("PUT", "/repos/o/r/contents/extra.yaml", hosting::respond(201, R"({"content":{"sha":"e1"}})"));
  stand_in.on("GET", "/repos/o/r/branches/veltrix/ann/fix", hosting::respond(200, R"({"commit":{"sha":"tip"}})"));
  stand_in.on("POST", "/repos/o/r/git/blobs", hosting::respond(201, R"({"sha":"blob"})"));
  // The first rename's parent is the tip read from the branch, the second's is c2, the sha
  // returned for the first rename commit. A route for only one of them would leave the other
  // rename without its base tree.
  for (const char* parent : {"tip", "c2"}) {
    stand_in.on("GET", std::string("/repos/o/r/git/commits/") + parent,
                hosting::respond(200, R"({"sha":"x","tree":{"sha":"tree0"}})"));
  }
  stand_in.on("POST", "/repos/o/r/git/trees", hosting::respond(201, R"({"sha":"tree1"})"));
  stand_in.on("POST", "/repos/o/r/git/commits", hosting::respond(201, R"({"sha":"c2","tree":{"sha":"tree1"}})"));
  stand_in.on("PATCH", "/repos/o/r/git/refs/heads/veltrix/ann/fix", hosting::respond(200, "{}"));
  route_pull();

  ASSERT_THAT(publish(client_for(stand_in, kIdentity), ops, renames, record), Succeeds());

  const std::vector<std::pair<std::string, std::string>> rename_requests{
      {"POST", "/repos/o/r/git/blobs"}, {"POST", "/repos/o/r/git/trees"}, {"POST", "/repos/o/r/git/commits"},
      {"PATCH", "/repos/o/r/git/refs/heads/veltrix/ann/fix"}};
  // The order is part of the expectation. The tip is read once, after the last file commit and
  // before the first rename, and the pull request comes after every commit. Reading the tip
  // earlier would give the renames a parent that lacks the file commits.
  EXPECT_TRUE(stand_in.saw({{"POST", "/repos/o/r/git/refs"},
                            {"PUT", "/repos/o/r/contents/prompts/new.md"},
                            {"GET", "/repos/o/r/contents/memory-meta.yaml?ref=main"},
                            {"PUT", "/repos/o/r/contents/memory-meta.yaml"},
                            {"GET", "/repos/o/r/contents/" + kAgents + "?ref=main"},
                            {"DELETE", "/repos/o/r/contents/" + kAgents},
                            {"PUT", "/repos/o/r/contents/extra.yaml"},
                            {"GET", "/repos/o/r/branches/veltrix/ann/fix"},
                            {"POST", "/repos/o/r/git/blobs"},
                            {"GET", "/repos/o/r/git/commits/tip"},
                            {"POST", "/repos/o/r/git/trees"},
                            {"POST", "/repos/o/r/git/commits"},
                            {"PATCH", "/repos/o/r/git/refs/heads/veltrix/ann/fix"},
                            {"POST", "/repos/o/r/git/blobs"},
                            {"GET", "/repos/o/r/git/commits/c2"},
                            {"POST", "/repos/o/r/git/trees"},
                            {"POST", "/repos/o/r/git/commits"},
                            {"PATCH", "/repos/o/r/git/refs/heads/veltrix/ann/fix"},
                            {"POST", "/repos/o/r/pulls"}}));
  // The indexes below follow the list above: 0 is the branch, 1 to 6 the file operations, 11 and
  // 16 the two rename commits and 18 the pull request.
  const auto requests = stand_in.requests();
  EXPECT_EQ(requests[0].body, R"({"ref":"refs/heads/veltrix/ann/fix","sha":")" + kBase + R"("})");
  EXPECT_THAT(requests[1].body, HasSubstr(R"("message":"Create prompt: new")"));
  EXPECT_THAT(requests[1].body, HasSubstr(R"("content":"bmV3Cg==")"));
  // A create sends no sha, since there is no earlier version of the file to replace.
  EXPECT_THAT(requests[1].body, Not(HasSubstr(R"("sha")")));
  EXPECT_THAT(requests[3].body, HasSubstr(R"("message":"Update memory metadata")"));
  // The sha sent is the one main returned. GitHub uses it to refuse a write over a version other
  // than the one read.
  EXPECT_THAT(requests[3].body, HasSubstr(R"("sha":"m0")"));
  EXPECT_THAT(requests[5].body, HasSubstr(R"("message":"Delete memory: AGENTS.md")"));
  EXPECT_THAT(requests[5].body, HasSubstr(R"("sha":"a0")"));
  // The name extra.yaml matches no side-file rule, so the message falls back to the categories
  // registry text.
  EXPECT_THAT(requests[6].body, HasSubstr(R"("message":"Create categories registry")"));
  EXPECT_THAT(requests[11].body, HasSubstr(R"("message":"Rename prompt: old → moved")"));
  // The first rename stands on the tip read from the branch and the second, checked below, on the
  // first one's commit. With the same parent for both, the second branch update would drop the
  // first rename.
  EXPECT_THAT(requests[11].body, HasSubstr(R"("parents":["tip"])"));
  EXPECT_THAT(requests[16].body, HasSubstr(R"("message":"Rename prompt: c → d")"));
  EXPECT_THAT(requests[16].body, HasSubstr(R"("parents":["c2"])"));
  EXPECT_EQ(requests[18].body, R"({"title":"Title","body":"Body","head":"veltrix/ann/fix","base":"main"})");

  // The deletions (a rename's old half among them) are the pull request's too.
  const FilePrStates attributed{{"contexts/docs/memories/AGENTS.md", {12, hash(""), false}},
                                {"extra.yaml", {12, hash("x: 1\n"), false}},
                                {"memory-meta.yaml", {12, hash("entries:\n  a: 1\n"), false}},
                                {"prompts/c.md", {12, hash(""), false}},
                                {"prompts/d.md", {12, hash("c, edited\n"), false}},
                                {"prompts/moved.md", {12, hash("old\n"), false}},
                                {"prompts/new.md", {12, hash("new\n"), false}},
                                {"prompts/old.md", {12, hash(""), false}}};
  // Loaded from disk, which shows that the entries were saved and not just set in the runtime.
  EXPECT_EQ(pr_state::load_pr_state(state_file()).value().files, attributed);
  {
    // The inner scope releases the runtime's lock before the remaining checks.
    auto held = runtime->lock().value();
    EXPECT_EQ(held->files, attributed);
    EXPECT_FALSE(held->attribution_reconciled);
    std::vector<std::uint32_t> order;
    for (const auto& pr : held->open_prs) order.push_back(pr.number);
    // The merged pull request waiting for a pull comes first although it is the oldest; the open
    // ones follow with the newest first, so 12, created 2026-03-01, stands before 3 from
    // 2026-02-01.
    EXPECT_EQ(order, (std::vector<std::uint32_t>{4, 12, 3}));
    EXPECT_EQ(held->last_classified.at(12), PrStateDto::Open);
  }
  ASSERT_EQ(out.summaries.size(), 1u);
  const PrSummaryDto& summary = out.summaries[0];
  EXPECT_EQ(summary.number, 12u);
  EXPECT_EQ(summary.branch, kBranch);
  EXPECT_EQ(summary.html_url, "https://github.test/o/r/pull/12");
  std::vector<std::string> rows;
  for (const auto& file : summary.files) rows.push_back(file.relative_path);
  // Only artifacts that exist after the publication get a row: the created prompt, then the new
  // halves of the renames in their order. The deleted memory, the old halves and the side files
  // are left out.
  EXPECT_EQ(rows, (std::vector<std::string>{"prompts/new.md", "prompts/moved.md", "prompts/d.md"}));
  // The memory metadata has a field of its own in the summary, carrying the hash of the text that
  // was pushed.
  ASSERT_TRUE(summary.memory_meta.has_value());
  EXPECT_EQ(summary.memory_meta->last_pushed_sha, hash("entries:\n  a: 1\n"));
  EXPECT_EQ(summary.registry, std::nullopt);  // "extra.yaml" is no registry
  EXPECT_TRUE(out.hold_failed.empty());

  auto logged = log::read_pr_log_entries(dir / "pr-log.json");
  ASSERT_THAT(logged, Succeeds());
  ASSERT_EQ(logged->size(), 1u);
  EXPECT_EQ(ipc::dto::pr_events::kind_name((*logged)[0].event), "pr_created");
  EXPECT_EQ(test_app.events().size(), 1u);
  // An empty result means the record was cleared. It is kept until the publication succeeds, as
  // the failure cases further down show.
  EXPECT_THAT(publication::read_publication_record(state_file()), veltrix::testing::SucceedsWith(::testing::Eq(std::nullopt)));
}

// Without file commits the new branch still points at its base, so the base serves as the first
// rename's parent and the branch is not read.
TEST_F(Publish, ARenamesOnlyBucketReadsNoTipAndHoldsNothingOnGithub) {
  const std::vector renames{rename(prompt("old"), prompt("moved"))};
  const auto record = written({}, renames);
  stand_in.on("POST", "/repos/o/r/git/refs", hosting::respond(201, "{}"));
  stand_in.on("POST", "/repos/o/r/git/blobs", hosting::respond(201, R"({"sha":"blob"})"));
  stand_in.on("GET", "/repos/o/r/git/commits/" + kBase, hosting::respond(200, R"({"sha":"x","tree":{"sha":"t0"}})"));
  stand_in.on("POST", "/repos/o/r/git/trees", hosting::respond(201, R"({"sha":"t1"})"));
  stand_in.on("POST", "/repos/o/r/git/commits", hosting::respond(201, R"({"sha":"c2","tree":{"sha":"t1"}})"));
  stand_in.on("PATCH", "/repos/o/r/git/refs/heads/veltrix/ann/fix", hosting::respond(200, "{}"));
  route_pull();
  // The hold is asked for, yet on GitHub it adds no request and reports no failed number.
  ASSERT_THAT(publish(client_for(stand_in, kIdentity), {}, renames, record, /*hold=*/true), Succeeds());
  EXPECT_TRUE(stand_in.saw({{"POST", "/repos/o/r/git/refs"},
                            {"POST", "/repos/o/r/git/blobs"},
                            {"GET", "/repos/o/r/git/commits/" + kBase},
                            {"POST", "/repos/o/r/git/trees"},
                            {"POST", "/repos/o/r/git/commits"},
                            {"PATCH", "/repos/o/r/git/refs/heads/veltrix/ann/fix"},
                            {"POST", "/repos/o/r/pulls"}}));
  EXPECT_TRUE(out.hold_failed.empty());
  // One rename yields two entries: the new path with its text's hash and the old path with the
  // hash of the empty text.
  EXPECT_EQ(runtime->lock().value()->files,
            (FilePrStates{{"prompts/moved.md", {12, hash("old\n"), false}}, {"prompts/old.md", {12, hash(""), false}}}));
}

// A failed read of main does not stop an update: the file is sent without a sha and the host
// decides whether to take it. A delete is stricter and ends at the same failure, as the next test
// shows.
TEST_F(Publish, AnUpdateWhoseReadOfMainFailsGoesWithoutASha) {
  const std::vector ops{side("memory-meta.yaml", PrFileOp::Update)};
  const auto record = written(ops, {});
  stand_in.on("POST", "/repos/o/r/git/refs", hosting::respond(201, "{}"));
  stand_in.on("GET", "/repos/o/r/contents/memory-meta.yaml?ref=main", hosting::respond(500, R"({"message":"x"})"));
  stand_in.on("PUT", "/repos/o/r/contents/memory-meta.yaml", hosting::respond(200, R"({"content":{"sha":"m1"}})"));
  route_pull();
  ASSERT_THAT(publish(client_for(stand_in, kIdentity), ops, {}, record), Succeeds());
  const auto requests = stand_in.requests();
  // Branch, read of main, write and pull request make four, so index 2 below is the write. The
  // assertion stops the test before it could index past the end.
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[2].target, "/repos/o/r/contents/memory-meta.yaml");
  EXPECT_THAT(requests[2].body, Not(HasSubstr(R"("sha")")));
}

// Each case gives the answers up to one failing step, then checks the exact error, the number of
// requests sent by then, and that the local state is untouched. The surviving record keeps what
// was approved for the unfinished publication.
TEST_F(Publish, EachFailureStopsWhereItHappensAndKeepsTheRecord) {
  struct Case {
    std::string what;
    std::vector<ExpandedOp> ops;
    std::vector<ExpandedRename> renames;
    std::vector<ExpandedOp> recorded;  // the operations the record approves
    std::function<void(hosting::HostingStandIn&)> routes;
    PublicationError error;
    std::size_t requests;
  };
  // The branch and the first file succeed in these routes. Cases that fail later copy them and add
  // the failing answer, which makes that answer the third request.
  auto base_routes = [](hosting::HostingStandIn& s) {
    s.on("POST", "/repos/o/r/git/refs", hosting::respond(201, "{}"));
    s.on("PUT", "/repos/o/r/contents/prompts/new.md", hosting::respond(201, R"({"content":{"sha":"n1"}})"));
  };
  const std::vector created{op(prompt("new"), PrFileOp::Create)};
  const std::vector both{op(prompt("new"), PrFileOp::Create), op(prompt("d"), PrFileOp::Create)};
  for (const auto& [what, ops, renames, recorded, routes, error, requests] : {
           Case{"the branch refused", created, {}, created,
                [](hosting::HostingStandIn& s) {
                  s.on("POST", "/repos/o/r/git/refs", hosting::respond(422, R"({"message":"Reference already exists"})"));
                },
                PublicationError{PublicationError::Repository{PrPublicationFailure::Validation,
                                                              "create_ref failed: validation: Reference already exists"}},
                1},
           Case{"a missing approved text after the earlier commit", both, {}, created, base_routes,
                validation_error("Approved publication content unavailable"), 2},
           Case{"a delete main lacks", {op(prompt("new"), PrFileOp::Create), op(prompt("c"), PrFileOp::Delete)}, {},
                {op(prompt("new"), PrFileOp::Create), op(prompt("c"), PrFileOp::Delete)},
                [base_routes](hosting::HostingStandIn& s) {
                  base_routes(s);
                  // A delete needs the sha from main, so a 404 there ends the run before any
                  // DELETE is sent. The message names the path, since one publication can hold
                  // several deletes.
                  s.on("GET", "/repos/o/r/contents/prompts/c.md?ref=main", hosting::respond(404, R"({"message":"Not Found"})"));
                },
                PublicationError{PublicationError::Repository{
                    PrPublicationFailure::NotFound,
                    "get_contents for delete-on-main failed for `prompts/c.md`: Repository resource not found or not visible"}},
                3},
           Case{"a branch gone before the renames", created, {rename(prompt("old"), prompt("moved"))}, created,
                [base_routes](hosting::HostingStandIn& s) {
                  base_routes(s);
                  // A 404 for the tip gets a sentence of its own, saying that the branch vanished.
                  // Another refusal of the same read, such as the 403 further down, keeps the
                  // usual context phrase with the repository's text.
                  s.on("GET", "/repos/o/r/branches/veltrix/ann/fix", hosting::respond(404, R"({"message":"Not Found"})"));
                },
                PublicationError{PublicationError::Repository{PrPublicationFailure::NotFound,
                                                              "branch `veltrix/ann/fix` vanished before rename commit"}},
                3},
           Case{"a refused delete", {op(prompt("c"), PrFileOp::Delete)}, {}, {op(prompt("c"), PrFileOp::Delete)},
                [](hosting::HostingStandIn& s) {
                  s.on("POST", "/repos/o/r/git/refs", hosting::respond(201, "{}"));
                  s.on("GET", "/repos/o/r/contents/prompts/c.md?ref=main", hosting::respond(200, R"({"sha":"c0"})"));
                  // The read of main succeeds here, so the error comes from the DELETE itself and
                  // carries a different phrase from a failed read.
                  s.on("DELETE", "/repos/o/r/contents/prompts/c.md", hosting::respond(403, R"({"message":"no"})"));
                },
                PublicationError{PublicationError::Repository{
                    PrPublicationFailure::Forbidden, "delete_contents failed for `prompts/c.md`: Repository access denied"}},
                3},
           Case{"an unreadable tip", created, {rename(prompt("old"), prompt("moved"))}, created,
                [base_routes](hosting::HostingStandIn& s) {
                  base_routes(s);
                  s.on("GET", "/repos/o/r/branches/veltrix/ann/fix", hosting::respond(403, R"({"message":"no"})"));
                },
                PublicationError{PublicationError::Repository{PrPublicationFailure::Forbidden,
                                                              "read branch tip for rename failed: Repository access denied"}},
                3},
           Case{"a refused rename", {}, {rename(prompt("old"), prompt("moved"))}, {},
                [](hosting::HostingStandIn& s) {
                  s.on("POST", "/repos/o/r/git/refs", hosting::respond(201, "{}"));
                  // With no file commits the tip is not read, so the first blob is already the
                  // second request.
                  s.on("POST", "/repos/o/r/git/blobs", hosting::respond(403, R"({"message":"no"})"));
                },
                PublicationError{PublicationError::Repository{PrPublicationFailure::Forbidden,
                                                              "Atomic rename failed: Repository access denied"}},
                2},
           Case{"a refused credential keeps its own text", created, {}, created,
                [](hosting::HostingStandIn& s) {
                  s.on("POST", "/repos/o/r/git/refs", hosting::respond(201, "{}"));
                  // A 401 becomes an Authentication error without the path or the step in its
                  // text, unlike the 403 answers in the other cases.
                  s.on("PUT", "/repos/o/r/contents/prompts/new.md", hosting::respond(401, R"({"message":"Bad credentials"})"));
                },
                PublicationError{PublicationError::Authentication{"auth: Bad credentials"}}, 2},
           Case{"the pull refused", created, {}, created,
                [base_routes](hosting::HostingStandIn& s) {
                  base_routes(s);
                  // By now the branch and its commit exist on the server, yet nothing is
                  // attributed locally, because attribution needs the pull request's number.
                  s.on("POST", "/repos/o/r/pulls", hosting::respond(403, R"({"message":"nope"})"));
                },
                PublicationError{PublicationError::Repository{PrPublicationFailure::Forbidden,
                                                              "create_pull failed: Repository access denied"}},
                3},
       }) {
    SCOPED_TRACE(what);
    // The previous case left its record behind, so the state starts afresh before this case writes
    // its own.
    std::filesystem::remove(state_file());
    ASSERT_THAT(pr_state::save_pr_state(state_file(), {}), Succeeds());
    const auto record = written(recorded, renames);
    // A new server per case keeps routes from leaking between cases and lets the request count
    // start at zero.
    hosting::HostingStandIn server;
    routes(server);
    // The output is shared by the fixture, so it is emptied before each run.
    out = {};
    BucketPublication in{client_for(server, kIdentity), lease, "o", "r", std::string(kBranch), kBase, ops, renames,
                         record, bucket, false, clone, git};
    EXPECT_THAT(testing::run_task(app(), publish_branch_and_pull(app(), std::move(in), out)), FailsWith(error));
    // The count shows where the run stopped: a step after the failure would raise it, and one
    // skipped before it would lower it.
    EXPECT_EQ(server.requests().size(), requests);
    EXPECT_TRUE(out.summaries.empty());
    EXPECT_THAT(publication::read_publication_record(state_file()),
                veltrix::testing::SucceedsWith(::testing::Optional(::testing::_)));
    EXPECT_TRUE(runtime->lock().value()->files.empty());
  }
}

// The record is compared again after the pull request exists, so a mismatch there can no longer
// undo the remote work. The call fails, but the new pull request is listed both in the output and
// in the runtime.
TEST_F(Publish, ARecordChangedMeanwhileFailsAfterThePullIsListed) {
  const std::vector ops{op(prompt("new"), PrFileOp::Create)};
  const auto record = written(ops, {});
  // The approved record is replaced by one with the same content and another id, which shows that
  // the id alone is enough for it to count as changed.
  ASSERT_THAT(publication::clear_publication(state_file(), record.intent), Succeeds());
  auto other = record.intent;
  other.id = "0b6c2a8e-1f1d-4d2e-9a3c-5f6e7d8c9b0a";
  ASSERT_THAT(publication::begin_publication(state_file(), other), Succeeds());
  stand_in.on("POST", "/repos/o/r/git/refs", hosting::respond(201, "{}"));
  stand_in.on("PUT", "/repos/o/r/contents/prompts/new.md", hosting::respond(201, R"({"content":{"sha":"n1"}})"));
  route_pull();
  EXPECT_THAT(publish(client_for(stand_in, kIdentity), ops, {}, record),
              FailsWith(PublicationError{PublicationError::Storage{"Publication record changed"}}));
  ASSERT_EQ(out.summaries.size(), 1u);
  EXPECT_EQ(out.summaries[0].number, 12u);
  // The two pull requests from SetUp and the new one.
  EXPECT_EQ(runtime->lock().value()->open_prs.size(), 3u);
}

// The same task with the other provider. Nothing is committed, so only the branch, the pull
// request and the hold reach the server.
TEST_F(Publish, OnAzureDevOpsTheBranchAndThePullGoThroughTheTasksAndAFailedHoldOnlyListsTheNumber) {
  veltrix::azure_devops::testing::DevOpsStandIn ado;
  const std::string repo(veltrix::azure_devops::testing::kRepositoryPath);
  ado.server.on("POST", repo + "/refs?api-version=7.0",
                hosting::respond(200, R"({"value":[{"success":true,"updateStatus":"succeeded"}]})"));
  ado.server.on("POST", repo + "/pullrequests?api-version=7.0",
                hosting::respond(201, R"({"pullRequestId":9,"title":"Title","description":"Body","status":"active",)"
                                      R"("sourceRefName":"refs/heads/veltrix/ann/fix","targetRefName":"refs/heads/main",)"
                                      R"("creationDate":"2026-03-01T00:00:00Z","createdBy":{"id":"u","displayName":"U"}})"));
  // On Azure DevOps the hold is a label, set by a request of its own once the pull request has its
  // number. This answer makes that request fail.
  ado.server.on("POST", repo + "/pullrequests/9/labels?api-version=7.1-preview.1",
                hosting::respond(500, R"({"message":"labels are off"})"));
  // Index 1 selects the Azure DevOps alternative of the provider variant; the GitHub client is
  // passed in the other tests.
  const ProviderClient azure{std::in_place_index<1>,
                             DevOpsProviderClient{std::make_shared<const veltrix::azure_devops::DevOpsConnection>(ado.connection()),
                                                  lease}};
  const auto record = written({}, {});
  // The call succeeds despite the refused label: the pull request already exists, so the failure
  // is reported through hold_failed and not as an error.
  ASSERT_THAT(publish(azure, {}, {}, record, /*hold=*/true), Succeeds());
  EXPECT_TRUE(ado.server.saw({{"POST", repo + "/refs?api-version=7.0"},
                              {"POST", repo + "/pullrequests?api-version=7.0"},
                              {"POST", repo + "/pullrequests/9/labels?api-version=7.1-preview.1"}}));
  const auto requests = ado.server.requests();
  // The branch is created at the base commit, the same start as on GitHub.
  EXPECT_THAT(requests[0].body, HasSubstr(R"("newObjectId":")" + kBase + R"(")"));
  EXPECT_THAT(requests[1].body, HasSubstr(R"("sourceRefName":"refs/heads/veltrix/ann/fix")"));
  EXPECT_THAT(requests[1].body, HasSubstr(R"("targetRefName":"refs/heads/main")"));
  EXPECT_EQ(out.hold_failed, (std::vector<std::uint32_t>{9}));
  ASSERT_EQ(out.summaries.size(), 1u);
  EXPECT_EQ(out.summaries[0].number, 9u);
  EXPECT_EQ(out.summaries[0].title, "Title");
}

// Calls the attribution step directly, without a server, since it works only on the clone, the
// state file and the runtime.
TEST_F(Publish, AttributionSavesFirstAndPairsALegacyMemoryWithMainsCurrentFile) {
  // The deleted path is the older file name, but the id stands for the memory whose current file
  // is AGENTS.md. That pairing is what brings in a third entry for two pushed files.
  const std::vector<PushedFile> pushed{{kMemory, kClaude, hash(""), PrFileOp::Delete},
                                       {prompt("new"), "prompts/new.md", hash("new\n"), PrFileOp::Create}};
  ASSERT_THAT(persist_pr_attribution(app(), git, 5, pushed, clone), Succeeds());
  // The AGENTS.md entry was not pushed. Its hash is that of "memory\n", the text on main, because
  // SetUp removed the file from the working tree.
  const FilePrStates attributed{{kAgents, {5, hash("memory\n"), false}},
                                {kClaude, {5, hash(""), false}},
                                {"prompts/new.md", {5, hash("new\n"), false}}};
  EXPECT_EQ(runtime->lock().value()->files, attributed);
  EXPECT_EQ(pr_state::load_pr_state(state_file()).value().files, attributed);
  EXPECT_FALSE(runtime->lock().value()->attribution_reconciled);

  // The bucket pushing the memory's own file leaves no twin.
  const std::vector<PushedFile> with_own{{kMemory, kClaude, hash(""), PrFileOp::Delete},
                                         {kMemory, kAgents, hash("mine\n"), PrFileOp::Update}};
  ASSERT_THAT(persist_pr_attribution(app(), git, 6, with_own, clone), Succeeds());
  // The entry keeps the pushed hash of "mine\n" under number 6; taking main's text again would
  // have replaced it with the hash of "memory\n".
  EXPECT_EQ(runtime->lock().value()->files.at(kAgents), (FilePrState{6, hash("mine\n"), false}));

  // A folder where the state file belongs: the save fails and the runtime keeps its entries.
  std::filesystem::remove(state_file());
  // A directory at that path cannot be written as a file, which forces the save to fail on a real
  // file system.
  std::filesystem::create_directory(state_file());
  // A copy taken before the call, so the comparison at the end does not look at the same object
  // twice.
  const FilePrStates before = runtime->lock().value()->files;
  auto failed = persist_pr_attribution(app(), git, 7, {{prompt("d"), "prompts/d.md", hash("d"), PrFileOp::Create}}, clone);
  ASSERT_THAT(failed, veltrix::testing::Fails());
  EXPECT_THAT(failed.error(), ::testing::StartsWith("save_state failed: "));
  // This holds because the file is saved before the runtime is changed. In the opposite order a
  // failed save would leave entries in memory that a restart would lose.
  EXPECT_EQ(runtime->lock().value()->files, before);
}

}  // namespace
}  // namespace veltrix_lib::pr::create
