// Target discovery over the bridge: clones made with git under the bridge's own HOME,
// found when a context of the mounted clone registers their origin, filtered against
// targets and dismissals, checked by hand, dismissed, and the origins registry's
// problems logged once per episode. No answer and no log entry carries a password.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bridge_tests/bridge_client.hpp"
#include "bridge_tests/mounted_clone.hpp"
#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
#include "support/answer_texts.hpp"
#include "support/git_repo.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_bridge::testing {
namespace {

namespace fs = std::filesystem;
using veltrix::testing::json_text;
using veltrix::testing::read_file;
using veltrix::testing::write_file;

// SetUp registers this origin for alpha and kBeta for beta. Expected candidates carry these exact
// texts as matched_url, even where a clone's own remote spells the URL with a user and password.
const std::string kAlpha = "https://github.com/team/alpha.git";
const std::string kBeta = "https://github.com/team/beta.git";
// Goes into remotes and origins files as the password part of a URL. Most checks compare whole
// answers with texts that lack it, so a leak shows up as a mismatch.
const std::string kSecret = "s3cr3t-pw";

// The tests share one setup: two contexts with one registered origin apiece, while clones, targets
// and dismissals are made inside the test that needs them.
class TargetDiscoveryOverTheBridge : public MountedCloneTest {
 protected:
  void SetUp() override {
    clone = repos.published_clone({{"contexts/alpha/origins.yaml", "match_origins:\n  - " + kAlpha + "\n"},
                                   {"contexts/beta/origins.yaml", "match_origins:\n  - " + kBeta + "\n"}});
    start();
  }

  fs::path projects() const { return bridge->home() / "projects"; }
  fs::path targets_file() const { return bridge->config_folder() / "sync-targets.json"; }

  // A git clone under HOME whose origin is `origin`.
  fs::path git_clone(const std::string& name, const std::string& origin) {
    // An init and a remote entry are enough here. Nothing is fetched, so the URL need not be
    // reachable, and the folder has no commit until a test makes one.
    const fs::path folder = projects() / name;
    fs::create_directories(folder);
    repos.git(folder, {"init", "-q"});
    repos.git(folder, {"remote", "add", "origin", origin});
    return folder;
  }

  // Arguments shared by validate_target_path and dismiss_candidate. The slug is passed on
  // unchecked, so tests can also send ones that name no context.
  std::string path_body(const fs::path& path, std::string_view slug) {
    return R"({"path":)" + json_text(path.string()) + R"(,"contextSlug":)" + json_text(slug) + "}";
  }

  // The members stand in the order the bridge answers them, not in byte order: "path" comes before
  // "matched_url". Whole bodies can therefore be compared with this text directly, while
  // comparisons with a rewritten JSON value must first pass it through value_form.
  std::string candidate(std::string_view slug, const fs::path& path, std::string_view url) {
    return R"({"context_slug":)" + json_text(slug) + R"(,"path":)" + json_text(path.string()) +
           R"(,"matched_url":)" + json_text(url) + "}";
  }

  // `json` as a JSON value writes it: members in byte order.
  static std::string value_form(const std::string& json) {
    // A text that does not parse fails the test here and comes back unchanged, so the caller's
    // comparison still has something to print.
    auto value = veltrix::json::parse(json);
    EXPECT_TRUE(value) << json;
    return value ? veltrix::json::write_compact(*value) : json;
  }

  // The "candidates" member of a scan's answer, in the value form.
  std::string candidates_of(const HttpReply& reply) {
    // A reply without a "candidates" member comes back as its raw body, which then shows up in the
    // failed comparison. A scan that timed out fails too, since a list cut short says nothing
    // about the clones it lacks.
    EXPECT_EQ(reply.status, 200) << reply.body;
    auto value = veltrix::json::parse(reply.body);
    if (!value || !value->is_object() || !value->as_object().find("candidates")) return reply.body;
    EXPECT_FALSE(value->as_object().find("timed_out")->as_bool());
    return veltrix::json::write_compact(*value->as_object().find("candidates"));
  }

