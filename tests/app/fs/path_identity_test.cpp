/*
 * Checks how paths become canonical text and when two spellings count as one location, for folders
 * that exist and for paths that do not.
 */
#include "app/fs/path_identity.hpp"

#include <filesystem>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace veltrix_lib::path_identity {
namespace {

TEST(PathIdentity, CanonicalTextAndSameLocation) {
  veltrix::testing::TempDir dir;
  std::filesystem::create_directories(dir / "data" / "contexts");
  EXPECT_FALSE(canonical_path_text(dir / "missing"));
  auto canonical = canonical_path_text(dir / "data" / "contexts" / "..");
  ASSERT_TRUE(canonical);
  EXPECT_EQ(*canonical, std::filesystem::canonical(dir / "data").string());
  EXPECT_TRUE(paths_refer_to_same_location(dir / "data", (dir / "data").string() + "/"));
  EXPECT_TRUE(paths_refer_to_same_location(dir / "data", dir / "data" / "contexts" / ".."));
  // With nothing on disk to resolve, only the spelling can match: the doubled slash, the `./` and
  // the last slash drop out, leaving `/no/such/place/x` on both sides.
  EXPECT_TRUE(paths_refer_to_same_location("/no/such//place/./x/", "/no/such/place/x"));
  EXPECT_FALSE(paths_refer_to_same_location(dir / "Missing", dir / "missing"));
  EXPECT_FALSE(paths_refer_to_same_location("relative/x", "/relative/x"));
}

}  // namespace
}  // namespace veltrix_lib::path_identity
