// The publishing signals over HTTP as the window asks for them, on a real clone with a
// bare file:// origin: the pull-request status of categories.yaml through every row of
// its decision table, and the last-modified dates of the artifacts on origin/main.
#include <chrono>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "bridge_tests/mounted_clone.hpp"
#include "core/json/reader.hpp"
#include "platform/child_process.hpp"
#include "support/fake_git.hpp"
#include "support/git_repo.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_bridge::testing {
namespace {

using veltrix::testing::read_file;
using veltrix::testing::write_file;

// The built-in context every data folder holds.
constexpr const char* kGlobal = "slug: global\nvalues: []\n";

// git in `folder` with `date` as the author and committer date; throws when git fails.
void git_dated(const veltrix::testing::GitRepos& repos, const std::filesystem::path& folder, const std::string& date,
               std::vector<std::string> arguments) {
  // The program is given by its full path, so a git placed earlier on PATH plays no part. The
  // argument list must not be empty: the error message below reads its first element.
  veltrix::platform::ChildCommand command;
  command.program = "/usr/bin/git";
  command.arguments = std::move(arguments);
  command.environment = repos.environment();
  // Git takes the two dates separately. With the author date alone, the committer date would be
  // the time of the test run.
  command.environment.set("GIT_AUTHOR_DATE", date);
  command.environment.set("GIT_COMMITTER_DATE", date);
  command.working_folder = folder;
  auto output = veltrix::platform::run_child(command);
  if (!output || !output->status.success()) throw std::runtime_error("git " + command.arguments.front() + " failed");
}

// The operation goes in as it stands, so callers pass either the bare word null or a name with its
// JSON quotes.
std::string status(bool divergent, std::string_view operation, bool blocked) {
  auto flag = [](bool value) { return value ? "true" : "false"; };
  return std::string(R"({"divergent_from_main":)") + flag(divergent) + R"(,"operation":)" + std::string(operation) +
         R"(,"blocked_invalid":)" + flag(blocked) + R"(,"in_pr":null})";
}

class PublishingSignalsOverTheBridge : public MountedCloneTest {
 protected:
  // Commits `files` in `folder` at `date`, then pushes.
  void publish(const std::filesystem::path& folder, const std::map<std::string, std::string>& files,
               const std::string& date) {
    for (const auto& [path, bytes] : files) write_file(folder / path, bytes);
    // Stages removals as well. This is how a call with no files can publish a deletion made
    // beforehand, as the test of the dates does with gone.md.
    repos.git(folder, {"add", "--all"});
    git_dated(repos, folder, date, {"commit", "--quiet", "--allow-empty", "-m", "at " + date});
    repos.git(folder, {"push", "--quiet", "origin", "HEAD:main"});
  }
};

TEST_F(PublishingSignalsOverTheBridge, TheRegistryStatusAnswersEveryRow) {
  clone = repos.published_clone({{"contexts/global/values.yaml", kGlobal}});
  start();
  const std::filesystem::path file = clone / "categories.yaml";
  // No registry on disk and none on main: there is nothing to publish and nothing to block.
  EXPECT_EQ(call("categories_registry_status").body, status(false, "null", false));
  // The stray marker line makes the file invalid. The answer still names the operation and reports
  // the block beside it.
  write_file(file, "content:\n- {key: api, label: API}\n<<<<<<<\n");
  EXPECT_EQ(call("categories_registry_status").body, status(true, R"("create")", true));
  write_file(file, "content:\n- {key: api, label: API}\n");
  EXPECT_EQ(call("categories_registry_status").body, status(true, R"("create")", false));

  repos.git(clone, {"add", "categories.yaml"});
  repos.git(clone, {"commit", "--quiet", "-m", "registry"});
  repos.git(clone, {"push", "--quiet", "origin", "main"});
  repos.git(clone, {"fetch", "--quiet", "origin"});
  EXPECT_EQ(call("categories_registry_status").body, status(false, "null", false));
  struct Case {
    std::string name;
    std::string text;
    std::string answer;
  };
  // Each text is compared with the registry pushed above. Line endings and trailing newlines do
  // not count as a change; the case of a label does, and an invalid key blocks the update without
  // hiding it.
  const Case cases[] = {
      {"CRLF line endings", "content:\r\n- {key: api, label: API}\r\n", status(false, "null", false)},
      {"trailing newlines", "content:\n- {key: api, label: API}\n\n\n", status(false, "null", false)},
      {"another label", "content:\n- {key: api, label: Api}\n", status(true, R"("update")", false)},
      {"a key that does not validate", "content:\n- {key: A, label: API}\n", status(true, R"("update")", true)},
  };
  for (const auto& [name, text, answer] : cases) {
    SCOPED_TRACE(name);
    write_file(file, text);
    EXPECT_EQ(call("categories_registry_status").body, answer);
  }
  const std::string deleted = status(true, R"("delete")", false);
  // Main still has the registry, so its absence is a delete. There is no local text left to
  // validate, hence no block.
  std::filesystem::remove(file);
  EXPECT_EQ(call("categories_registry_status").body, deleted);
  // Spells the answer out once in full, so that the text built by status() is itself checked
  // against a literal.
  EXPECT_EQ(deleted, R"({"divergent_from_main":true,"operation":"delete","blocked_invalid":false,"in_pr":null})");

  // Neither a folder nor a link to an endless device is a local file, and neither is read.
  std::filesystem::create_directories(file / "inner");
  EXPECT_EQ(call("categories_registry_status").body, deleted);
  // The folder is not empty, so a plain remove would fail here.
  std::filesystem::remove_all(file);
  std::filesystem::create_symlink("/dev/zero", file);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(call("categories_registry_status").body, deleted);
  // Reading /dev/zero has no end, so a bridge that followed the link would hang or run far past
  // this limit.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  // Removes the link and not the device it points to, which clears the path for a regular file.
  std::filesystem::remove(file);

  // Broken on both sides and equal: not divergent, yet blocked.
  write_file(file, "content:\n- {key: A, label: API}\n");
  repos.git(clone, {"commit", "--quiet", "-am", "broken registry"});
  repos.git(clone, {"push", "--quiet", "origin", "main"});
  repos.git(clone, {"fetch", "--quiet", "origin"});
  // The block depends on the local text alone, while the operation depends on the comparison with
  // main. With both sides equally broken, the two answers part.
  EXPECT_EQ(call("categories_registry_status").body, status(false, "null", true));
}

TEST_F(PublishingSignalsOverTheBridge, TheMemoryMetadataStatusIsTheTwin) {
  // The metadata file is on main from the start, so the create row is not covered here, unlike in
  // the registry test.
  clone = repos.published_clone(
      {{"contexts/global/values.yaml", kGlobal}, {"memory-meta.yaml", "memories:\n- {context: global, featured: true}\n"}});
  start();
  const std::filesystem::path file = clone / "memory-meta.yaml";
  EXPECT_EQ(call("memory_meta_status").body, status(false, "null", false));
  write_file(file, "memories:\r\n- {context: global, featured: true}\r\n");
  EXPECT_EQ(call("memory_meta_status").body, status(false, "null", false));
  // Changes the entry and gives it a category that does not validate, so one answer shows both the
  // update and the block.
  write_file(file, "memories:\n- {context: global, category: A}\n");
  EXPECT_EQ(call("memory_meta_status").body, status(true, R"("update")", true));
  std::filesystem::remove(file);
  EXPECT_EQ(call("memory_meta_status").body, status(true, R"("delete")", false));
}

// The dates by the slug of each content (the other kinds left out), from the command's
// answer.
std::map<std::string, std::string> dates_by_slug(const std::string& body) {
  std::map<std::string, std::string> dates;
  auto value = veltrix::json::parse(body);
  // An answer that is not a JSON array comes back as a map with the body in it. The comparison in
  // the test then fails and prints that body.
  if (!value || !value->is_array()) return {{"unreadable answer", body}};
  for (const auto& element : value->as_array()) {
    const auto* id = element.as_object().find("id");
    const auto* date = element.as_object().find("lastModifiedIso");
    if (id->as_object().find("kind")->as_string() != "content") continue;
    // A JSON null is stored as the word "null", which keeps an artifact without a date apart from
    // one missing from the answer.
    dates[id->as_object().find("slug")->as_string()] = date->is_null() ? "null" : date->as_string();
  }
  return dates;
}

TEST_F(PublishingSignalsOverTheBridge, LastModifiedDatesComeFromTheNewestCommitOnMain) {
  const std::string first = "2024-01-01T10:00:00+00:00";
  clone = repos.published_clone({{"contexts/global/values.yaml", kGlobal}});
  publish(clone,
          {{"contents/a.md", "a\n"}, {"contents/b.md", "b\n"}, {"contents/gone.md", "g\n"},
           {"contents/with space ñ.md", "s\n"}},
          first);
  repos.git(clone, {"fetch", "--quiet", "origin"});

  // Another clone moves main on; the data clone only fetches, so its files stay.
  auto other = repos.clone(repos.root() / "clone-origin.git", "other");
  // The offsets of these commits differ on purpose for the checks below: a date must come back
  // with the offset of its commit, not converted to UTC.
  publish(other, {{"contents/a.md", "a, newer\n"}}, "2024-02-01T10:00:00+01:00");
  std::filesystem::remove(other / "contents/gone.md");
  // The newest commit that touches gone.md is the one that deletes it, so that is its expected
  // date. The data clone still has the file on disk, which keeps it in the list.
  publish(other, {}, "2024-03-01T10:00:00-05:00");
  repos.git(other, {"checkout", "--quiet", "-b", "side"});
  write_file(other / "contents/side.md", "side\n");
  repos.git(other, {"add", "--all"});
  git_dated(repos, other, "2024-03-15T10:00:00+00:00", {"commit", "--quiet", "-m", "side"});
  repos.git(other, {"checkout", "--quiet", "main"});
  // Git could fast-forward here, and --no-ff forces a merge commit. side.md must get the date of
  // its own commit, 15 March, and not that of the merge, 1 April.
  git_dated(repos, other, "2024-04-01T10:00:00+00:00", {"merge", "--quiet", "--no-ff", "-m", "merge side", "side"});
  repos.git(other, {"push", "--quiet", "origin", "main"});
  repos.git(clone, {"fetch", "--quiet", "origin"});
  // The clone has fetched main without updating its files, so side.md is written by hand to have
  // it listed. local.md is on no commit of main and so gets no date.
  write_file(clone / "contents/side.md", "side\n");
  write_file(clone / "contents/local.md", "never pushed\n");

  start();
  EXPECT_EQ(dates_by_slug(call("list_artifacts_last_modified").body),
            (std::map<std::string, std::string>{{"a", "2024-02-01T10:00:00+01:00"},
                                                {"b", first},
                                                {"gone", "2024-03-01T10:00:00-05:00"},
                                                {"local", "null"},
                                                {"side", "2024-03-15T10:00:00+00:00"},
                                                {"with space ñ", first}}));

  // Done while the bridge runs: the artifacts must still be listed, but dates from the previous
  // answer must not be served again.
  repos.git(clone, {"update-ref", "-d", "refs/remotes/origin/main"});
  EXPECT_EQ(dates_by_slug(call("list_artifacts_last_modified").body),
            (std::map<std::string, std::string>{{"a", "null"},
                                                {"b", "null"},
                                                {"gone", "null"},
                                                {"local", "null"},
                                                {"side", "null"},
                                                {"with space ñ", "null"}}));
}

TEST_F(PublishingSignalsOverTheBridge, WithoutADataFolderNoGitRuns) {
  veltrix::testing::TempDir dir;
  const std::filesystem::path log = dir / "calls.log";
  // The script notes the arguments of each call and then runs the real git, so the bridge behaves
  // as usual while its calls are recorded.
  auto bin = veltrix::testing::write_fake_git(dir / "bin", "echo \"$*\" >> '" + log.string() + "'; exec /usr/bin/git \"$@\"");
  veltrix::testing::ScopedEnv env;
  env.set("PATH", bin.string() + ":/usr/bin:/bin");
  // The bridge is started with no clone set and no data folder selected. The PATH above has to be
  // in place first, because the new process inherits it.
  bridge.emplace();
  ASSERT_TRUE(bridge->ready());
  context = bridge->context();
  EXPECT_EQ(call("list_artifacts_last_modified").body, "[]");
  // A missing file means that git was not called at all, which counts as an empty record.
  const std::string calls = std::filesystem::exists(log) ? read_file(log) : std::string();
  EXPECT_EQ(calls.find("log"), std::string::npos) << calls;
}

}  // namespace
}  // namespace veltrix_bridge::testing