  // The origins diagnostics in the activity log, each event in the value form.
  std::vector<std::string> diagnostics() {
    // Entries keep the order of the log's answer, which lets tests index them as first, second and
    // third. Events of other kinds are skipped, but an entry must still hold an "event" object
    // with a string "kind".
    std::vector<std::string> out;
    const HttpReply log = call("get_sync_log");
    EXPECT_EQ(log.status, 200) << log.body;
    auto value = veltrix::json::parse(log.body);
    if (!value || !value->is_array()) return out;
    for (const auto& entry : value->as_array()) {
      const auto* event = entry.as_object().find("event");
      if (event->as_object().find("kind")->as_string() == "origins_diagnostic") {
        out.push_back(veltrix::json::write_compact(*event));
      }
    }
    return out;
  }
};

// Five clones exist and two may be offered. The others drop out for different reasons: alpha-two
// is dismissed, beta-taken is already a target, and the last one's origin belongs to no context.
TEST_F(TargetDiscoveryOverTheBridge, ScanOffersOnlyClonesThatCanBeAdded) {
  const fs::path offered = git_clone("alpha-one", "https://user:" + kSecret + "@github.com/team/alpha.git");
  const fs::path dismissed = git_clone("alpha-two", kAlpha);
  const fs::path taken = git_clone("beta-taken", kBeta);
  const fs::path beta = git_clone("beta-one", kBeta);
  git_clone("unregistered", "https://github.com/team/other.git");
  // The folder is added to alpha although its origin is beta's. Being a target of one context must
  // keep it from being offered to another.
  ASSERT_EQ(call("add_target", R"({"context":"alpha","path":)" + json_text(taken.string()) + "}").status, 200);
  ASSERT_EQ(call("dismiss_candidate", path_body(dismissed, "alpha")).body, "null");

  // value_form reorders the members inside a candidate, not the candidates themselves, so the
  // comparison also fixes their order: alpha's before beta's.
  const std::string expected =
      value_form("[" + candidate("alpha", offered, kAlpha) + "," + candidate("beta", beta, kBeta) + "]");
  EXPECT_EQ(candidates_of(call("scan_for_target_candidates")), expected);
  EXPECT_EQ(candidates_of(call("scan_for_target_candidates", R"({"dataFolderPath":""})")), expected);

  // Cuts the JSON off inside the array. Reading such a file as "no targets, no dismissals" would
  // offer beta-taken and alpha-two again, so the scan has to answer an error instead.
  write_file(targets_file(), "{\"targets\": [");
  const HttpReply damaged = call("scan_for_target_candidates");
  EXPECT_EQ(damaged.status, 400);
  EXPECT_EQ(damaged.body, json_text("Saved state is invalid; its original file was preserved"));
}

TEST_F(TargetDiscoveryOverTheBridge, TheFeedLogsEachRegistryProblemOncePerEpisode) {
  const fs::path offered = git_clone("alpha-one", kAlpha);
  const fs::path gamma = clone / "contexts" / "gamma" / "origins.yaml";
  // gamma claims the origins of both alpha and beta, yet a single collision is expected for it
  // below, naming the first of the two.
  const std::string collisions = "match_origins:\n  - https://user:" + kSecret + "@github.com/team/alpha.git\n  - " +
                                 kBeta + "\n";
  write_file(gamma, collisions);
  write_file(clone / "contexts" / "delta" / "origins.yaml",
             "match_origins: \"https://user:" + kSecret + "@github.com/team/delta\"\n");

  const std::string collision = value_form(
      R"({"kind":"origins_diagnostic","diagnostic":"collision","context":"gamma","owning_context":"alpha",)"
      R"("detail":"https://github.com/team/alpha.git"})");
  // gamma's competing claim does not take the clone away from alpha, which stays the owner of the
  // origin.
  const HttpReply first = call("list_unconfigured_candidates");
  EXPECT_EQ(first.body, "[" + candidate("alpha", offered, kAlpha) + "]");
  std::vector<std::string> logged = diagnostics();
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_EQ(logged[0], collision);
  // The column follows from the line written above: "match_origins: " is 15 characters long, so
  // the string starts at column 16. The quoted URL has lost its user and password.
  EXPECT_EQ(logged[1], value_form(R"({"kind":"origins_diagnostic","diagnostic":"broken","context":"delta",)"
                                   R"("owning_context":null,"detail":"YAML error: invalid type: string )"
                                   R"(\"https://github.com/team/delta\", expected a sequence at line 1 column 16"})"));

  // Nothing changed on disk, so both problems are still in the same episode and the count stays at
  // 2.
  EXPECT_EQ(call("list_unconfigured_candidates").status, 200);
  EXPECT_EQ(diagnostics().size(), 2u);
  // The empty list ends gamma's episode, but the bridge has to look while it is empty, hence the
  // call between the two writes. The same collision is then logged anew. delta stays broken
  // throughout and adds nothing, so the total is 3, not 4.
  write_file(gamma, "match_origins: []\n");
  EXPECT_EQ(call("list_unconfigured_candidates").status, 200);
  write_file(gamma, collisions);
  EXPECT_EQ(call("list_unconfigured_candidates").status, 200);
  logged = diagnostics();
  ASSERT_EQ(logged.size(), 3u);
  EXPECT_EQ(logged[2], collision);
  EXPECT_EQ(read_file(bridge->config_folder() / "sync-log.json").find(kSecret), std::string::npos);
}

TEST_F(TargetDiscoveryOverTheBridge, ValidateAnswersATypedOutcome) {
  const fs::path alpha = git_clone("alpha-one", "https://user:" + kSecret + "@github.com/team/alpha.git");
  // The worktree below needs a commit to check out, and git_clone leaves the repository without
  // one.
  repos.git(alpha, {"commit", "-q", "--allow-empty", "-m", "first"});
  veltrix::testing::TempDir elsewhere;
  const fs::path worktree = elsewhere / "alpha-worktree";
  repos.git(alpha, {"worktree", "add", "-q", worktree.string()});
  write_file(elsewhere / "notes.txt", "x");

  // `status` is the HTTP status, while the "status" inside `answer` is the outcome. A folder that
  // was judged answers 200 even when unsuitable; arguments that cannot be judged answer 400.
  struct Case {
    std::string name;
    std::string body;
    int status;
    std::string answer;
  };
  // The NUL case gives the length 3 explicitly, because a string built from the bare literal would
  // end at the NUL and add nothing. The worktree has the same origin as its main clone and is
  // still refused.
  for (const Case& c : std::vector<Case>{
           {"a file", path_body(elsewhere / "notes.txt", "alpha"), 200, R"({"status":"not_a_directory"})"},
           {"a NUL", R"({"path":)" + json_text(alpha.string() + std::string("\0/x", 3)) + R"(,"contextSlug":"alpha"})",
            400, json_text("a path holds a NUL byte")},
           {"a worktree", path_body(worktree, "alpha"), 200, R"({"status":"not_a_git_clone"})"},
           {"its context", path_body(alpha, "alpha"), 200,
            R"({"status":"ok","candidate":)" + candidate("alpha", alpha, kAlpha) + "}"},
           {"an unknown context", path_body(alpha, "nobody"), 200,
            R"({"status":"matches_other_context","matched":"alpha"})"},
           {"no slug", R"({"path":)" + json_text(alpha.string()) + "}", 400,
            json_text("invalid args `contextSlug` for command `validate_target_path`: command validate_target_path "
                      "missing required key contextSlug")},
       }) {
    SCOPED_TRACE(c.name);
    const HttpReply reply = call("validate_target_path", c.body);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.body, c.answer);
  }
  // The slug "nobody" gave matches_other_context for a clone of alpha. With an origin that no
  // context registers, the same slug now gets the answer about its own missing origins.
  const fs::path other = git_clone("other", "https://github.com/team/other.git");
  EXPECT_EQ(call("validate_target_path", path_body(other, "nobody")).body,
            R"({"status":"no_origins_registered","context":"nobody"})");
}

