// Package signatures: only the release the feed names, signed with the configured key,
// verifies; every other file, key, comment or damaged text is refused.
#include "app/update_install/signature.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <sodium.h>

#include "app/update_install/feed.hpp"
#include "core/base64.hpp"
#include "support/expected_matchers.hpp"
#include "support/minisign.hpp"

namespace veltrix_lib::update_install::signature {
namespace {

using veltrix::testing::Succeeds;
using veltrix::testing::MinisignKey;

// Decoded bytes are never more than the Base64 characters, so a buffer of the text's size is
// enough and is cut to the real length afterwards. With no end pointer given, libsodium fails on
// input it cannot read to the end, so trailing junk fails the test.
std::string decode(std::string_view text) {
  std::string out(text.size(), '\0');
  std::size_t length = 0;
  EXPECT_EQ(sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                              nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL),
            0);
  out.resize(length);
  return out;
}

// The lines of a minisign file, without their line feeds.
std::vector<std::string> lines(const std::string& file) {
  // A line feed at the very end adds no empty last line: "a\nb\n" gives two lines, and so does
  // "a\nb".
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < file.size()) {
    std::size_t end = file.find('\n', start);
    if (end == std::string::npos) end = file.size();
    out.push_back(file.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// Reverses the split above for a file that ends in a line feed, so an edited file differs only in
// the edited line.
std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& line : parts) out += line + "\n";
  return out;
}

// The signature text with line `index` of its file passed through `edit`.
std::string edit_line(const std::string& signature_text, std::size_t index,
                      const std::function<void(std::string&)>& edit) {
  // Undoes the outer Base64 of the whole file, changes one line and encodes it again. An index
  // past the end throws instead of editing nothing.
  std::vector<std::string> parts = lines(decode(signature_text));
  edit(parts.at(index));
  return veltrix::base64_encode(joined(parts));
}

// A Base64 line with its decoded byte `at` changed by `edit`.
void edit_decoded(std::string& line, std::size_t at, const std::function<void(char&)>& edit) {
  // The signature lines are Base64 inside a file that is itself Base64, so a changed byte needs
  // this second round of decoding and encoding.
  std::string bytes = decode(line);
  edit(bytes.at(at));
  line = veltrix::base64_encode(bytes);
}

TEST(UpdateSignature, VerifiesOnlyTheNamedReleaseSignedWithTheConfiguredKey) {
  const MinisignKey signer;
  const MinisignKey other;
  const std::string package = "#!/bin/sh\necho the new release\n";
  const std::string comment = "veltrix 2.2.0 " + feed::platform_key();
  const std::string prehashed = signer.sign(package, comment);
  // The extra argument asks for the older form, which signs the package itself rather than its
  // hash. Both forms must verify.
  const std::string legacy = signer.sign(package, comment, true);
  auto key = read_public_key(signer.public_key());
  ASSERT_TRUE(key) << key.error();

  // The other key's file carrying the signer's key id.
  std::vector<std::string> forged_file = lines(decode(other.public_key()));
  std::string signer_key_line = lines(decode(signer.public_key())).at(1);
  std::string forged_line = forged_file.at(1);
  std::string forged_bytes = decode(forged_line);
  // A minisign key starts with 2 algorithm bytes followed by 8 bytes of key id. Copying only those
  // 8 gives a key that matches the signature by id but holds another public key.
  forged_bytes.replace(2, 8, decode(signer_key_line).substr(2, 8));
  forged_file.at(1) = veltrix::base64_encode(forged_bytes);
  auto forged = read_public_key(veltrix::base64_encode(joined(forged_file)));
  // The edited key has to be readable, so that its case below is refused by the verification and
  // not by the parser.
  ASSERT_TRUE(forged) << forged.error();
  auto other_key = read_public_key(other.public_key());
  ASSERT_THAT(other_key, Succeeds());

  std::string flipped_package = package;
  flipped_package[3] ^= 1;
  const std::string file = decode(prehashed);
  struct Case {
    std::string name;
    // Points into the results read above, which outlive the table.
    const PublicKey* key;
    std::string package;
    std::string signature;
    std::string comment;
    bool verifies;
  };
  // Lines of the signature file count from 0: the untrusted comment, the signature, the trusted
  // comment, the global signature. Each refused case changes one thing against the first row. The
  // two with another version or platform are properly signed, so only the comparison with the
  // expected comment can refuse them.
  const std::vector<Case> cases = {
      {"prehashed", &*key, package, prehashed, comment, true},
      {"legacy", &*key, package, legacy, comment, true},
      {"a flipped byte of the package", &*key, flipped_package, prehashed, comment, false},
      {"a flipped byte of the trusted comment", &*key, package,
       edit_line(prehashed, 2, [](std::string& line) { line.back() ^= 1; }), comment, false},
      {"a flipped byte of the global signature", &*key, package,
       edit_line(prehashed, 3, [](std::string& line) { edit_decoded(line, 5, [](char& c) { c ^= 1; }); }), comment,
       false},
      {"another key", &*other_key, package, prehashed, comment, false},
      {"a key id edited to match with the wrong key", &*forged, package, prehashed, comment, false},
      {"another version in the trusted comment", &*key, package, signer.sign(package, "veltrix 2.1.9 " + feed::platform_key()),
       comment, false},
      {"another platform in the trusted comment", &*key, package, signer.sign(package, "veltrix 2.2.0 linux-sparc"),
       comment, false},
      {"bad Base64", &*key, package, "not*base64!", comment, false},
      {"an algorithm other than Ed and ED", &*key, package,
       edit_line(prehashed, 1, [](std::string& line) { edit_decoded(line, 1, [](char& c) { c = 'x'; }); }), comment,
       false},
      {"a truncated signature file", &*key, package, veltrix::base64_encode(file.substr(0, file.size() / 2)), comment,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto verified = verify(*c.key, c.package, c.signature, c.comment);
    // The reason is printed only when a case that should verify was refused.
    EXPECT_EQ(verified.has_value(), c.verifies) << (verified ? "" : verified.error());
  }
}

TEST(UpdateSignature, ReadsOnlyA152CharacterMinisignKeyFile) {
  const MinisignKey signer;
  // Ties the constant to a real key, so the shorter text below fails for being one character
  // short.
  ASSERT_EQ(signer.public_key().size(), kPublicKeyTextLength);
  EXPECT_TRUE(read_public_key(signer.public_key()));
  EXPECT_FALSE(read_public_key(signer.public_key().substr(0, 151)));
  // The right length but no Base64.
  EXPECT_FALSE(read_public_key(std::string(152, '*')));
  // 113 bytes make 38 groups of 4 characters, which is 152 again. Length and Base64 are both fine
  // here, so the refusal has to come from the content.
  EXPECT_FALSE(read_public_key(veltrix::base64_encode(std::string(113, 'a'))));
}

}  // namespace
}  // namespace veltrix_lib::update_install::signature
