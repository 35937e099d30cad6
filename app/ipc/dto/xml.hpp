#pragma once
// The XML views of a content body on the wire: the segments of `segment_content`,
// the tag tree of `segment_content_tree` (a recursive record) and the answer of
// `filter_content_xml`. Written only; each mirrors its result of core/xml field for
// field.
#include <string>
#include <vector>

#include "app/ipc/dto/artifacts.hpp"
#include "core/record/record.hpp"
#include "core/xml/elements.hpp"
#include "core/xml/tag_tree.hpp"

namespace veltrix_lib::ipc::dto {

struct ContentSegmentDto {
  bool emitted = false;  // a top-level element; false for the markdown around them
  std::string text;      // the byte-exact slice of the body
  friend bool operator==(const ContentSegmentDto&, const ContentSegmentDto&) = default;
};

struct XmlTagNodeDto {
  std::string name;
  std::vector<XmlTagNodeDto> children;  // document order; empty at the depth limit
  friend bool operator==(const XmlTagNodeDto&, const XmlTagNodeDto&) = default;
};

struct XmlFilterResultDto {
  std::string text;
  std::vector<std::string> missing;  // requested paths naming no element, in request order
  friend bool operator==(const XmlFilterResultDto&, const XmlFilterResultDto&) = default;
};

// The results of core/xml as their wire records, member for member, in their order.
std::vector<ContentSegmentDto> to_segment_dtos(std::vector<veltrix::xml::ContentSegment> segments);
std::vector<XmlTagNodeDto> to_tag_node_dtos(std::vector<veltrix::xml::XmlTagNode> nodes);
XmlFilterResultDto to_filter_result_dto(veltrix::xml::XmlFilterResult result);

}  // namespace veltrix_lib::ipc::dto

namespace veltrix::record {

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::ContentSegmentDto>
inline const auto record_of<Self> = [] {
  using S = Self;
  return record("ContentSegmentDto", veltrix_lib::ipc::dto::kArtifactsModule,
                doc(" One element of the `segment_content` result — an ordered slice of a\n"
                    " content body, mirroring `veltrix_core::xml::ContentSegment`."),
                field("emitted", &S::emitted,
                      " Whether this segment is emitted when the content is embedded — `true`\n"
                      " for a top-level XML element, `false` for the surrounding markdown."),
                field("text", &S::text, " The byte-exact slice of the body this segment covers."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::XmlTagNodeDto>
inline const auto record_of<Self> = [] {
  using N = Self;
  return record("XmlTagNodeDto", veltrix_lib::ipc::dto::kArtifactsModule,
                doc(" One node of the `segment_content_tree` result — an element of the\n"
                    " depth-limited tag tree, mirroring `veltrix_core::xml::XmlTagNode`.\n"
                    " Recursive: the typed-binding exporter exports the self-reference as a named TypeScript type."),
                field("name", &N::name, " The tag name — no brackets, no attributes."),
                field("children", &N::children,
                      " The element's child elements, in document order — always empty at the\n"
                      " tree's depth limit (`XML_FILTER_MAX_DEPTH`)."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::XmlFilterResultDto>
inline const auto record_of<Self> = [] {
  using R = Self;
  return record("XmlFilterResultDto", veltrix_lib::ipc::dto::kArtifactsModule,
                doc(" The `filter_content_xml` result, mirroring\n"
                    " `veltrix_core::xml::XmlFilterResult`."),
                field("text", &R::text, " The filtered emission, assembled from byte-exact slices of the body."),
                field("missing", &R::missing,
                      " The selected paths that name no element of the body's tag tree, in\n"
                      " input order — the client preserves them when re-emitting a selection."));
}();

}  // namespace veltrix::record

// The codecs of this family's records are compiled once, in xml_codecs.cpp.
namespace veltrix::record {
template <>
struct Codec<veltrix_lib::ipc::dto::ContentSegmentDto> : CompiledCodec<veltrix_lib::ipc::dto::ContentSegmentDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::ContentSegmentDto>;
template <>
struct Codec<veltrix_lib::ipc::dto::XmlTagNodeDto> : CompiledCodec<veltrix_lib::ipc::dto::XmlTagNodeDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::XmlTagNodeDto>;
template <>
struct Codec<veltrix_lib::ipc::dto::XmlFilterResultDto> : CompiledCodec<veltrix_lib::ipc::dto::XmlFilterResultDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::XmlFilterResultDto>;
}  // namespace veltrix::record
