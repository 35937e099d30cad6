// `delete` and `rename` end to end on a mounted clone: the referrers a delete reports,
// each kind's removal, a file changed or removed behind the application's back, the
// refusals that remove nothing, a context whose copies are kept, and a rename before the
// pull-request session is bound.
#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "bridge_tests/bridge_client.hpp"
#include "bridge_tests/mounted_clone.hpp"
#include "core/json/reader.hpp"
#include "support/answer_texts.hpp"
#include "support/git_repo.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_bridge::testing {
namespace {

namespace fs = std::filesystem;
using veltrix::testing::json_text;
using veltrix::testing::read_file;
using veltrix::testing::write_file;

// Publishes a small clone, adds links that lead out of it and across it, mounts it in a bridge and
// compares each command's answer with what is on disk afterwards. SetUp writes the files and links
// before start(), so the bridge mounts them complete. The tests send their deletes through
// remove() and the other commands through call(), then read the clone, the folders outside it and
// the bridge's config folder.
const std::string kFlow =
    "slug: f\ntitle: F\ndescription: D\ninputs: []\nbody:\n- type: prompt_ref\n  slug: p\n- type: prompt_ref\n  slug: p\n";
const std::string kPrompt = "---\nslug: p\ntitle: P\ndescription: D\n---\n\n";
const std::string kSkill = "---\nname: s\ndescription: D\n---\n\n";

std::string values(std::string_view slug) {
  return "slug: " + std::string(slug) + "\ntitle: T\ndescription: D\nvalues: []\n";
}

class DeleteAndRenameOverTheBridge : public MountedCloneTest {
 protected:
  void SetUp() override {
    // prompts/q.md has the same text as p.md, slug included, yet the tests address it as `q`, so
    // the file name decides. latin.md ends in a lone 0xE9 byte, which is not valid UTF-8. Context
    // `a` has a skill but no values.yaml.
    clone = repos.published_clone({
        {"flows/f.yaml", kFlow},
        {"prompts/p.md", kPrompt},
        {"prompts/q.md", kPrompt},
        {"contents/latin.md", "caf\xe9"},
        {"contents/gone.md", "---\nslug: gone\ntitle: G\ndescription: D\n---\n\n"},
        {"contexts/global/values.yaml", values("global")},
        {"contexts/team/values.yaml", values("team")},
        {"contexts/team/skills/s/SKILL.md", kSkill},
        {"contexts/team/skills/s/assets/a.txt", "asset"},
        {"contexts/team/memories/sub/AGENTS.md", "Sub.\n"},
        {"contexts/keep/values.yaml", values("keep")},
        {"contexts/a/skills/x/SKILL.md", kSkill},
        {"memory-meta.yaml", "memories:\n- {context: team, subpath: sub, category: ops}\n"},
    });
    write_file(outside.path() / "secret.txt", "outside");
    // One link sits inside a skill's folder and leads out of the clone; the other poses as a
    // context beside the real `team`. A delete that followed either would remove files it was not
    // asked for.
    fs::create_symlink(outside.path() / "secret.txt", clone / "contexts/team/skills/s/docs");
    fs::create_directory_symlink(clone / "contexts/team", clone / "contexts/linked");
    start();
  }

  // Both arguments are spliced in as raw JSON, so a caller can send a value of the wrong type:
  // passing "\"yes\"" puts a string where a boolean belongs.
  HttpReply remove(std::string_view id, std::string_view from_targets = "true") {
    return call("delete", R"({"id":)" + std::string(id) + R"(,"deleteFromTargets":)" + std::string(from_targets) + "}");
  }
  static std::string context_id(std::string_view slug) {
    return R"({"kind":"context","slug":)" + json_text(slug) + "}";
  }

