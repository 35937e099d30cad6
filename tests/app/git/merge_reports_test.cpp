// What a stopped pull or merge prints, read back into paths.
#include "app/git/merge_reports.hpp"

#include <gtest/gtest.h>

namespace veltrix_lib::git {
namespace {

using Paths = std::vector<std::string>;

// A line must begin with CONFLICT at its first column. The path is what follows "Merge conflict
// in", blanks included, or else the first word after the colon, because prose follows the path
// there. The result is sorted without duplicates: z.md, a.md, z.md gives a.md, z.md.
TEST(MergeConflicts, PathsOfConflictLines) {
  struct Case {
    std::string name;
    std::string text;
    Paths paths;
  };
  // For "one two Merge conflict in three.md" the word after the colon would be "one", but the
  // other form is tried first and gives three.md. Blanks and a CR at the end of a line are not
  // part of the path.
  const Case cases[] = {
      {"content conflict", "Auto-merging a.md\nCONFLICT (content): Merge conflict in a.md\n", {"a.md"}},
      {"content conflict, path with a blank",
       "CONFLICT (content): Merge conflict in notes/my file.md  \n", {"notes/my file.md"}},
      {"modify/delete keeps only the path word",
       "CONFLICT (modify/delete): b.md deleted in theirs and modified in HEAD.  Version HEAD of "
       "b.md left in tree.\n",
       {"b.md"}},
      {"rename/delete", "CONFLICT (rename/delete): old.md renamed to new.md in HEAD\n", {"old.md"}},
      {"the same path twice, in byte order",
       "CONFLICT (content): Merge conflict in z.md\nCONFLICT (add/add): Merge conflict in a.md\n"
       "CONFLICT (content): Merge conflict in z.md\n",
       {"a.md", "z.md"}},
      {"CRLF lines", "CONFLICT (content): Merge conflict in a.md\r\nCONFLICT (x): b.md gone\r\n",
       {"a.md", "b.md"}},
      {"lines not starting with CONFLICT",
       "  CONFLICT (content): Merge conflict in a.md\nconflict: Merge conflict in b.md\n"
       "Merge conflict in c.md\n",
       {}},
      {"nothing after the colon", "CONFLICT (modify/delete):\nCONFLICT (x):   \n", {}},
      {"neither form", "CONFLICT happened\nCONFLICT\n", {}},
      {"the first form wins", "CONFLICT (x): one two Merge conflict in three.md\n", {"three.md"}},
      {"empty text", "", {}},
  };
  for (const auto& [name, text, paths] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(parse_merge_conflicts(text), paths);
  }
}

TEST(OverwrittenByMerge, PathsUnderGitsRefusal) {
  struct Case {
    std::string name;
    std::string text;
    // Empty both when there is no header and when a header has no paths under it, unlike the
    // conflict parser, which answers with an empty list.
    std::optional<Paths> paths;
  };
  const std::string header =
      "error: Your local changes to the following files would be overwritten by merge:\n";
  // A line with the "would be overwritten by merge:" ending opens the list, whatever words precede
  // it, and the first line without indentation closes it. So "not this.md" after the advice is
  // ignored although it is indented. A line of blanks is still indented and keeps the list open; a
  // wholly empty line is not and closes it.
  const Case cases[] = {
      {"two tab-indented paths then advice",
       header + "\ta.md\n\tnotes/b c.md\nPlease commit your changes or stash them before you merge.\n"
                "\tnot this.md\nAborting\n",
       Paths{"a.md", "notes/b c.md"}},
      {"untracked files",
       "error: The following untracked working tree files would be overwritten by merge:\n"
       "\tmy file.md\nPlease move or remove them before you merge.\n",
       Paths{"my file.md"}},
      {"no header", "\ta.md\n\tb.md\n", std::nullopt},
      {"a blank indented line adds nothing and keeps the list open", header + "\ta.md\n \t \n\tb.md\n",
       Paths{"a.md", "b.md"}},
      {"an empty line closes the list", header + "\ta.md\n\n\tb.md\n", Paths{"a.md"}},
      {"a second header keeps the list open", header + "\ta.md\n" + header + "\tb.md\n",
       Paths{"a.md", "b.md"}},
      {"a header without paths", header + "Aborting\n", std::nullopt},
      {"CRLF lines", "error: x would be overwritten by merge:\r\n\ta.md\r\n\tb.md\r\nAborting\r\n",
       Paths{"a.md", "b.md"}},
      {"spaces indent too", header + "    a.md  \n", Paths{"a.md"}},
  };
  for (const auto& [name, text, paths] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(parse_overwritten_by_merge(text), paths);
  }
}

}  // namespace
}  // namespace veltrix_lib::git
