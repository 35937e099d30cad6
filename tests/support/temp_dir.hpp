#pragma once
// A fresh folder under the system's temp folder, removed with everything in it.
#include <filesystem>
#include <string>
#include <string_view>

namespace veltrix::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Writes `bytes` to `path`, creating missing parent folders.
void write_file(const std::filesystem::path& path, std::string_view bytes);

// The whole content of `path`; fails the test when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// Changes one byte of a file in place, its size and inode kept: only its times can tell.
void rewrite_in_place(const std::filesystem::path& path);

}  // namespace veltrix::testing
