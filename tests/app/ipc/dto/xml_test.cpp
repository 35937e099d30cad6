/*
 * Runs small XML-like bodies through the segmenter, the tag tree and the path filter, turns each
 * result into its record and compares the JSON text. The main cases share one body, so its tags
 * and whitespace bear on several expected strings at once.
 */
#include "app/ipc/dto/xml.hpp"

#include <gtest/gtest.h>

namespace veltrix_lib::ipc::dto {
namespace {

namespace record = veltrix::record;
namespace xml = veltrix::xml;

constexpr std::string_view kBody =
    "Intro \"quoted\"\r\n<rules>\n\t<rule>a</rule>\n\t<rule>b</rule>\n</rules>\ntail";

TEST(ContentSegmentText, SegmentsOfABody) {
  // The outer rules element is one emitted segment with its inner tags left as text. The segments
  // join back into the whole body, line breaks included.
  const std::vector<ContentSegmentDto> segments = to_segment_dtos(xml::segment_content(kBody));
  EXPECT_EQ(record::to_json_text(segments),
            R"([{"emitted":false,"text":"Intro \"quoted\"\r\n"},)"
            R"({"emitted":true,"text":"<rules>\n\t<rule>a</rule>\n\t<rule>b</rule>\n</rules>"},)"
            R"({"emitted":false,"text":"\ntail"}])");
  EXPECT_EQ(record::to_json_text(to_segment_dtos(xml::segment_content(""))), "[]");
}

TEST(XmlTagNodeText, NestedTrees) {
  EXPECT_EQ(record::to_json_text(XmlTagNodeDto{"a", {XmlTagNodeDto{"b", {}}}}),
            R"({"name":"a","children":[{"name":"b","children":[]}]})");
  // The two rule siblings share a name and are not merged.
  EXPECT_EQ(record::to_json_text(to_tag_node_dtos(xml::tag_tree(kBody))),
            R"([{"name":"rules","children":[{"name":"rule","children":[]},{"name":"rule","children":[]}]}])");
  // Three levels deep, and the fourth cut at the depth limit.
  const auto deep = to_tag_node_dtos(xml::tag_tree("<a><b><c><d>x</d></c></b></a><e/>"));
  // The element e after the cut branch must still appear.
  EXPECT_EQ(record::to_json_text(deep),
            R"([{"name":"a","children":[{"name":"b","children":[{"name":"c","children":[]}]}]},)"
            R"({"name":"e","children":[]}])");
  EXPECT_EQ(record::to_json_text(XmlTagNodeDto{"", {}}), R"({"name":"","children":[]})");
}

TEST(XmlFilterResultText, FilterResults) {
  // Missing paths keep the order they were asked in, and the text around the match is dropped.
  EXPECT_EQ(record::to_json_text(to_filter_result_dto(xml::filter_by_paths(kBody, {"nope", "rules", "x.y"}))),
            R"({"text":"<rules>\n\t<rule>a</rule>\n\t<rule>b</rule>\n</rules>","missing":["nope","x.y"]})");
  EXPECT_EQ(record::to_json_text(to_filter_result_dto(xml::filter_by_paths(kBody, {"rules"}))),
            R"({"text":"<rules>\n\t<rule>a</rule>\n\t<rule>b</rule>\n</rules>","missing":[]})");
  EXPECT_EQ(record::to_json_text(XmlFilterResultDto{"", {""}}), R"({"text":"","missing":[""]})");
}

}  // namespace
}  // namespace veltrix_lib::ipc::dto
