#pragma once
// A minisign key pair made at test time with Debian's `minisign` (no password), and
// signatures of packages made with it, in the forms the update feed carries.
#include <filesystem>
#include <string>
#include <string_view>

#include "support/temp_dir.hpp"

namespace veltrix::testing {

class MinisignKey {
 public:
  // Makes the pair; fails the test when `minisign` cannot.
  MinisignKey();

  // The Base64 text of the public-key file: the configured key.
  const std::string& public_key() const { return public_key_; }
  // The Base64 text of the signature file of `package` with `trusted_comment`: a
  // prehashed ("ED") signature, or with `legacy` one over the package itself ("Ed").
  std::string sign(std::string_view package, const std::string& trusted_comment, bool legacy = false) const;

 private:
  TempDir dir_;
  std::string public_key_;
};

}  // namespace veltrix::testing
