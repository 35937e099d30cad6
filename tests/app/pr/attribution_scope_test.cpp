// The canonical forms of the provider's identifiers and the PR state file names they
// give. The check itself is tested with the other scoped kinds.
#include "app/pr/attribution_scope.hpp"

#include <string>

#include <gtest/gtest.h>

namespace veltrix_lib::pr::attribution_scope {
namespace {

using Canonical = std::expected<std::string, std::string>;
// The one error expected for every refused text, for GitHub and DevOps ids alike, whatever is
// wrong with it.
const Canonical kInvalid = std::unexpected(std::string("Provider ID is invalid"));

TEST(CanonicalGithubId, OnlyThePlainDecimalOfAPositive64BitValuePasses) {
  struct Case {
    std::string_view text;
    Canonical expected;
  };
  // An accepted text comes back unchanged. 18446744073709551615 is the largest 64-bit value; one
  // more must be refused and not wrap round to 0. Leading zeros, signs and blanks are refused too,
  // or "42" and "042" could both stand for one account.
  for (const Case& c : {Case{"42", std::string("42")}, Case{"1", std::string("1")},
                        Case{"18446744073709551615", std::string("18446744073709551615")}, Case{"042", kInvalid},
                        Case{"+42", kInvalid}, Case{"-42", kInvalid}, Case{"0", kInvalid}, Case{"00", kInvalid},
                        Case{"", kInvalid}, Case{"+", kInvalid}, Case{"-", kInvalid}, Case{"4 2", kInvalid},
                        Case{" 42", kInvalid}, Case{"42\n", kInvalid}, Case{"0x2a", kInvalid},
                        Case{"18446744073709551616", kInvalid}, Case{"99999999999999999999999", kInvalid}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(canonical_github_id(c.text), c.expected);
  }
}

TEST(CanonicalDevopsId, EveryUuidFormBecomesLowerCaseHyphenatedButNil) {
  const std::string canonical = "0b6c2a8e-1f1d-4d2e-9a3c-5f6e7d8c9b0a";
  struct Case {
    std::string_view text;
    Canonical expected;
  };
  // Braces, plain hyphens, 32 bare digits and the urn:uuid: prefix all lead to the same text. The
  // nil UUID is refused in three of these spellings, and so is a UUID one digit short.
  for (const Case& c : {Case{"{0B6C2A8E-1F1D-4D2E-9A3C-5F6E7D8C9B0A}", canonical},
                        Case{"0b6c2a8e-1f1d-4d2e-9a3c-5f6e7d8c9b0a", canonical},
                        Case{"0B6C2A8E1F1D4D2E9A3C5F6E7D8C9B0A", canonical},
                        Case{"urn:uuid:0b6c2a8e-1f1d-4d2e-9a3c-5f6e7d8c9b0a", canonical},
                        Case{"00000000-0000-0000-0000-000000000000", kInvalid},
                        Case{"{00000000-0000-0000-0000-000000000000}", kInvalid},
                        Case{"00000000000000000000000000000000", kInvalid}, Case{"", kInvalid},
                        Case{"0b6c2a8e-1f1d-4d2e-9a3c-5f6e7d8c9b0", kInvalid}, Case{"42", kInvalid}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(canonical_devops_id(c.text), c.expected);
  }
}

TEST(AttributionScopePath, TwoSpellingsOfOneIdentityGiveOneFile) {
  const std::filesystem::path folder = "/profile/com.veltrix.app";
  // The ids are made canonical before they enter the scope, so the path function receives equal
  // texts for both spellings. Dereferencing the results directly relies on these forms being
  // accepted, as the test above checks.
  Scope braced{1, {}, "https://dev.azure.test/tfs/Collection/", *canonical_devops_id("{0B6C2A8E-1F1D-4D2E-9A3C-5F6E7D8C9B0A}"),
               *canonical_devops_id("7A3C2A8E1F1D4D2E9A3C5F6E7D8C9B0A")};
  Scope plain{1, {}, "https://dev.azure.test/tfs/Collection/", *canonical_devops_id("0b6c2a8e-1f1d-4d2e-9a3c-5f6e7d8c9b0a"),
              *canonical_devops_id("urn:uuid:7a3c2a8e-1f1d-4d2e-9a3c-5f6e7d8c9b0a")};
  EXPECT_EQ(attribution_scope_path(braced, folder), attribution_scope_path(plain, folder));
  // The scope holds a URL with slashes, which must not turn into subfolders of the profile.
  EXPECT_EQ(attribution_scope_path(braced, folder).parent_path(), folder);
  EXPECT_TRUE(attribution_scope_path(braced, folder).filename().string().starts_with("pr-attribution-v1-"));

  Scope other_account = plain;
  // The new id ends in b where the one given last in the scopes above ends in a. One digit is
  // enough to lead to another file.
  other_account.account = "7a3c2a8e-1f1d-4d2e-9a3c-5f6e7d8c9b0b";
  EXPECT_NE(attribution_scope_path(other_account, folder), attribution_scope_path(plain, folder));
}

}  // namespace
}  // namespace veltrix_lib::pr::attribution_scope