  veltrix::testing::TempDir outside;
};

TEST_F(DeleteAndRenameOverTheBridge, EachKindGoesAndItsReferrersAreReported) {
  const HttpReply prompt = remove(R"({"kind":"prompt","slug":"p"})");
  ASSERT_EQ(prompt.status, 200) << prompt.body;
  const auto answer = veltrix::json::parse(prompt.body);
  ASSERT_TRUE(answer);
  const auto& broken = answer->as_object().find("broken_referrers")->as_array();
  // The flow names prompt p in two body steps, so one file gives two entries, both pointing at
  // `f`.
  ASSERT_EQ(broken.size(), 2u);
  for (const auto& referrer : broken) {
    EXPECT_EQ(referrer.as_object().find("artifact")->as_object().find("slug")->as_string(), "f");
  }
  // The delete reports the broken references but does not rewrite the flow that holds them.
  EXPECT_EQ(read_file(clone / "flows/f.yaml"), kFlow);
  EXPECT_FALSE(fs::exists(clone / "prompts/p.md"));

  // A skill's folder goes whole; the link inside goes as a link.
  EXPECT_EQ(remove(R"({"kind":"skill","context":{"kind":"named","slug":"team"},"slug":"s"})").status, 200);
  EXPECT_FALSE(fs::exists(fs::symlink_status(clone / "contexts/team/skills/s")));
  EXPECT_EQ(read_file(outside.path() / "secret.txt"), "outside");

  EXPECT_EQ(remove(R"({"kind":"memory","context":{"kind":"named","slug":"team"},"subpath":"sub"})").status, 200);
  EXPECT_FALSE(fs::exists(clone / "contexts/team/memories/sub/AGENTS.md"));
  // Deleting the memory also takes its entry out of memory-meta.yaml. The search for `sub` matches
  // the key `subpath` too, so it passes only when no entry with that key is left.
  EXPECT_EQ(read_file(clone / "memory-meta.yaml").find("sub"), std::string::npos) << read_file(clone / "memory-meta.yaml");

  EXPECT_EQ(remove(R"({"kind":"content","slug":"latin"})").status, 200);
  EXPECT_FALSE(fs::exists(clone / "contents/latin.md"));
}

TEST_F(DeleteAndRenameOverTheBridge, AFileChangedOrRemovedBehindTheApplicationsBackStays) {
  fs::remove(clone / "contents/gone.md");
  const std::string gone = R"({"kind":"content","slug":"gone"})";
  EXPECT_EQ(remove(gone).body, json_text("remove " + (clone / "contents/gone.md").string() + ": No such file or directory"));
  // The refused delete leaves the workspace as it was; the next load follows the disk.
  EXPECT_NE(call("list").body.find(R"("id":{"kind":"content","slug":"gone"})"), std::string::npos);
  EXPECT_EQ(call("load", R"({"id":)" + gone + "}").body, json_text(R"(artifact not found: Content("gone"))"));

  // The text on disk now differs from the loaded one, so the delete must refuse rather than lose
  // the outside edit. After reload_workspace the same request succeeds.
  write_file(clone / "prompts/q.md", kPrompt + "Edited outside.\n");
  const std::string q = R"({"kind":"prompt","slug":"q"})";
  EXPECT_EQ(remove(q).body, json_text("prompts/q.md changed on disk since it was loaded; reload and try the delete again"));
  EXPECT_TRUE(fs::exists(clone / "prompts/q.md"));
  EXPECT_EQ(call("reload_workspace").body, "null");
  EXPECT_EQ(remove(q).status, 200);
  EXPECT_FALSE(fs::exists(clone / "prompts/q.md"));
}

TEST_F(DeleteAndRenameOverTheBridge, RefusalsRemoveNothing) {
  // Only `global` has a folder in this clone. The other two get the same answer, so protection is
  // decided before existence.
  for (const char* slug : {"global", "brennick", "kodashops"}) {
    EXPECT_EQ(remove(context_id(slug)).body,
              json_text("context '" + std::string(slug) + "' is protected and cannot be deleted"));
  }
  EXPECT_EQ(remove(context_id("nope"), "false").body, json_text("context `nope` does not exist"));
  // The link leads to `team`, a context that does exist, and still counts as no context.
  EXPECT_EQ(remove(context_id("linked")).body, json_text("context `linked` does not exist"));
  EXPECT_EQ(remove(context_id(".")).body, json_text("artifact path escapes the data folder: contexts/./values.yaml"));
  // contexts/a/skills is a real folder, so a slug with a slash in it would reach inside context
  // `a` if it were accepted.
  EXPECT_EQ(remove(context_id("a/skills")).body,
            json_text("artifact path escapes the data folder: contexts/a/skills/values.yaml"));
  // The id names a skill that exists; the string in place of the boolean is what gets the 400. The
  // loop below checks that the skill is still there.
  const HttpReply undecodable = remove(R"({"kind":"skill","context":{"kind":"named","slug":"a"},"slug":"x"})", "\"yes\"");
  EXPECT_EQ(undecodable.status, 400);
  for (const char* kept : {"contexts/global/values.yaml", "contexts/team/values.yaml", "contexts/a/skills/x/SKILL.md",
                           "contexts/keep/values.yaml"}) {
    EXPECT_TRUE(fs::exists(clone / kept)) << kept;
  }
  EXPECT_TRUE(fs::is_symlink(clone / "contexts/linked"));
}

TEST_F(DeleteAndRenameOverTheBridge, KeepingTheCopiesUnlinksEveryTargetAndLeavesTheirFiles) {
  std::vector<fs::path> folders;
  for (const char* name : {"one", "two", "three"}) {
    folders.push_back(outside.path() / name);
    write_file(folders.back() / "CLAUDE.md", "# Kept by hand\n");
    const HttpReply added = call("add_target", R"({"context":"keep","path":)" + json_text(folders.back().string()) + "}");
    ASSERT_EQ(added.status, 200) << added.body;
  }
  // The stream is opened, and its ready line awaited, before the delete, because a listener gets
  // only what is sent after it subscribed.
  EventStreamReader events(bridge->url("/events?token=" + bridge->token()));
  ASSERT_TRUE(events.wait_for(": ready")) << events.received();

  const HttpReply deleted = remove(context_id("keep"), "false");
  ASSERT_EQ(deleted.status, 200) << deleted.body;
  EXPECT_FALSE(fs::exists(clone / "contexts/keep"));
  const std::string targets = read_file(bridge->config_folder() / "sync-targets.json");
  // The quotes are part of the search, so it matches the slug as a whole JSON string and not a
  // longer text that contains it.
  EXPECT_EQ(targets.find("\"keep\""), std::string::npos) << targets;
  for (const fs::path& folder : folders) EXPECT_EQ(read_file(folder / "CLAUDE.md"), "# Kept by hand\n");

  const std::string kept = R"({"kind":"context_targets_kept","context":"keep","count":3})";
  EXPECT_TRUE(events.wait_for(kept)) << events.received();
  const std::string log = read_file(bridge->config_folder() / "sync-log.json");
  std::size_t found = 0;
  for (std::size_t at = log.find("context_targets_kept"); at != std::string::npos;
       at = log.find("context_targets_kept", at + 1)) {
    ++found;
  }
  // Three targets were unlinked, yet the log gets one entry that carries the count, not one entry
  // for each target.
  EXPECT_EQ(found, 1u) << log;
  EXPECT_NE(log.find("\"count\": 3"), std::string::npos) << log;
}

TEST_F(DeleteAndRenameOverTheBridge, ARenameWaitsForThePullRequestSession) {
  EXPECT_EQ(call("rename", R"({"id":{"kind":"prompt","slug":"p"},"newSlug":"r"})").body,
            json_text("The repository is still loading; retry the rename when it finishes"));
  // The old file, the new name and the flow that refers to p are all checked, so a rename that
  // stopped halfway would show.
  EXPECT_EQ(read_file(clone / "prompts/p.md"), kPrompt);
  EXPECT_FALSE(fs::exists(clone / "prompts/r.md"));
  EXPECT_EQ(read_file(clone / "flows/f.yaml"), kFlow);
}

}  // namespace
}  // namespace veltrix_bridge::testing
