#pragma once
// Single files of the composer and the diff editor on the wire: the classification of
// a local change (`DirtyClassificationDto`), one file of a skill folder's expansion
// (`SkillFileChangeDto`) and one file as `main` or a pull-request branch has it
// (`UpstreamFileDto`). Written only.
#include <cstdint>
#include <optional>
#include <string>

#include "app/ipc/dto/artifacts.hpp"
#include "app/ipc/dto/pr.hpp"
#include "core/record/record.hpp"

namespace veltrix_lib::ipc::dto::pr {

struct DirtyClassificationDto {
  ArtifactIdDto artifact_id;
  PrFileOp operation = PrFileOp::Update;
  bool no_op = false;  // never true for a create
  friend bool operator==(const DirtyClassificationDto&, const DirtyClassificationDto&) = default;
};

struct SkillFileChangeDto {
  std::string relative_path;
  PrFileOp operation = PrFileOp::Update;
  friend bool operator==(const SkillFileChangeDto&, const SkillFileChangeDto&) = default;
};

// Content of 4 GiB or more is no such record: its load fails as an invalid response.
struct UpstreamFileDto {
  std::optional<std::string> text;  // none when the bytes are binary
  bool is_binary = false;
  std::uint32_t size_bytes = 0;
  friend bool operator==(const UpstreamFileDto&, const UpstreamFileDto&) = default;
};

}  // namespace veltrix_lib::ipc::dto::pr

namespace veltrix::record {

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::pr::DirtyClassificationDto>
inline const auto record_of<Self> = [] {
  using D = Self;
  return record("DirtyClassificationDto", veltrix_lib::ipc::dto::pr::kPrModule,
                doc(" The per-file result of `classify_dirty_ops`: the file change plus the no-op flag."),
                field("artifact_id", &D::artifact_id, " The artifact classified."),
                field("operation", &D::operation, " Its operation against `origin/main`."),
                field("no_op", &D::no_op,
                      " Whether publishing the row would change nothing on main; never true for a\n create."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::pr::SkillFileChangeDto>
inline const auto record_of<Self> = [] {
  using S = Self;
  return record("SkillFileChangeDto", veltrix_lib::ipc::dto::pr::kPrModule,
                doc(" One file of a skill folder's expansion in the composer's review step."),
                field("relative_path", &S::relative_path,
                      " The file's path relative to the data folder: `SKILL.md` or another file of the\n"
                      " skill's folder."),
                field("operation", &S::operation, " The operation the pull request applies to the file."));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::pr::UpstreamFileDto>
inline const auto record_of<Self> = [] {
  using U = Self;
  return record("UpstreamFileDto", veltrix_lib::ipc::dto::pr::kPrModule,
                doc(" The main branch's content of one file for the diff editor's upstream panel."),
                field("text", &U::text, " The file's text; null when the bytes are binary."),
                field("is_binary", &U::is_binary,
                      " Whether the bytes contain a NUL byte or are not valid UTF-8."),
                field("size_bytes", &U::size_bytes, " The decoded byte length, shown in the binary placeholder."));
}();

}  // namespace veltrix::record

// The codecs of this family's records are compiled once, in pr_files_codecs.cpp.
namespace veltrix::record {
template <>
struct Codec<veltrix_lib::ipc::dto::pr::DirtyClassificationDto>
    : CompiledCodec<veltrix_lib::ipc::dto::pr::DirtyClassificationDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::pr::DirtyClassificationDto>;
template <>
struct Codec<veltrix_lib::ipc::dto::pr::SkillFileChangeDto>
    : CompiledCodec<veltrix_lib::ipc::dto::pr::SkillFileChangeDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::pr::SkillFileChangeDto>;
template <>
struct Codec<veltrix_lib::ipc::dto::pr::UpstreamFileDto> : CompiledCodec<veltrix_lib::ipc::dto::pr::UpstreamFileDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::pr::UpstreamFileDto>;
}  // namespace veltrix::record
