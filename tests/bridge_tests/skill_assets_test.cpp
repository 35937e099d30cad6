// The skill-asset commands end to end: a bridge on a real clone lists, reads, writes,
// moves and deletes a skill's files over HTTP as the skill editor would, refuses bad
// names in one order, never reaches through a link, and merges without a context.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Names the skill that the fixture publishes under contexts/global/skills/s; `with_id` sends it
// unless a case passes another id.
const std::string kSkillId = R"({"kind":"skill","context":{"kind":"global"},"slug":"s"})";

// `members` is pasted in as raw JSON, so it must be empty or begin with its own comma:
// `with_id(rel("f"))` gives {"id":{...},"rel":"f"}.
std::string with_id(std::string_view members, const std::string& id = kSkillId) {
  return R"({"id":)" + id + std::string(members) + "}";
}
std::string rel(std::string_view name) { return R"(,"rel":)" + json_text(name); }

// The constructor only publishes the clone. Each test calls `start()` itself, so it can first put
// files, links or a FIFO into the skill's folder and have them there when the bridge mounts.
class SkillAssetsOverTheBridge : public MountedCloneTest {
 protected:
  SkillAssetsOverTheBridge() {
    clone = repos.published_clone({
        {"contexts/global/values.yaml", "slug: global\nvalues: []\n"},
        {"contexts/global/skills/s/SKILL.md", "---\nname: s\ndescription: D\n---\n\nBody\n"},
        {"contexts/global/skills/s/a.md", "a"},
    });
  }

  fs::path skill_dir() const { return clone / "contexts/global/skills/s"; }
  // The absolute path, as the refusals that carry a system error print it.
  std::string at(std::string_view name) const { return (skill_dir() / name).string(); }

  // The answer's status and body.
  std::pair<int, std::string> answer(std::string_view command, std::string body) {
    HttpReply reply = call(command, std::move(body));
    return {reply.status, reply.body};
  }
  // `body` is compared byte for byte as raw JSON, while `refused` takes plain text and encodes it
  // as the JSON string a 400 answers with.
  std::pair<int, std::string> ok(std::string body) { return {200, std::move(body)}; }
  std::pair<int, std::string> refused(std::string_view text) { return {400, json_text(text)}; }
};

TEST_F(SkillAssetsOverTheBridge, TheListingHoldsTheSkillsFilesOnly) {
  // Three of these six names are expected back: `A.md` before `b.md`, since capitals sort first,
  // and `sub/x.txt` with its folder. The dot file, the `.vx-tmp-` name and the name that is not
  // valid UTF-8 stay out.
  for (const char* name : {"b.md", "A.md", ".hidden", "notes.md.vx-tmp-120-3", "sub/x.txt", "bad\xff.md"}) {
    write_file(skill_dir() / name, "x");
  }
  fs::remove(skill_dir() / "a.md");
  // Nothing ever opens this FIFO for writing, so a plain blocking open for reading would wait
  // forever.
  ASSERT_EQ(::mkfifo((skill_dir() / "f").c_str(), 0600), 0);
  // Both links stay inside the skill and lead to listed content, yet neither is expected: a link
  // is left out for being a link, wherever it points.
  fs::create_symlink(skill_dir() / "b.md", skill_dir() / "l.md");
  fs::create_directory_symlink(skill_dir() / "sub", skill_dir() / "linked");
  start();

  // A FIFO is no asset: it is not listed (so never offered for publishing), and a read
  // of it answers at once and never holds the window's thread.
  EXPECT_EQ(answer("list_skill_assets", with_id("")), ok(R"(["A.md","b.md","sub/x.txt"])"));
  EXPECT_EQ(answer("read_skill_asset", with_id(rel("f"))), refused("read " + at("f") + ": Invalid argument"));
  // A skill without a folder has an empty list; it is not an error.
  EXPECT_EQ(answer("list_skill_assets", with_id("", R"({"kind":"skill","context":{"kind":"global"},"slug":"none"})")),
            ok("[]"));
}

