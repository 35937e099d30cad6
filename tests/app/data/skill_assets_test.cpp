// The asset files of a skill on real files: names, the listing walk, and the five file
// operations with their exact texts, links in a shared clone never followed.
#include "app/data/skill_assets.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "app/fs/self_writes.hpp"
#include "support/expected_matchers.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::commands::skill_assets {
namespace {

using veltrix::testing::Succeeds;

namespace fs = std::filesystem;
using veltrix::model::ArtifactId;
using veltrix::testing::read_file;
using veltrix::testing::TempDir;
using veltrix::testing::write_file;
using Scope = veltrix::model::context_scope::Context;
using Done = std::expected<void, std::string>;

// Must name the same folder as `skill_dir` in the fixture, or the files written there would not
// belong to this skill.
const ArtifactId kSkill{ArtifactId::Skill{Scope::global(), "s"}};
// Stands for the kinds that have no assets.
const ArtifactId kCommand{ArtifactId::Command{Scope::global(), "c"}};

Done fails(std::string text) { return std::unexpected(std::move(text)); }

class SkillAssetFiles : public ::testing::Test {
 protected:
  // Makes the folder without a `SKILL.md`, so the operations that succeed below do not depend on
  // that file.
  SkillAssetFiles() { fs::create_directories(skill_dir); }

  // The absolute path, as the texts of failed file operations show it. Refused paths are shown
  // relative to the data folder instead, as `escape` builds them.
  std::string at(std::string_view rel) const { return (skill_dir / rel).string(); }
  std::string escape(std::string_view rel) const {
    return "artifact path escapes the data folder: contexts/global/skills/s/" + std::string(rel);
  }
  // A save takes two steps: the name is checked and turned into an asset, then the bytes are
  // written through that asset. A refused name never reaches the write.
  Done save(std::string_view rel, std::string_view text) {
    auto asset = editable_asset_path(root, kSkill, rel);
    if (!asset) return std::unexpected(asset.error());
    return write_asset(self_writes, root, *asset, text);
  }

