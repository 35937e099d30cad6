/*
 * Converts XML results to wire records in order, moving strings out of by-value arguments, so
 * callers choose between copying and giving up their result.
 */
#include "app/ipc/dto/xml.hpp"

#include <utility>

namespace veltrix_lib::ipc::dto {

std::vector<ContentSegmentDto> to_segment_dtos(std::vector<veltrix::xml::ContentSegment> segments) {
  std::vector<ContentSegmentDto> out;
  out.reserve(segments.size());
  for (veltrix::xml::ContentSegment& s : segments) out.push_back(ContentSegmentDto{s.emitted, std::move(s.text)});
  return out;
}

std::vector<XmlTagNodeDto> to_tag_node_dtos(std::vector<veltrix::xml::XmlTagNode> nodes) {
  std::vector<XmlTagNodeDto> out;
  out.reserve(nodes.size());
  for (veltrix::xml::XmlTagNode& n : nodes) {
    // Recurses once per tree level, so stack use grows with depth; a leaf's empty `children` skips
    // the loop and ends it.
    out.push_back(XmlTagNodeDto{std::move(n.name), to_tag_node_dtos(std::move(n.children))});
  }
  return out;
}

XmlFilterResultDto to_filter_result_dto(veltrix::xml::XmlFilterResult result) {
  return XmlFilterResultDto{std::move(result.text), std::move(result.missing)};
}

}  // namespace veltrix_lib::ipc::dto
