// The managed exclude block as bytes: its lines, its parser, the rendered file with
// foreign text kept byte for byte, and its two writers on real files, links and
// missing folders included.
#include "app/sync/exclude_block.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/sync/runtime.hpp"
#include "app/test_app.hpp"
#include "support/expected_matchers.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::sync::exclude_block {
namespace {

namespace fs = std::filesystem;
using ::testing::Eq;
using ::testing::Optional;
using veltrix::testing::FailsWith;
using veltrix::testing::read_file;
using veltrix::testing::Succeeds;
using veltrix::testing::write_file;

const std::string kBegin = "# BEGIN Veltrix copies (managed by Veltrix; do not edit)\n";
const std::string kEnd = "# END Veltrix copies\n";

std::string block(const std::string& lines) { return kBegin + lines + kEnd; }

repository_guard::ExcludeLines shared(std::set<std::string> lines) {
  return std::make_shared<const std::set<std::string>>(std::move(lines));
}

// A group of targets' lines, each target's set of its own.
ExcludeGroup group(const std::map<std::string, std::set<std::string>>& by_target) {
  ExcludeGroup out;
  for (const auto& [target_id, lines] : by_target) out.emplace(target_id, shared(lines));
  return out;
}

TEST(ExcludeLine, EscapesWhatGitWouldMatch) {
  struct Case {
    std::string path;
    std::optional<std::string> line;
  };
  const Case cases[] = {
      {".claude/skills/review/SKILL.md", "/.claude/skills/review/SKILL.md"},
      {"a*b?c[d]\\e.md", "/a\\*b\\?c\\[d]\\\\e.md"},
      {"name with spaces  ", "/name with spaces\\ \\ "},
      {"#x !y", "/#x !y"},
      {"bad\nname", std::nullopt},
      {"tab\tname", std::nullopt},
      {"del\x7f", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(exclude_line(c.path), c.line);
  }
}

TEST(ParseExcludeBlock, FindsTheFirstBlockAndRefusesAnOpenOne) {
  const std::string foreign = "# mine\r\n*.log\n";
  const std::string whole = foreign + kBegin + "/b\r\n\n/a\n/a\n\xff\n" + kEnd + "after\n" + block("/later\n");
  const auto parsed = parse_exclude_block(whole);
  ASSERT_THAT(parsed, Succeeds());
  ASSERT_TRUE(*parsed);
  EXPECT_EQ((*parsed)->start, foreign.size());
  EXPECT_EQ(whole.substr((*parsed)->end, 6), "after\n");
  EXPECT_EQ((*parsed)->lines, (std::set<std::string>{"", "/a", "/b", "\xEF\xBF\xBD"}));

  EXPECT_THAT(parse_exclude_block("x\n" + kBegin.substr(0, kBegin.size() - 1)),
              FailsWith(Eq(std::string(kUnterminatedBlock))));
  EXPECT_THAT(parse_exclude_block(kBegin + "/a\n" + block("")), FailsWith(Eq(std::string(kUnterminatedBlock))));
  const auto none = parse_exclude_block("# BEGIN Veltrix copies\n" + kEnd);
  ASSERT_THAT(none, Succeeds());
  EXPECT_FALSE(*none);
  // An end marker without its line feed ends the file and the block.
  const auto last = parse_exclude_block(kBegin + "/a\n# END Veltrix copies");
  ASSERT_THAT(last, Succeeds());
  EXPECT_EQ((*last)->end, kBegin.size() + 3 + 20);
}

TEST(RenderExcludeFile, GoldenBytes) {
  struct Case {
    const char* label;
    std::string before;
    std::set<std::string> wanted;
    std::optional<std::string> after;  // none: unchanged
  };
  const std::string foreign_head = "# local\r\n\xfe\xff bytes\n";
  const std::string foreign_tail = "tail\r\nno final feed";
  const Case cases[] = {
      {"an empty file gets just the block", "", {"/b", "/a"}, block("/a\n/b\n")},
      {"an empty set without a block creates nothing", "", {}, std::nullopt},
      {"a missing final line feed comes first", "*.log", {"/a"}, "*.log\n" + block("/a\n")},
      {"a final line feed is not doubled", "*.log\n", {"/a"}, "*.log\n" + block("/a\n")},
      {"foreign text stays byte for byte", foreign_head + block("/old\n") + foreign_tail, {"/new"},
       foreign_head + block("/new\n") + foreign_tail},
      {"an equal set is kept, even unsorted with CR", "x\n" + kBegin + "/b\r\n/a\r\n/a\n" + kEnd, {"/a", "/b"},
       std::nullopt},
      {"an empty block matches the empty set", block(""), {}, std::nullopt},
      {"an empty set removes the block", "x\n" + block("/a\n") + "y\n", {}, "x\ny\n"},
      {"a second block is never touched", block("/a\n") + block("/z\n"), {"/b"}, block("/b\n") + block("/z\n")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto rendered = render_exclude_file(c.before, c.wanted);
    ASSERT_THAT(rendered, Succeeds());
    EXPECT_EQ(*rendered, c.after);
  }
  EXPECT_THAT(render_exclude_file(kBegin + "/a\n", {}), FailsWith(Eq(std::string(kUnterminatedBlock))));
}

class ExcludeWriters : public ::testing::Test {
 protected:
  ExcludeWriters() { fs::create_directories(git_dir); }

  std::string lines_of_contributions() {
    auto held = runtime.lock();
    std::string out;
    for (const auto& [id, lines] : (*held)->clone.exclude_contributions[file]) {
      for (const auto& line : *lines) out += id + " " + line + ";";
    }
    return out;
  }

  veltrix::testing::TempDir dir;
  fs::path git_dir = dir / "repo" / ".git";
  fs::path file = git_dir / "info" / "exclude";
  ManagedSyncRuntime runtime{SyncRuntime::create(std::nullopt, dir / "t.json", dir / "s.json", dir / "l.json")};
};

TEST_F(ExcludeWriters, AMissingInfoFolderIsMadeAndAnEmptySetMakesNothing) {
  ASSERT_THAT(write_exclude_block(file, runtime, group({{"t1", {}}})), Succeeds());
  EXPECT_FALSE(fs::exists(git_dir / "info"));
  EXPECT_EQ(lines_of_contributions(), "");

  ASSERT_THAT(write_exclude_block(file, runtime, group({{"t1", {"/b"}}, {"t2", {"/a"}}})), Succeeds());
  EXPECT_EQ(read_file(file), block("/a\n/b\n"));
  EXPECT_EQ(lines_of_contributions(), "t1 /b;t2 /a;");
  for (const auto& entry : fs::directory_iterator(git_dir / "info")) {
    EXPECT_EQ(entry.path().filename(), "exclude");  // no staging file left
  }
}

// A target's registration is the set its write was given, not a copy; a later write of
// the target in the same cycle adds its new lines to a set of their own and leaves the
// given one as it was.
TEST_F(ExcludeWriters, ARegistrationKeepsTheGivenSetAndALaterWriteAddsToANewOne) {
  const auto first = shared({"/a", "/b"});
  const auto registered = [&](const std::string& target_id) {
    return (*runtime.lock())->clone.exclude_contributions[file][target_id];
  };
  struct Step {
    const char* label;
    repository_guard::ExcludeLines lines;
    bool same_set;  // the registration is still `first`
    std::string contributions;
  };
  const Step steps[] = {
      {"the first write", first, true, "t1 /a;t1 /b;"},
      {"the same set again", first, true, "t1 /a;t1 /b;"},
      {"lines already registered", shared({"/b"}), true, "t1 /a;t1 /b;"},
      {"nothing", shared({}), true, "t1 /a;t1 /b;"},
      {"a new line", shared({"/c"}), false, "t1 /a;t1 /b;t1 /c;"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.label);
    ASSERT_THAT(write_exclude_block(file, runtime, {{"t1", step.lines}}), Succeeds());
    EXPECT_EQ(registered("t1") == first, step.same_set);
    EXPECT_EQ(lines_of_contributions(), step.contributions);
  }
  EXPECT_EQ(*first, (std::set<std::string>{"/a", "/b"}));
  EXPECT_EQ(read_file(file), block("/a\n/b\n/c\n"));

  // Another target sharing the file registers its own set beside.
  const auto other = shared({"/a", "/z"});
  ASSERT_THAT(write_exclude_block(file, runtime, {{"t2", other}}), Succeeds());
  EXPECT_EQ(registered("t2"), other);
  EXPECT_EQ(lines_of_contributions(), "t1 /a;t1 /b;t1 /c;t2 /a;t2 /z;");
  EXPECT_EQ(read_file(file), block("/a\n/b\n/c\n/z\n"));
}

TEST_F(ExcludeWriters, AWriteOnlyAddsAndTheSettleKeepsExactlyWhatIsWanted) {
  write_file(file, "# mine\n" + block("/user-added\n/old\n"));
  ASSERT_THAT(write_exclude_block(file, runtime, group({{"t1", {"/new"}}})), Succeeds());
  EXPECT_EQ(read_file(file), "# mine\n" + block("/new\n/old\n/user-added\n"));

  // Lines registered since the cycle's contributions were taken survive the settle.
  ASSERT_THAT(settle_exclude_block(file, runtime, {"/kept"}), Succeeds());
  EXPECT_EQ(read_file(file), "# mine\n" + block("/kept\n/new\n"));

  (*runtime.lock())->clone.exclude_contributions.clear();
  ASSERT_THAT(settle_exclude_block(file, runtime, {}), Succeeds());
  EXPECT_EQ(read_file(file), "# mine\n");
}

// The settle of a block already in its rendered form is only compared; every other
// form, edited by hand, gives what the renderer gives, and a file that needs no change
// is not replaced.
TEST_F(ExcludeWriters, TheSettleAnswersAsTheRendererWhateverTheBlockLooksLike) {
  const std::set<std::string> wanted = {"/a", "/b", "/c"};
  struct Case {
    const char* label;
    std::string before;
  };
  const Case cases[] = {
      {"as rendered", "# mine\n" + block("/a\n/b\n/c\n") + "after\n"},
      {"reordered", block("/c\n/a\n/b\n")},
      {"a line twice", block("/a\n/b\n/b\n/c\n")},
      {"line feeds with carriage returns", block("/a\r\n/b\r\n/c\r\n")},
      {"an empty line inside", block("/a\n\n/b\n/c\n")},
      {"a line missing", block("/a\n/c\n")},
      {"the last line missing", block("/a\n/b\n")},
      {"a line more", block("/a\n/b\n/c\n/d\n")},
      {"a second block after", block("/a\n/b\n/c\n") + block("/z\n")},
      {"the lines after the block", kBegin + kEnd + "/a\n/b\n/c\n"},
      {"no block", "# mine\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    write_file(file, c.before);
    const auto rendered = render_exclude_file(c.before, wanted);
    ASSERT_TRUE(rendered);
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    ASSERT_THAT(settle_exclude_block(file, runtime, wanted), Succeeds());
    EXPECT_EQ(read_file(file), rendered->value_or(c.before));
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino == before.st_ino, !rendered->has_value());
  }
  // A line registered for the file counts in the comparison.
  write_file(file, block("/a\n/b\n/c\n"));
  (*runtime.lock())->clone.exclude_contributions[file]["t1"] = shared({"/d"});
  ASSERT_THAT(settle_exclude_block(file, runtime, wanted), Succeeds());
  EXPECT_EQ(read_file(file), block("/a\n/b\n/c\n/d\n"));
}

TEST_F(ExcludeWriters, ABrokenBlockRefusesBothWritersAndChangesNothing) {
  const std::string broken = "x\n" + kBegin + "/a\n";
  write_file(file, broken);
  EXPECT_THAT(write_exclude_block(file, runtime, group({{"t1", {"/b"}}})), FailsWith(Eq(std::string(kUnterminatedBlock))));
  EXPECT_THAT(settle_exclude_block(file, runtime, {}), FailsWith(Eq(std::string(kUnterminatedBlock))));
  EXPECT_EQ(read_file(file), broken);
  EXPECT_EQ(lines_of_contributions(), "");  // the file was never read as a block
}

TEST_F(ExcludeWriters, LinksAndOtherEntriesAreRefusedAndLeftAlone) {
  struct Case {
    const char* label;
    std::function<void()> plant;
  };
  const fs::path elsewhere = dir / "elsewhere";
  const Case cases[] = {
      {"exclude is a link", [&] { fs::create_directories(git_dir / "info"); fs::create_symlink(elsewhere / "x", file); }},
      {"info is a link", [&] { fs::create_directory_symlink(elsewhere, git_dir / "info"); }},
      {"exclude is a folder", [&] { fs::create_directories(file); }},
      {"info is a file", [&] { write_file(git_dir / "info", "not a folder\n"); }},
      {"exclude is a FIFO", [&] { fs::create_directories(git_dir / "info"); ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(git_dir);
    fs::remove_all(elsewhere);
    fs::create_directories(git_dir);
    write_file(elsewhere / "x", "outside\n");
    c.plant();
    EXPECT_THAT(write_exclude_block(file, runtime, group({{"t1", {"/a"}}})), FailsWith(Eq(std::string(kNotRegularFile))));
    EXPECT_THAT(settle_exclude_block(file, runtime, {}), FailsWith(Eq(std::string(kNotRegularFile))));
    EXPECT_EQ(read_file(elsewhere / "x"), "outside\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere), fs::directory_iterator()), 1);
  }
}

TEST_F(ExcludeWriters, APoisonedRuntimeStillWritesTheGroup) {
  veltrix_lib::testing::poison(runtime);
  ASSERT_TRUE(runtime.is_poisoned());
  ASSERT_THAT(write_exclude_block(file, runtime, group({{"t1", {"/a"}}})), Succeeds());
  EXPECT_EQ(read_file(file), block("/a\n"));
  ASSERT_THAT(settle_exclude_block(file, runtime, {"/b"}), Succeeds());
  EXPECT_EQ(read_file(file), block("/b\n"));
}

TEST(ExcludeFileLock, OneLockPerPathAsGiven) {
  EXPECT_EQ(exclude_file_lock("/r/.git/info/exclude"), exclude_file_lock("/r/.git/info/exclude"));
  EXPECT_NE(exclude_file_lock("/r/.git/info/exclude"), exclude_file_lock("/s/.git/info/exclude"));
}

}  // namespace
}  // namespace veltrix_lib::sync::exclude_block
