#pragma once
// Writing out what the log holds, before the process image is replaced.
namespace veltrix::platform {

void flush_log();

}  // namespace veltrix::platform
