// The target-candidate walk over written folder trees: its depth limit, the skip list,
// nested clones, links, the budget and repeated candidates.
#include "app/target_scan/scan.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "app/ipc/dto/target_candidates.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::target_scan {
namespace {

using namespace std::chrono_literals;
using veltrix::testing::TempDir;
using veltrix::testing::write_file;

const std::string kMatching = "https://github.com/team/app.git";

class CandidateScan : public ::testing::Test {
 protected:
  CandidateScan() {
    write_file(data / "contexts/team/origins.yaml",
               "match_origins:\n  - git@github.com:team/app.git\n  - https://github.com/team/lib\n");
    registry = registry::read_all_context_origins(data.path());
  }

  // A folder at `relative` below the walk root whose `.git` names `url` as its origin.
  std::filesystem::path clone(const std::string& relative, const std::string& url = kMatching) {
    write_file(top / relative / ".git/config", "[remote \"origin\"]\n\turl = " + url + "\n");
    return top / relative;
  }

  std::vector<std::filesystem::path> found(const ScanResult& result) {
    std::vector<std::filesystem::path> paths;
    for (const auto& candidate : result.candidates) paths.push_back(candidate.path);
    return paths;
  }

  ScanResult run() { return scan({top.path()}, 30s, registry); }

  TempDir data;
  TempDir top;
  registry::OriginsRegistry registry;
};

TEST_F(CandidateScan, DepthSixIsFoundAndSevenIsNot) {
  const auto six = clone("1/2/3/4/5/6");
  clone("a/2/3/4/5/6/7");
  const ScanResult result = run();
  EXPECT_EQ(found(result), std::vector<std::filesystem::path>{six});
  EXPECT_EQ(result.candidates[0].context_slug, "team");
  EXPECT_EQ(result.candidates[0].origin, kMatching);
  EXPECT_FALSE(result.timed_out);
}

TEST_F(CandidateScan, NestingSkipListAndLinks) {
  const auto outer = clone("work/outer");
  clone("work/outer/inner");                                    // inside a match: never searched
  clone("work/other", "https://github.com/team/unlisted.git");  // no match: entered
  const auto nested = clone("work/other/nested", "https://github.com/team/lib.git");
  const auto upper = clone("Build/app");
  clone("build/app");
  clone("node_modules/app");
  clone(".hidden/app");
  TempDir outside;
  write_file(outside / "linked/.git/config", "[remote \"origin\"]\n\turl = " + kMatching + "\n");
  std::filesystem::create_directory_symlink(outside.path(), top / "link");
  const ScanResult result = run();
  EXPECT_EQ(found(result), (std::vector<std::filesystem::path>{upper, nested, outer}));
}

TEST_F(CandidateScan, ASpentBudgetFindsNothing) {
  clone("app");
  const ScanResult result = scan({top.path()}, 0s, registry);
  EXPECT_TRUE(result.candidates.empty());
  EXPECT_TRUE(result.timed_out);
  EXPECT_EQ(result.folders_scanned, 0u);

  // A clock that jumps past the budget after the first folder stops the walk there.
  auto now = std::chrono::steady_clock::time_point{};
  int reads = 0;
  const Clock clock = [&] { return now + (reads++ < 3 ? 0s : 60s); };
  const ScanResult cut = scan({top.path()}, 30s, registry, clock);
  EXPECT_TRUE(cut.timed_out);
  EXPECT_EQ(cut.folders_scanned, 1u);
  EXPECT_TRUE(cut.candidates.empty());
}

TEST_F(CandidateScan, RepeatedPairsAreReportedOnce) {
  const auto app = clone("app");
  const ScanResult result = scan({top.path(), top.path(), app}, 30s, registry);
  EXPECT_EQ(found(result), std::vector<std::filesystem::path>{app});
  EXPECT_EQ(result.folders_scanned, 5u);  // top and app, the same again, then app as a root
}

TEST(DropRepeatedCandidates, OncePerContextAndFolderByteForByteInWalkOrder) {
  std::vector<Candidate> candidates{{"team", "/w/app", "first"},  {"other", "/w/app", "u"},
                                    {"team", "/w/lib", "u"},      {"team", "/w/app", "again"},
                                    {"team", "/w//app", "u"},     {"other", "/w/app", "again"}};
  drop_repeated_candidates(candidates);
  EXPECT_EQ(candidates, (std::vector<Candidate>{{"team", "/w/app", "first"},
                                                {"other", "/w/app", "u"},
                                                {"team", "/w/lib", "u"},
                                                {"team", "/w//app", "u"}}));
}

TEST_F(CandidateScan, TheFolderCountStopsAtItsLargestValue) {
  clone("a/app");
  ScanResult result;
  result.folders_scanned = std::numeric_limits<std::uint32_t>::max() - 1;
  walk(top.path(), 0, std::chrono::steady_clock::now(), 30s, registry, result);
  EXPECT_EQ(result.folders_scanned, std::numeric_limits<std::uint32_t>::max());
  EXPECT_EQ(found(result), std::vector<std::filesystem::path>{top / "a/app"});
}

TEST_F(CandidateScan, TheInterfaceSeesNoCredentials) {
  clone("app", "https://u:ghp_secret@github.com/team/app.git");
  const ScanResult result = run();
  ASSERT_EQ(result.candidates.size(), 1u);
  const auto dto = scan_candidates_dto(result);
  ASSERT_EQ(dto.candidates.size(), 1u);
  EXPECT_EQ(dto.candidates[0].matched_url, "https://github.com/team/app.git");
  EXPECT_EQ(dto.candidates[0].path, (top / "app").string());
  EXPECT_EQ(veltrix::record::to_json_text(dto),
            R"({"candidates":[{"context_slug":"team","path":")" + (top / "app").string() +
                R"(","matched_url":"https://github.com/team/app.git"}],"timed_out":false,"folders_scanned":2})");
}

}  // namespace
}  // namespace veltrix_lib::target_scan
