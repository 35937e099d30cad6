#pragma once
// How the diff editor receives a hosted file's bytes: as text when they are UTF-8
// without a NUL, else as a binary placeholder with its size. Pure.
#include <expected>
#include <string>
#include <string_view>

#include "app/ipc/dto/pr_files.hpp"
#include "app/ipc/dto/upstream.hpp"

namespace veltrix_lib::pr::upstream {

// Empty input is empty text; 4 GiB or more is an invalid response, text or not.
std::expected<ipc::dto::pr::UpstreamFileDto, ipc::dto::upstream::UpstreamLoadFailure> text_or_binary(
    std::string bytes);

}  // namespace veltrix_lib::pr::upstream