TEST_F(SkillAssetsOverTheBridge, BadRequestsAreRefusedInOneOrder) {
  start();
  const std::string command_id = R"({"kind":"command","context":{"kind":"global"},"slug":"c"})";
  const std::string escaping_id = R"({"kind":"skill","context":{"kind":"named","slug":".."},"slug":"s"})";
  struct Case {
    std::string id;
    std::string name;
    std::string refusal;  // empty: the canonical name, refused by all but the reveal
  };
  const std::string canonical = "`SKILL.md` is the skill's canonical file, not an asset";
  // The first two cases are wrong in two ways, which fixes the order: the kind is refused before
  // the backslash, and the escaping context before the empty name. The explicit length 11 in the
  // last case keeps the text behind the NUL; without it the string would end there and repeat the
  // `SKILL.md` case.
  const std::vector<Case> cases = {
      {command_id, "a\\b", "skill assets exist only on a skill"},
      {escaping_id, "", "artifact path escapes the data folder: contexts/../skills/s/SKILL.md"},
      {kSkillId, "", "the path is empty"},
      {kSkillId, "a\\b", "\"a\\b\" must use `/` separators, not `\\`"},
      {kSkillId, "SKILL.md", ""},
      // Cut at the NUL it would name the skill's own file.
      {kSkillId, std::string("SKILL.md\0.x", 11), "a path holds a NUL byte"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " of " + c.id);
    const std::string name = json_text(c.name);
    const std::string ok_name = json_text("ok.md");
    struct Sent {
      const char* command;
      std::string members;
    };
    // The rename is sent twice, with the bad name once as source and once as destination, so both
    // ends must be checked. Its other end is an acceptable name and cannot cause the refusal.
    for (const Sent& sent : {
             Sent{"read_skill_asset", R"(,"rel":)" + name},
             Sent{"reveal_skill_file", R"(,"rel":)" + name},
             Sent{"create_skill_asset", R"(,"rel":)" + name},
             Sent{"save_skill_asset", R"(,"rel":)" + name + R"(,"text":"x")"},
             Sent{"rename_skill_asset", R"(,"from":)" + name + R"(,"to":)" + ok_name},
             Sent{"rename_skill_asset", R"(,"from":"a.md","to":)" + name},
             Sent{"delete_skill_asset", R"(,"rel":)" + name},
         }) {
      SCOPED_TRACE(sent.command + sent.members);
      // The reveal takes the skill's own file; the bridge's launcher only logs it.
      const bool revealed = c.refusal.empty() && std::string_view(sent.command) == "reveal_skill_file";
      EXPECT_EQ(answer(sent.command, with_id(sent.members, c.id)),
                revealed ? ok("null") : refused(c.refusal.empty() ? canonical : c.refusal));
    }
    // The listing carries no name, so it has nothing to refuse in the cases where only the name is
    // bad. It is asked for the two bad ids, which answer 400, and once for the good id, in the
    // `SKILL.md` case, which answers 200.
    if (c.id == kSkillId && !c.refusal.empty()) continue;
    EXPECT_EQ(answer("list_skill_assets", with_id("", c.id)).first, c.refusal.empty() ? 200 : 400);
  }
  // No refused request left a trace: `a.md` was neither renamed nor deleted, and `ok.md` was never
  // made.
  EXPECT_EQ(answer("list_skill_assets", with_id("")), ok(R"(["a.md"])"));
}

TEST_F(SkillAssetsOverTheBridge, AssetOperationsChangeExactlyTheirFiles) {
  // The lone byte E9 is an accented letter in Latin-1 but invalid in UTF-8: the read below must
  // refuse it, while the delete, which needs no text, succeeds.
  write_file(skill_dir() / "latin1.md", "caf\xe9");
  fs::create_directories(skill_dir() / "folder");
  start();
  // A byte order mark and CRLF line ends, which a save or a read that normalizes text would
  // change.
  const std::string text = "\xef\xbb\xbf# T\r\nline\r\n";
  // Neither `new` nor `new/deep` exists yet; the save makes the missing folders.
  EXPECT_EQ(answer("save_skill_asset", with_id(rel("new/deep/file.md") + R"(,"text":)" + json_text(text))), ok("null"));
  EXPECT_EQ(read_file(skill_dir() / "new/deep/file.md"), text);
  EXPECT_EQ(answer("read_skill_asset", with_id(rel("new/deep/file.md"))), ok(json_text(text)));
  EXPECT_EQ(answer("create_skill_asset", with_id(rel("new/deep/file.md"))),
            refused("an asset already exists at new/deep/file.md"));
  EXPECT_EQ(answer("read_skill_asset", with_id(rel("latin1.md"))),
            refused("read " + at("latin1.md") + ": stream did not contain valid UTF-8"));
  EXPECT_EQ(answer("delete_skill_asset", with_id(rel("gone.md"))),
            refused("remove " + at("gone.md") + ": No such file or directory"));
  // The folder is empty, so even a delete that could do no harm is refused: only files are
  // deleted.
  EXPECT_EQ(answer("delete_skill_asset", with_id(rel("folder"))), refused("remove " + at("folder") + ": Is a directory"));
  EXPECT_EQ(answer("delete_skill_asset", with_id(rel("latin1.md"))), ok("null"));
  // The two names differ in case only, so the listing at the end must show `A.md` and no `a.md`.
  EXPECT_EQ(answer("rename_skill_asset", with_id(R"(,"from":"a.md","to":"A.md")")), ok("null"));
  EXPECT_EQ(read_file(skill_dir() / "A.md"), "a");
  EXPECT_EQ(answer("list_skill_assets", with_id("")), ok(R"(["A.md","new/deep/file.md"])"));
}