  // The order of the members matters: `root` is built from `dir`, and `skill_dir` from `root`.
  TempDir dir;
  fs::path root = dir / "data";
  fs::path skill_dir = root / "contexts/global/skills/s";
  veltrix_lib::fs::self_writes::RecentSelfWrites self_writes;
};

TEST_F(SkillAssetFiles, NamesAreRefusedKindFirstThenEscapeThenNameThenCanonical) {
  // The context slug `..` makes the skill's own path climb, whatever asset is asked for.
  const ArtifactId escaping{ArtifactId::Skill{Scope::named(".."), "s"}};
  struct Case {
    ArtifactId id;
    std::string rel;
    std::string asset_error;     // of `asset_path`; empty: accepted
    std::string editable_error;  // of `editable_asset_path`
  };
  const std::string canonical = "`SKILL.md` is the skill's canonical file, not an asset";
  // The first rows have more than one fault each, and the expected text shows which check comes
  // first. A command with a backslash name is refused for its kind, and the escaping skill with an
  // empty name for its path.
  for (const Case& c : {
           Case{kCommand, "a\\b", "skill assets exist only on a skill", "skill assets exist only on a skill"},
           Case{escaping, "", "artifact path escapes the data folder: contexts/../skills/s/SKILL.md",
                "artifact path escapes the data folder: contexts/../skills/s/SKILL.md"},
           Case{kSkill, "", "the path is empty", "the path is empty"},
           Case{kSkill, "scripts\\run.sh", "\"scripts\\run.sh\" must use `/` separators, not `\\`",
                "\"scripts\\run.sh\" must use `/` separators, not `\\`"},
           Case{kSkill, "./SKILL.md", "\"./SKILL.md\" is not a valid relative path",
                "\"./SKILL.md\" is not a valid relative path"},
           Case{kSkill, "a/../b", "\"a/../b\" is not a valid relative path", "\"a/../b\" is not a valid relative path"},
           Case{kSkill, "SKILL.md", "", canonical},
           Case{kSkill, "docs/SKILL.md", "", ""},
       }) {
    SCOPED_TRACE(c.rel);
    auto asset = asset_path(root, c.id, c.rel);
    EXPECT_EQ(asset ? "" : asset.error(), c.asset_error);
    // The two functions differ in a single case, the top `SKILL.md`: `asset_path` accepts it and
    // `editable_asset_path` refuses it.
    auto editable = editable_asset_path(root, c.id, c.rel);
    EXPECT_EQ(editable ? "" : editable.error(), c.editable_error);
  }
  auto asset = asset_path(root, kSkill, "docs/x.md");
  ASSERT_THAT(asset, Succeeds());
  EXPECT_EQ(asset->absolute, skill_dir / "docs/x.md");
  EXPECT_EQ(asset->data_relative, "contexts/global/skills/s/docs/x.md");
  EXPECT_EQ(skill_asset_path(kSkill, "docs/x.md"), "contexts/global/skills/s/docs/x.md");
  // The kind check gives no value here, where `asset_path` gives an error text.
  EXPECT_EQ(skill_asset_path(kCommand, "docs/x.md"), std::nullopt);
}

TEST_F(SkillAssetFiles, TheListingHoldsFilesOnlyInByteOrder) {
  // Besides four plain files, these names each break one listing rule: the canonical file, a
  // hidden name, a temporary file's name, bytes that are not UTF-8 in a file or a folder name, and
  // hidden folders at the top and further down.
  for (const char* name : {"SKILL.md", "b.md", "A.md", ".hidden", "notes.md.vx-tmp-120-3", "sub/x.txt",
                           "docs/SKILL.md", "bad\xff.md", "odd\xfe/y.md", ".git/config", "sub/.cache/z"}) {
    write_file(skill_dir / name, "x");
  }
  // A FIFO is no regular file and must not be listed.
  ASSERT_EQ(::mkfifo((skill_dir / "f").c_str(), 0600), 0);
  write_file(dir / "outside/secret.md", "secret");
  // Links to a file and to a folder, at the top and one level down. Following either folder link
  // would list `secret.md` from outside the data folder.
  fs::create_symlink(skill_dir / "b.md", skill_dir / "l.md");
  fs::create_symlink(dir / "outside", skill_dir / "linked");
  fs::create_symlink(dir / "outside", skill_dir / "sub/deeper");
  // `A.md` comes before `b.md` because `A` is byte 0x41 and `b` is 0x62. Folders appear only as
  // part of a file's path.
  EXPECT_EQ(list_assets(root, kSkill),
            (std::vector<std::string>{"A.md", "b.md", "docs/SKILL.md", "sub/x.txt"}));
}

TEST_F(SkillAssetFiles, ASkillFolderThatIsMissingOrALinkListsEmpty) {
  const ArtifactId missing{ArtifactId::Skill{Scope::global(), "missing"}};
  const ArtifactId linked{ArtifactId::Skill{Scope::global(), "linked"}};
  const ArtifactId under_link{ArtifactId::Skill{Scope::named("team"), "s"}};
  const ArtifactId plain_file{ArtifactId::Skill{Scope::global(), "file"}};
  // This file would be found if the linked skill folder or the linked context above it were
  // followed.
  write_file(dir / "outside/skills/s/a.md", "secret");
  fs::create_symlink(dir / "outside/skills/s", root / "contexts/global/skills/linked");
  fs::create_symlink(dir / "outside", root / "contexts/team");
  write_file(root / "contexts/global/skills/file", "not a folder");
  for (const ArtifactId& id : {missing, linked, under_link, plain_file}) {
    SCOPED_TRACE(veltrix::model::debug_text(id));
    EXPECT_EQ(list_assets(root, id), std::vector<std::string>{});
  }
  // An empty data folder path lists nothing, while the wrong kind below is a failure.
  EXPECT_EQ(list_assets(fs::path(), kSkill), std::vector<std::string>{});
  EXPECT_EQ(list_assets(root, kCommand), std::unexpected(std::string("skill assets exist only on a skill")));
}

TEST_F(SkillAssetFiles, ReadsGiveTheStoredTextOrTheReadFailure) {
  // The byte-order mark and the CRLF must come back unchanged, so an unedited text can be saved
  // again without altering the file.
  const std::string stored = "\xef\xbb\xbfline one\r\nline two";
  write_file(skill_dir / "docs/kept.md", stored);
  // `0xE9` is a complete letter in Latin-1 but not in UTF-8. The read fails instead of replacing
  // the byte, since saving a replaced text would lose the original.
  write_file(skill_dir / "latin1.md", "caf\xe9");
  fs::create_directories(skill_dir / "folder");
  ASSERT_EQ(::mkfifo((skill_dir / "f").c_str(), 0600), 0);
  using Read = std::expected<std::string, std::string>;
  struct Case {
    std::string rel;
    Read read;
  };
  // No `SKILL.md` was written, yet its row expects the refusal of the name and not a missing file,
  // so the name is checked before the disk is read.
  for (const Case& c : {
           Case{"docs/kept.md", stored},
           Case{"latin1.md", std::unexpected("read " + at("latin1.md") + ": stream did not contain valid UTF-8")},
           Case{"missing.md", std::unexpected("read " + at("missing.md") + ": No such file or directory")},
           Case{"folder", std::unexpected("read " + at("folder") + ": Is a directory")},
           // Answered at once: a FIFO is never opened for a blocking read.
           Case{"f", std::unexpected("read " + at("f") + ": Invalid argument")},
           Case{"SKILL.md", std::unexpected(std::string("`SKILL.md` is the skill's canonical file, not an asset"))},
       }) {
    SCOPED_TRACE(c.rel);
    EXPECT_EQ(read_asset(root, kSkill, c.rel), c.read);
  }
}

TEST_F(SkillAssetFiles, SavesWriteTheExactBytesMakingTheFolders) {
  const std::string text = "\xef\xbb\xbf# T\r\n\r\nbody";
  ASSERT_EQ(save("new/deep/file.md", text), Done{});
  EXPECT_EQ(read_file(skill_dir / "new/deep/file.md"), text);
  // The write is recorded under the file's absolute path.
  EXPECT_TRUE(self_writes.is_recent(skill_dir / "new/deep/file.md"));
  // Unlike a create, a save replaces what is there.
  ASSERT_EQ(save("new/deep/file.md", "second"), Done{});
  EXPECT_EQ(read_file(skill_dir / "new/deep/file.md"), "second");

  write_file(skill_dir / "plain", "a file");
  // `plain` is a file, so it cannot become a parent folder. The save fails while making folders
  // and leaves that file as it was.
  EXPECT_EQ(save("plain/x.md", "x"), fails("create " + at("plain") + ": Not a directory"));
  EXPECT_EQ(read_file(skill_dir / "plain"), "a file");
}

TEST_F(SkillAssetFiles, CreateMakesAnEmptyFileAndNeverReplaces) {
  ASSERT_EQ(create_asset(root, self_writes, kSkill, "templates/new.md"), Done{});
  EXPECT_EQ(read_file(skill_dir / "templates/new.md"), "");
  EXPECT_TRUE(self_writes.is_recent(skill_dir / "templates/new.md"));

  write_file(skill_dir / "taken.md", "kept");
  // The target does not exist, so a check that follows links would take the name as free, and the
  // new file would appear at the link's target.
  fs::create_symlink(dir / "nowhere", skill_dir / "dangling.md");
  EXPECT_EQ(create_asset(root, self_writes, kSkill, "taken.md"), fails("an asset already exists at taken.md"));
  EXPECT_EQ(create_asset(root, self_writes, kSkill, "dangling.md"), fails("an asset already exists at dangling.md"));
  EXPECT_EQ(read_file(skill_dir / "taken.md"), "kept");
  EXPECT_FALSE(fs::exists(dir / "nowhere"));
}

TEST_F(SkillAssetFiles, DeleteRemovesOneFileOrLinkAndNeverAFolder) {
  write_file(skill_dir / "docs/only.md", "x");
  write_file(dir / "target.md", "kept");
  fs::create_symlink(dir / "target.md", skill_dir / "link.md");
  fs::create_directories(skill_dir / "empty");

  ASSERT_EQ(delete_asset(root, self_writes, kSkill, "docs/only.md"), Done{});
  EXPECT_FALSE(fs::exists(skill_dir / "docs/only.md"));
  EXPECT_TRUE(fs::is_directory(skill_dir / "docs"));  // emptied folders stay
  EXPECT_TRUE(self_writes.is_recent(skill_dir / "docs/only.md"));
  // The link itself is removed, not the file it points to.
  ASSERT_EQ(delete_asset(root, self_writes, kSkill, "link.md"), Done{});
  EXPECT_FALSE(fs::is_symlink(skill_dir / "link.md"));
  EXPECT_EQ(read_file(dir / "target.md"), "kept");

  // Deleting a missing asset is a failure, not a silent success.
  EXPECT_EQ(delete_asset(root, self_writes, kSkill, "docs/only.md"),
            fails("remove " + at("docs/only.md") + ": No such file or directory"));
  // Even an empty folder is refused.
  EXPECT_EQ(delete_asset(root, self_writes, kSkill, "empty"), fails("remove " + at("empty") + ": Is a directory"));
  EXPECT_TRUE(fs::is_directory(skill_dir / "empty"));
}

TEST_F(SkillAssetFiles, MovesNeverReplaceAndKeepTheFoldersTheyMade) {
  write_file(skill_dir / "a.md", "a");
  write_file(skill_dir / "b.md", "b");
  ASSERT_EQ(rename_asset(root, self_writes, kSkill, "a.md", "A.md"), Done{});
  EXPECT_EQ(read_file(skill_dir / "A.md"), "a");
  EXPECT_FALSE(fs::exists(skill_dir / "a.md"));
  // A move changes two paths, so both the old and the new name are recorded.
  EXPECT_TRUE(self_writes.is_recent(skill_dir / "a.md"));
  EXPECT_TRUE(self_writes.is_recent(skill_dir / "A.md"));
  ASSERT_EQ(rename_asset(root, self_writes, kSkill, "A.md", "moved/deep/A.md"), Done{});
  EXPECT_EQ(read_file(skill_dir / "moved/deep/A.md"), "a");

  // Moving a file onto its own name is refused like any other taken name.
  EXPECT_EQ(rename_asset(root, self_writes, kSkill, "b.md", "b.md"), fails("an asset already exists at b.md"));
  EXPECT_EQ(rename_asset(root, self_writes, kSkill, "moved/deep/A.md", "b.md"), fails("an asset already exists at b.md"));
  EXPECT_EQ(read_file(skill_dir / "b.md"), "b");
  // The target's folder is made before the rename is tried, so it stays behind when the source
  // turns out to be missing.
  EXPECT_EQ(rename_asset(root, self_writes, kSkill, "gone.md", "made/here.md"),
            fails("rename " + at("gone.md") + " -> " + at("made/here.md") + ": No such file or directory"));
  EXPECT_TRUE(fs::is_directory(skill_dir / "made"));
  // Both ends of a move are checked: the canonical file can be neither moved away nor replaced.
  EXPECT_EQ(rename_asset(root, self_writes, kSkill, "SKILL.md", "x.md"),
            fails("`SKILL.md` is the skill's canonical file, not an asset"));
  EXPECT_EQ(rename_asset(root, self_writes, kSkill, "b.md", "SKILL.md"),
            fails("`SKILL.md` is the skill's canonical file, not an asset"));

  // A link moves as the link.
  write_file(dir / "target.md", "kept");
  fs::create_symlink(dir / "target.md", skill_dir / "link.md");
  ASSERT_EQ(rename_asset(root, self_writes, kSkill, "link.md", "renamed.md"), Done{});
  EXPECT_TRUE(fs::is_symlink(skill_dir / "renamed.md"));
  EXPECT_EQ(read_file(dir / "target.md"), "kept");
}

TEST_F(SkillAssetFiles, ALinkedFolderOfTheCloneIsNeverReached) {
  write_file(dir / "outside/x.md", "secret");
  write_file(dir / "outside.md", "secret file");
  // Both links lie inside the skill folder and point outside the data folder, one at a folder and
  // one at a file.
  fs::create_symlink(dir / "outside", skill_dir / "docs");
  fs::create_symlink(dir / "outside.md", skill_dir / "l.md");
  write_file(skill_dir / "mine.md", "mine");
  struct Case {
    const char* label;
    std::function<Done()> run;
    std::string escaping;  // the asset named in the refusal
  };
  // Drops the text of a successful read, so that reads fit the same result type as the other
  // operations.
  auto read = [&](std::string rel) -> Done {
    auto text = read_asset(root, kSkill, rel);
    if (!text) return std::unexpected(text.error());
    return {};
  };
  // Each refusal names the asset as it was asked for, not where the link leads. For moves it names
  // the end that passes through the link: the source when moving out, the target when moving in.
  for (const Case& c : {
           Case{"read", [&] { return read("docs/x.md"); }, "docs/x.md"},
           Case{"read the link", [&] { return read("l.md"); }, "l.md"},
           Case{"save", [&] { return save("docs/x.md", "mine"); }, "docs/x.md"},
           Case{"save a new file", [&] { return save("docs/new/y.md", "mine"); }, "docs/new/y.md"},
           Case{"save the link", [&] { return save("l.md", "mine"); }, "l.md"},
           Case{"create", [&] { return create_asset(root, self_writes, kSkill, "docs/y.md"); }, "docs/y.md"},
           Case{"delete", [&] { return delete_asset(root, self_writes, kSkill, "docs/x.md"); }, "docs/x.md"},
           Case{"move out", [&] { return rename_asset(root, self_writes, kSkill, "docs/x.md", "z.md"); }, "docs/x.md"},
           Case{"move in", [&] { return rename_asset(root, self_writes, kSkill, "mine.md", "docs/z.md"); },
                "docs/z.md"},
       }) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.run(), fails(escape(c.escaping)));
  }
  EXPECT_EQ(read_file(dir / "outside/x.md"), "secret");
  EXPECT_EQ(read_file(dir / "outside.md"), "secret file");
  // One entry means that neither a file nor the folder `new` was made behind the link.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "outside"), fs::directory_iterator()), 1);
  // The refused move left its source in place.
  EXPECT_EQ(read_file(skill_dir / "mine.md"), "mine");
}