// The second dismissal of the same folder succeeds like the first but must not add a second path
// to alpha's list.
TEST_F(TargetDiscoveryOverTheBridge, DismissKeepsOneEntryAndRefusesUnknownContexts) {
  const fs::path folder = git_clone("alpha-one", kAlpha);
  ASSERT_EQ(call("dismiss_candidate", path_body(folder, "alpha")).body, "null");
  ASSERT_EQ(call("dismiss_candidate", path_body(folder, "alpha")).body, "null");
  // Serves as the baseline for the refusals below, which must leave the file the same byte for
  // byte.
  const std::string stored = read_file(targets_file());
  auto value = veltrix::json::parse(stored);
  ASSERT_TRUE(value) << stored;
  EXPECT_EQ(veltrix::json::write_compact(*value->as_object().find("dismissed")->as_object().find("by_context")),
            R"({"alpha":[)" + json_text(folder.string()) + "]}");

  // ".." would name an existing folder if it were joined to the contexts folder, so a bare check
  // that the path exists would let it through.
  for (const std::string slug : {"nope", ".."}) {
    SCOPED_TRACE(slug);
    const HttpReply refused = call("dismiss_candidate", path_body(folder, slug));
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.body, json_text("context `" + slug + "` does not exist"));
    EXPECT_EQ(read_file(targets_file()), stored);
  }
  for (const auto& [path, error] : std::vector<std::pair<std::string, std::string>>{
           {"alpha-one", "a dismissed candidate must be an absolute path"},
           {"", "a dismissed candidate must be an absolute path"},
           {folder.string() + std::string(1, '\0') + "x", "a path holds a NUL byte"}}) {
    const HttpReply refused = call("dismiss_candidate", path_body(path, "alpha"));
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.body, json_text(error));
    EXPECT_EQ(read_file(targets_file()), stored);
  }
  // The clone matches alpha's origin and is missing here because of its dismissal, which the
  // refused calls have not undone.
  EXPECT_EQ(call("list_unconfigured_candidates").body, "[]");
}

}  // namespace
}  // namespace veltrix_bridge::testing
