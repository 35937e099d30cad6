// Single entries of a flow's `inputs` and `body`, from the table the page's test reads
// too: the core refuses the entries the page keeps read-only (but for a number it takes
// as a text), and reads the page's written form of every other entry as the entry itself.
#include <gtest/gtest.h>

#include <string>

#include "core/json/reader.hpp"
#include "core/model/flow_block.hpp"
#include "core/model/flow_input.hpp"
#include "core/yaml/parser.hpp"
#include "support/build_paths.hpp"
#include "support/temp_dir.hpp"

namespace veltrix::model {
namespace {

yaml::NodePtr parse(const std::string& text) {
  auto node = yaml::parse_document(text);
  EXPECT_TRUE(node.has_value()) << text;
  return node ? *node : nullptr;
}

// The first item of the written list.
const yaml::Node& first_item(const yaml::NodePtr& root, const std::string& list) {
  const yaml::Node* items = root->find(list);
  EXPECT_TRUE(items != nullptr && items->is_sequence() && !items->items.empty());
  return *items->items.front();
}

TEST(FlowEntries, TheCoreReadsWhatThePageWrites) {
  auto table = json::parse(testing::read_file(testing::fixtures_dir() / "flow" / "entries.json"));
  ASSERT_TRUE(table.has_value()) << table.error().text();
  for (const json::Value& row_value : table->as_object().find("rows")->as_array()) {
    const json::Object& row = row_value.as_object();
    SCOPED_TRACE(row.find("name")->as_string());
    const std::string& list = row.find("list")->as_string();
    yaml::NodePtr entry = parse(row.find("entry")->as_string());
    ASSERT_NE(entry, nullptr);
    const bool inputs = list == "inputs";
    if (const json::Value* refused = row.find("refused"); refused != nullptr && refused->as_bool()) {
      const json::Value* reads = row.find("coreReads");
      const bool read = inputs ? FlowInput::read_item(*entry).has_value() : FlowBlock::read_item(*entry).has_value();
      EXPECT_EQ(read, reads != nullptr && reads->as_bool());
      continue;
    }
    yaml::NodePtr written = parse(row.find("written")->as_string());
    ASSERT_NE(written, nullptr);
    if (inputs) {
      auto read = FlowInput::read_item(*entry);
      ASSERT_TRUE(read.has_value()) << read.error();
      auto again = FlowInput::read_item(first_item(written, list));
      ASSERT_TRUE(again.has_value()) << again.error();
      EXPECT_EQ(*again, *read);
    } else {
      auto read = FlowBlock::read_item(*entry);
      ASSERT_TRUE(read.has_value()) << read.error();
      auto again = FlowBlock::read_item(first_item(written, list));
      ASSERT_TRUE(again.has_value()) << again.error();
      EXPECT_EQ(*again, *read);
    }
  }
}

}  // namespace
}  // namespace veltrix::model
