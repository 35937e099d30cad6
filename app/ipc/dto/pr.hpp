#pragma once
// Pull-request records on the wire. `PrFileStateDto`: the pull-request state of one
// artifact file, carried by the artifact summary; `WorkingFileDto`: one file of the
// data folder as the diff editor's working side reads it. Written only.
#include <cstdint>
#include <optional>
#include <string>

#include "core/record/record.hpp"

namespace veltrix_lib::ipc::dto::pr {

inline constexpr const char* kPrModule = "veltrix_lib::ipc::dto::pr";

struct PrFileStateDto {
  std::optional<std::uint32_t> pending_pr;     // the open pull request holding the file
  std::optional<std::string> last_pushed_sha;  // content hash of the last pushed text
  bool conflict = false;                       // conflicts with main on the remote
  friend bool operator==(const PrFileStateDto&, const PrFileStateDto&) = default;
};

struct WorkingFileDto {
  std::optional<std::string> text;  // none when the bytes are binary
  bool is_binary = false;           // a NUL byte, or not UTF-8
  std::uint32_t size_bytes = 0;     // saturates at the u32 maximum
  bool exists = false;              // false: no file there; `text` is then empty
  friend bool operator==(const WorkingFileDto&, const WorkingFileDto&) = default;
};

}  // namespace veltrix_lib::ipc::dto::pr

namespace veltrix::record {

template <>
inline const auto record_of<veltrix_lib::ipc::dto::pr::PrFileStateDto> = [] {
  using P = veltrix_lib::ipc::dto::pr::PrFileStateDto;
  return record("PrFileStateDto", veltrix_lib::ipc::dto::pr::kPrModule,
                doc(" Per-file PR-flow attribution shown on the artifact summaries."),
                field("pending_pr", &P::pending_pr,
                      " The number of the open PR that carries the file; `None` when none does."),
                field("last_pushed_sha", &P::last_pushed_sha,
                      " The content hash of the file's content when it was last pushed; `None`\n"
                      " when it never was."),
                field("conflict", &P::conflict, " Whether the file conflicts with `main` on the remote."));
}();

template <>
inline const auto record_of<veltrix_lib::ipc::dto::pr::WorkingFileDto> = [] {
  using W = veltrix_lib::ipc::dto::pr::WorkingFileDto;
  return record("WorkingFileDto", veltrix_lib::ipc::dto::pr::kPrModule,
                doc(" One file of the data folder, read by data-relative path for the diff\n"
                    " editor's working (modified) side."),
                field("text", &W::text, " The file's text; `None` when the bytes are binary."),
                field("is_binary", &W::is_binary,
                      " Whether the bytes contain a NUL byte or are not valid UTF-8."),
                field("size_bytes", &W::size_bytes, " The file's byte length, shown in the binary placeholder."),
                field("exists", &W::exists,
                      " Whether the path exists on disk; when it does not, `text` is empty."));
}();

}  // namespace veltrix::record
