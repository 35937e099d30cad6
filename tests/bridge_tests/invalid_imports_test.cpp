// The import-invalid badges end to end: a bridge on a real clone lists the deployables
// whose files fail validation, as the interface does at boot, and rewrites one of them
// in the canonical format, saving it through the save core.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bridge_tests/mounted_clone.hpp"
#include "support/answer_texts.hpp"
#include "support/git_repo.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_bridge::testing {
namespace {

namespace fs = std::filesystem;
using veltrix::testing::json_text;
using veltrix::testing::read_file;
using veltrix::testing::repository_refusal;
using veltrix::testing::write_file;

// The slug is quoted and escaped by json_text, while the kind is pasted in as it stands, so it
// must need no escaping. team_id("skill", "bad") gives
// {"kind":"skill","context":{"kind":"named","slug":"team"},"slug":"bad"}.
std::string team_id(std::string_view kind, std::string_view slug) {
  return R"({"kind":")" + std::string(kind) + R"(","context":{"kind":"named","slug":"team"},"slug":)" +
         json_text(slug) + "}";
}
// The id goes in as a JSON object and not as a quoted string. The row has no reason member,
// because the list test takes that one out before it compares.
std::string row(std::string_view relative, const std::string& id) {
  return R"({"context":"team","relative_path":)" + json_text(relative) + R"(,"artifact_id":)" + id + "}";
}
std::string with_id(const std::string& id) { return R"({"id":)" + id + "}"; }

// The fixture, the linked file and the check after a refused rewrite all use these same bytes, so
// a change here reaches each of them.
const std::string kBadTagSkill = "---\nname: bad\ndescription: D\ntags: [\"Bad Tag!\"]\n---\n\nBody\n";
const std::string kMemoryId = R"({"kind":"memory","context":{"kind":"named","slug":"team"},"subpath":"notes"})";

// GoogleTest builds a new fixture for each test, so every test has a clone of its own and may
// edit, move or delete its files. The constructor only lays out the files; a test calls start()
// itself, which lets it change the disk before or after the bridge loads it.
class InvalidImportsOverTheBridge : public MountedCloneTest {
 protected:
  InvalidImportsOverTheBridge() {
    // The tree mixes three sorts of files. Some deployables are invalid and must be listed;
    // values.yaml, README.md and docs/a.md are broken too but are no deployables, so they must not
    // show up; skills/fix is valid and merely not in canonical form, so it is not listed either.
    clone = repos.published_clone({
        {"contexts/global/values.yaml", "slug: global\nvalues: []\n"},
        {"contexts/team/values.yaml", "not: [valid"},
        {"contexts/team/README.md", "---\nbroken"},
        {"contexts/team/skills/bad/SKILL.md", kBadTagSkill},
        {"contexts/team/skills/bad/docs/a.md", "---\nbroken"},
        {"contexts/team/skills/fix/SKILL.md", "---\ndescription: 'D'\ntags: [beta, alpha]\nname: fix\n---\nBody\r\n"},
        {"contexts/team/agents/broken.md", "---\nname: broken\ndescription: D\ncolor: nope\n---\n\nBody\n"},
        {"contexts/team/agents/partial.md", "---\nname: partial\n---\n\nBody\n"},
        {"contexts/team/commands/broken.md", "---\ndescription: D\ntags: [\"Bad Tag!\"]\n---\n\nBody\n"},
        {"contexts/team/commands/latin1.md", "---\ndescription: caf\xe9\n---\n\nBody\n"},
        {"contexts/team/commands/ok.md", "---\ndescription: D\n---\n\nBody\n"},
        {"contexts/team/memories/notes/AGENTS.md", "Notes\n"},
        {"prompts/p.md", "---\nslug: p\ntitle: P\n---\n\nBody\n"},
    });
  }

