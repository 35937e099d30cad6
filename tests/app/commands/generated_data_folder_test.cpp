// The benchmarks' generated data folder is what it claims: every artifact it writes
// is listed once, and every file parses with its kind's reader and has no hard finding.
#include <gtest/gtest.h>

#include "bench/corpus_generator.hpp"
#include "bench/mixed_corpus.hpp"
#include "core/json/reader.hpp"
#include "app/data_folder_fixture.hpp"

namespace veltrix_lib::commands {
namespace {

class GeneratedDataFolder : public testing::DataFolderTest {};

TEST_F(GeneratedDataFolder, EveryArtifactIsListedAndValid) {
  struct Case {
    std::size_t mixed;
    veltrix::bench::DeployableCounts deployables;
  };
  // More memories than scopes, so some land in sub-folders.
  for (auto [mixed, deployables] : {Case{10, {1, 1, 1, 1}}, Case{40, {3, 2, 4, 12}}}) {
    SCOPED_TRACE(mixed);
    std::vector<std::filesystem::path> earlier;
    for (const auto& entry : std::filesystem::directory_iterator(root)) earlier.push_back(entry.path());
    for (const auto& path : earlier) {
      if (path.filename() != ".git") std::filesystem::remove_all(path);
    }
    const veltrix::bench::MixedCorpus corpus = veltrix::bench::mixed_corpus(mixed);
    veltrix::bench::write_data_folder(root, corpus, deployables);
    load();
    auto answer = send("list");
    ASSERT_TRUE(answer.ok) << answer.json;
    auto summaries = veltrix::json::parse(answer.json);
    ASSERT_TRUE(summaries && summaries->is_array()) << answer.json;
    EXPECT_EQ(summaries->as_array().size(), corpus.artifacts + deployables.total());
    for (const veltrix::json::Value& summary : summaries->as_array()) {
      EXPECT_TRUE(summary.as_object().find("parse_error")->is_null()) << answer.json;
      EXPECT_EQ(summary.as_object().find("errors")->as_u64(), 0u) << answer.json;
    }
  }
}

}  // namespace
}  // namespace veltrix_lib::commands
