/*
 * Tables of paths pin down functions that compare text by whole components, with no file system
 * involved. Comparison, containment and ordering drop empty and "." components, keep "..", and
 * tell absolute from relative paths. path_name_components is stricter and returns nothing for a
 * path it does not accept.
 */
#include "platform/path_components.hpp"

#include <gtest/gtest.h>

namespace veltrix::platform {
namespace {

TEST(SamePath, ComparesComponents) {
  struct Case {
    std::string_view a;
    std::string_view b;
    bool same;
  };
  // "/a/./b/." loses its "." parts and leaves a and b beneath the root, the same as "/a/b".
  const Case cases[] = {
      {"/a/b", "/a/b", true},
      {"/a//b", "/a/b", true},
      {"/a/b/", "/a/b", true},
      {"/a/./b/.", "/a/b", true},
      {"./a", "a", true},
      {"", ".", true},
      {"/", "//", true},
      {"/", "/.", true},
      {"/a", "a", false},  // absolute against relative
      {"/", "", false},
      {"/a/../b", "/b", false},  // ".." is not resolved
      {"/a/..", "/a/..", true},
      {"/a/B", "/a/b", false},  // case matters
      {"/a/b", "/a/b/c", false},
      {"/a/b c", "/a/b c", true},
      {"/a\\b", "/a/b", false},  // only "/" separates
      {"/a/...", "/a/..", false},
      {"/a/b ", "/a/b", false},
  };
  for (const auto& [a, b, same] : cases) {
    SCOPED_TRACE(std::string(a) + " | " + std::string(b));
    EXPECT_EQ(same_path(a, b), same);
    // The swapped call checks that the order of the arguments makes no difference.
    EXPECT_EQ(same_path(b, a), same);
  }
}

TEST(PathIsUnder, FolderComponentsLeadThePath) {
  struct Case {
    std::string_view path;
    std::string_view folder;
    bool under;
  };
  // "/database" fails against "/data" because its first component is a different name, although
  // the text begins alike. The empty folder has no components to match, so the relative path "a"
  // lies under it.
  const Case cases[] = {
      {"/data/notes/a.md", "/data", true},
      {"/data/notes/a.md", "/data/notes/", true},
      {"/data//notes/./a.md", "/data/notes", true},
      {"/data", "/data", true},  // a path lies under itself
      {"/data/", "/data", true},
      {"/data", "/data/notes", false},  // a folder is not under its file
      {"/database", "/data", false},    // whole components, not text prefixes
      {"/data/notes", "/Data", false},
      {"/data/x", "/", true},
      {"data/x", "/", false},
      {"/data/x", "data", false},
      {"data/x", "data", true},
      {"a", "", true},
      {"/data/../etc", "/data", true},  // ".." stays a component
      {"/data/../etc", "/etc", false},
  };
  for (const auto& [path, folder, under] : cases) {
    SCOPED_TRACE(std::string(path) + " under " + std::string(folder));
    EXPECT_EQ(path_is_under(path, folder), under);
  }
}

TEST(PathComponents, OrderByComponents) {
  struct Case {
    std::string_view a, b;
    bool less;
  };
  // "a//b/./" and "a/b" are less in neither direction, so the order treats them as equal, in line
  // with same_path. A sort or an ordered container needs that agreement.
  const Case cases[] = {
      {"contexts/a/x.md", "contexts/a-b/x.md", true},  // raw bytes would put "-" before "/"
      {"contexts/a-b/x.md", "contexts/a/x.md", false},
      {"a", "a/b", true},
      {"a/b", "a", false},
      {"a//b/./", "a/b", false},
      {"a/b", "a//b", false},
      {"B", "a", true},  // byte order: capitals first
      {"z", "/a", true},  // relative before absolute
      {"/a", "z", false},
  };
  for (const auto& [a, b, less] : cases) {
    SCOPED_TRACE(std::string(a) + " < " + std::string(b));
    EXPECT_EQ(path_less(a, b), less);
  }
}

TEST(PathNameComponents, PlainUtf8NamesOnly) {
  using Names = std::optional<std::vector<std::string>>;
  struct Case {
    std::string_view path;
    Names names;
  };
  // An empty path yields an empty list, which is not the same as none. Doubled and trailing
  // slashes are accepted, but "./a" is refused here although same_path would drop the dot. The
  // byte ff never occurs in UTF-8, so that name is refused too.
  const Case cases[] = {
      {"sub/x.txt", Names{{"sub", "x.txt"}}},
      {"a/b/c.md", Names{{"a", "b", "c.md"}}},
      {"a//b/", Names{{"a", "b"}}},
      {"caf\xc3\xa9.md", Names{{"caf\xc3\xa9.md"}}},
      {"", Names{std::vector<std::string>{}}},
      {"/etc/passwd", std::nullopt},
      {"a/../b", std::nullopt},
      {"..", std::nullopt},
      {"a/..", std::nullopt},
      {"./a", std::nullopt},
      {"sub/bad\xff.md", std::nullopt},
  };
  for (const auto& [path, names] : cases) {
    SCOPED_TRACE(std::string(path));
    EXPECT_EQ(path_name_components(path), names);
  }
}

}  // namespace
}  // namespace veltrix::platform