  fs::path team() const { return clone / "contexts/team"; }
};

TEST_F(InvalidImportsOverTheBridge, ListsEachInvalidDeployableOnceWithoutFollowingLinks) {
  // A linked context and a linked SKILL.md are passed over.
  fs::create_directory_symlink(team(), clone / "contexts/linked");
  // The target has the same bad tag as skills/bad, so following the link would add a row and fail
  // the comparison below. Following the linked context would likewise repeat the team's rows.
  write_file(clone / "outside/SKILL.md", kBadTagSkill);
  fs::create_directories(team() / "skills/linked");
  fs::create_symlink(clone / "outside/SKILL.md", team() / "skills/linked/SKILL.md");
  start();

  const HttpReply reply = call("list_invalid_imports");
  EXPECT_EQ(reply.status, 200);
  // A missing required field is listed as the sync refuses it, each row with its reason.
  auto rows = veltrix::json::parse(reply.body);
  ASSERT_TRUE(rows && rows->is_array()) << reply.body;
  // The reasons are split from the rows: what is left of a row is compared exactly, while a reason
  // can be checked by a part of its text.
  std::string listed = "[";
  std::vector<std::string> reasons;
  for (const auto& value : rows->as_array()) {
    // This is a copy, since the parsed rows are const and the reason has to be erased. The reason
    // is saved before the erase drops it.
    veltrix::json::Object kept = value.as_object();
    reasons.push_back(kept.find("reason")->as_string());
    kept.erase("reason");
    // A length above 1 means that something already follows the opening bracket, so the first row
    // gets no comma.
    listed += (listed.size() > 1 ? "," : "") + veltrix::json::write_compact(veltrix::json::Value(std::move(kept)));
  }
  listed += "]";
  // The expected text passes through the same parser and writer as the answer, so spacing in the
  // literals cannot cause a difference. The result of the parse is dereferenced unchecked, so the
  // text has to be valid JSON.
  const auto normal = [](const std::string& text) { return veltrix::json::write_compact(*veltrix::json::parse(text)); };
  // The order counts as well, because the whole array is compared as one text: agents, then
  // commands, then skills, by file name within each.
  EXPECT_EQ(listed, normal("[" + row("agents/broken.md", team_id("agent", "broken")) + "," +
                           row("agents/partial.md", team_id("agent", "partial")) + "," +
                           row("commands/broken.md", team_id("command", "broken")) + "," +
                           row("commands/latin1.md", team_id("command", "latin1")) + "," +
                           row("skills/bad/SKILL.md", team_id("skill", "bad")) + "]"));
  // The size is asserted first because the indexes below rely on it: 1 is agents/partial.md, which
  // has no description, and 3 is commands/latin1.md, whose lone byte E9 is not valid UTF-8.
  ASSERT_EQ(reasons.size(), 5u);
  EXPECT_NE(reasons[1].find("missing field"), std::string::npos) << reasons[1];
  EXPECT_EQ(reasons[3], "The source is not valid UTF-8");
  for (const std::string& reason : reasons) EXPECT_FALSE(reason.empty());
}

TEST_F(InvalidImportsOverTheBridge, NoContextsFolderFailsTheWholeList) {
  start();
  // The folder is moved only after the start, so the clone mounts normally and the read fails
  // during the call. The answer is then an error, not an empty list that would look like a clean
  // clone.
  fs::rename(clone / "contexts", clone / "moved");
  const HttpReply reply = call("list_invalid_imports");
  EXPECT_EQ(reply.status, 400);
  EXPECT_EQ(reply.body, json_text("read contexts: No such file or directory"));
}

TEST_F(InvalidImportsOverTheBridge, TheFixRewritesCanonicallyOrAnswersWhyNot) {
  start();
  const fs::path fixed = team() / "skills/fix/SKILL.md";
  EXPECT_EQ(call("fix_import_format", with_id(team_id("skill", "fix"))).body, "true");
  // The fields are reordered, the quotes around D are gone and the tags become a block list that
  // keeps its order, beta before alpha. A blank line now precedes the body, whose own CRLF ending
  // stays.
  EXPECT_EQ(read_file(fixed), "---\nname: fix\ndescription: D\ntags:\n- beta\n- alpha\n---\n\nBody\r\n");

  // A hard finding survives the rewrite: nothing is written.
  EXPECT_EQ(call("fix_import_format", with_id(team_id("skill", "bad"))).body, "false");
  EXPECT_EQ(read_file(team() / "skills/bad/SKILL.md"), kBadTagSkill);

  // Unlike the bad tag, which is answered with false, a missing required field is an error with
  // status 400.
  const HttpReply partial = call("fix_import_format", with_id(team_id("agent", "partial")));
  EXPECT_EQ(partial.status, 400);
  EXPECT_NE(partial.body.find("missing field"), std::string::npos) << partial.body;

  // A memory without front matter is accepted, and its text stays as it was.
  EXPECT_EQ(call("fix_import_format", with_id(kMemoryId)).body, "true");
  EXPECT_EQ(read_file(team() / "memories/notes/AGENTS.md"), "Notes\n");

  const std::string prompt = R"({"kind":"prompt","slug":"p"})";
  EXPECT_EQ(call("fix_import_format", with_id(prompt)).body,
            json_text("only skills, commands, agents, and memories can be format-fixed"));
  // With the file gone the same call reports the failed read instead of the kind, which shows that
  // the file is read before the kind is refused.
  fs::remove(clone / "prompts/p.md");
  EXPECT_EQ(call("fix_import_format", with_id(prompt)).body,
            json_text("read " + (clone / "prompts/p.md").string() + ": No such file or directory"));

  // A memory sub-path leaving the data folder is refused before anything is read.
  write_file(team() / "memories/x/AGENTS.md", "outside\n");
  const std::string escaping = R"({"kind":"memory","context":{"kind":"named","slug":"team"},"subpath":"../x"})";
  EXPECT_EQ(call("fix_import_format", with_id(escaping)).body,
            json_text("artifact path escapes the data folder: contexts/team/memories/../x/AGENTS.md"));
}

TEST_F(InvalidImportsOverTheBridge, AnEditOnDiskAfterTheLoadIsAConflict) {
  start();
  const fs::path command = team() / "commands/ok.md";
  const std::string edited = "---\ndescription: 'Edited'\n---\n\nBody\n";
  write_file(command, edited);
  // The time is pushed five seconds ahead so that the edit shows even if the write landed on the
  // same timestamp as the loaded file.
  fs::last_write_time(command, fs::last_write_time(command) + std::chrono::seconds(5));
  const HttpReply reply = call("fix_import_format", with_id(team_id("command", "ok")));
  EXPECT_EQ(reply.status, 400);
  EXPECT_EQ(reply.body, json_text("the file changed on disk since it was loaded; nothing was written"));
  // The edited text has quotes that the canonical form drops, so a rewrite would be visible here.
  EXPECT_EQ(read_file(command), edited);
}

TEST_F(InvalidImportsOverTheBridge, AMissingCloneIsRefusedForRecovery) {
  start();
  // Only .git is removed. The command's file is still there, so the refusal comes from the
  // repository's state and not from a failed read.
  fs::remove_all(clone / ".git");
  EXPECT_EQ(call("fix_import_format", with_id(team_id("command", "ok"))).body, repository_refusal("recovery"));
  EXPECT_EQ(call("list_invalid_imports").body, repository_refusal("recovery"));
}

}  // namespace
}  // namespace veltrix_bridge::testing