TEST_F(SkillAssetFiles, WithoutADataFolderNothingLandsInTheWorkingFolder) {
  TempDir working;
  const fs::path previous = fs::current_path();
  // An empty data folder joined with a relative path would resolve against the working folder, so
  // the test moves into a folder where `here.md` lies at exactly that place.
  fs::current_path(working.path());
  write_file(working / "contexts/global/skills/s/here.md", "cwd");
  const fs::path none;
  EXPECT_FALSE(read_asset(none, kSkill, "here.md"));
  EXPECT_FALSE(create_asset(none, self_writes, kSkill, "new.md"));
  EXPECT_FALSE(delete_asset(none, self_writes, kSkill, "here.md"));
  EXPECT_FALSE(rename_asset(none, self_writes, kSkill, "here.md", "moved.md"));
  EXPECT_EQ(list_assets(none, kSkill), std::vector<std::string>{});
  // The working folder belongs to the whole process and must be restored before `working` is
  // removed. The checks above use `EXPECT`, which carries on after a failure, so this line is
  // still reached.
  fs::current_path(previous);
  EXPECT_EQ(read_file(working / "contexts/global/skills/s/here.md"), "cwd");
  // Still one entry, so neither the create nor the move added a file.
  EXPECT_EQ(std::distance(fs::directory_iterator(working / "contexts/global/skills/s"), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace veltrix_lib::commands::skill_assets
