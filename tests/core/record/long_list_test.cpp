// A long list of records is written in slices on several threads: the text is the
// records' texts joined in order, whatever the length around the slicing threshold.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/record/record.hpp"

namespace veltrix::record {
namespace {

struct Row {
  std::string name;
  std::optional<std::uint32_t> count;
  std::vector<std::string> tags;
};

}  // namespace

template <>
inline const auto record_of<Row> = record("Row", "veltrix::record::tests", field("name", &Row::name),
                                          field("count", &Row::count), field("tags", &Row::tags));

namespace {

TEST(LongLists, SlicedTextIsTheRecordsJoinedInOrder) {
  for (std::size_t length : {0u, 1u, 4095u, 4096u, 4097u, 10'007u}) {
    SCOPED_TRACE(length);
    std::vector<Row> rows;
    std::string expected = "[";
    for (std::size_t i = 0; i < length; ++i) {
      Row row{"row \"" + std::to_string(i) + "\"\n", i % 3 == 0 ? std::nullopt : std::optional<std::uint32_t>(i),
              std::vector<std::string>(i % 4, "t")};
      if (i > 0) expected += ',';
      expected += to_json_text(row);
      rows.push_back(std::move(row));
    }
    expected += ']';
    EXPECT_EQ(to_json_text(rows), expected);
  }
}

}  // namespace
}  // namespace veltrix::record