TEST_F(SkillAssetsOverTheBridge, TheGateRefusesTheWritersButNeverTheMerge) {
  start();
  const std::string save = with_id(rel("a.md") + R"(,"text":"changed")");
  // One more character makes the context differ from the mounted one, which is enough to be
  // refused as stale.
  HttpReply stale = bridge->command("save_skill_asset", save, context + "0");
  EXPECT_EQ(stale.status, 400);
  EXPECT_EQ(stale.body, repository_refusal("stale"));
  // The answer alone would not show whether the write came before the refusal, so the file is read
  // back.
  EXPECT_EQ(read_file(skill_dir() / "a.md"), "a");

  // Both sides replace the base's only line, so neither can win and the answer holds both between
  // markers, the disk's text first.
  const std::string merge = R"({"base":"a\n","disk":"disk\n","mine":"mine\n"})";
  const std::string conflict = json_text("<<<<<<< main\ndisk\n=======\nmine\n>>>>>>> mine\n");
  HttpReply without = bridge->command("merge_three_way", merge);
  EXPECT_EQ(without.status, 200);
  EXPECT_EQ(without.body, conflict);
  // Without `.git` the save is refused as "recovery" even with the current context. The merge
  // works on the three texts in its request alone, so its answer stays the same.
  fs::remove_all(clone / ".git");
  EXPECT_EQ(call("save_skill_asset", save).body, repository_refusal("recovery"));
  EXPECT_EQ(call("merge_three_way", merge).body, conflict);
  EXPECT_EQ(read_file(skill_dir() / "a.md"), "a");
}

TEST_F(SkillAssetsOverTheBridge, AFolderLinkedOutOfTheCloneIsNeverReached) {
  veltrix::testing::TempDir outside;
  write_file(outside / "x.md", "secret");
  fs::create_directory_symlink(outside.path(), skill_dir() / "docs");
  start();
  // The refusal gives the path as it was requested, through `docs`, and not the outside folder the
  // link leads to.
  const std::string escape = "artifact path escapes the data folder: contexts/global/skills/s/docs/";
  struct Sent {
    const char* command;
    std::string members;
    std::string escaping;
  };
  // `x.md` exists behind the link and the other `docs` names do not, so the refusal cannot depend
  // on finding a file there. Each rename has one end inside the skill and names the `docs` end in
  // its refusal.
  for (const Sent& sent : {
           Sent{"read_skill_asset", rel("docs/x.md"), "x.md"},
           Sent{"save_skill_asset", rel("docs/x.md") + R"(,"text":"mine")", "x.md"},
           Sent{"save_skill_asset", rel("docs/new.md") + R"(,"text":"mine")", "new.md"},
           Sent{"create_skill_asset", rel("docs/y.md"), "y.md"},
           Sent{"delete_skill_asset", rel("docs/x.md"), "x.md"},
           Sent{"rename_skill_asset", R"(,"from":"docs/x.md","to":"z.md")", "x.md"},
           Sent{"rename_skill_asset", R"(,"from":"a.md","to":"docs/z.md")", "z.md"},
       }) {
    SCOPED_TRACE(sent.command + sent.members);
    EXPECT_EQ(answer(sent.command, with_id(sent.members)), refused(escape + sent.escaping));
  }
  // The listing does not descend into `docs` either, and `z.md` was not created by the first
  // rename.
  EXPECT_EQ(answer("list_skill_assets", with_id("")), ok(R"(["a.md"])"));
  EXPECT_EQ(read_file(outside / "x.md"), "secret");
  // One entry means that `x.md` is still alone: a `new.md`, `y.md` or `z.md` written through the
  // link would raise the count.
  EXPECT_EQ(std::distance(fs::directory_iterator(outside.path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace veltrix_bridge::testing
