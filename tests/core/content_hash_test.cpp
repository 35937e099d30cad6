/*
 * Checks SHA-256 over raw bytes, whole or in pieces, and the content hash built on it.
 * file_hash_for_sync drops one leading byte order mark, turns CRLF and lone CR into LF, drops
 * trailing line feeds and then hashes. Bytes that aren't valid UTF-8 skip those steps and are
 * hashed as given. normalize_newlines handles the mark and the line breaks but keeps trailing line
 * feeds, so dropping those is a step of the hash alone.
 */
#include "core/content_hash.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace veltrix {
namespace {

// Hashes written out independently of the code under test.
constexpr std::string_view kEmpty = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
// Hash of a, LF, b without a final line feed: the form that all spellings of these two lines must
// reach.
constexpr std::string_view kALfB = "7e18f737311b2dc3b2f269dd78396b0351f14fb66efa879f768cb23181883c78";
// The same two letters with an empty line between them.
constexpr std::string_view kALfLfB = "38022fd2b8dbc5cb3d2cee74e083edbf59e3d4e13d067ebcb5db633d4cff4d8c";
constexpr std::string_view kA = "ca978112ca1bbdcafac231b39a23dc4da786eff8147c4e72b9807785afee48bb";

// No normalisation here: a with CRLF and a with LF have different hashes, unlike in the content
// hash.
TEST(ExactHash, Sha256OfTheBytesAsGiven) {
  EXPECT_EQ(sha256_hex(""), kEmpty);
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256_hex("a\r\n"), "8e4621379786ef42a4fec155cd525c291dd7db3c1fde3478522f4f61c03fd1bd");
  EXPECT_EQ(sha256_hex("a\n"), "87428fc522803d31065e7bce3cf03fe475096631e5e07bbd7a0fde60c4cf25c7");
  // The digest is the 32 raw bytes in the order of the hex text, so its first byte is ba and its
  // last is ad.
  const auto digest = sha256_digest("abc");
  EXPECT_EQ(digest[0], 0xba);
  EXPECT_EQ(digest[31], 0xad);
}

// The sample is longer than many 64-byte SHA-256 blocks and ends in NUL bytes, which count because
// lengths are passed along and not derived from a terminator.
TEST(ExactHash, PiecesHashAsTheirJoinedBytes) {
  const std::string whole = std::string(200000, 'x') + "abc\r\n" + std::string(3, '\0');
  struct Case {
    const char* name;
    std::vector<std::size_t> cuts;  // where the pieces end
  };
  // Cuts must never decrease, since cut minus from is unsigned. The cuts 0, 0, 7, 7 give two empty
  // pieces, one of 7 bytes and another empty one; 64 and 65 end a piece on a block boundary and
  // just past it.
  for (const auto& [name, cuts] : {Case{"none", {}}, Case{"one", {whole.size()}}, Case{"empty pieces", {0, 0, 7, 7}},
                                   Case{"many", {1, 64, 65, 4096, 150001, whole.size()}}}) {
    SCOPED_TRACE(name);
    Sha256 hash;
    std::size_t from = 0;
    for (const std::size_t cut : cuts) {
      hash.add(std::string_view(whole).substr(from, cut - from));
      from = cut;
    }
    // Compares with the part fed so far, not the whole sample. With no cuts that is the empty
    // text, so a digest without any add is covered too.
    EXPECT_EQ(hash.digest(), sha256_digest(std::string_view(whole).substr(0, from)));
  }
}

TEST(ContentHash, GoldenHashes) {
  struct Case {
    std::string_view name;
    std::string_view bytes;
    std::string_view hash;
  };
  // A CRLF has to be taken as one break: CR CR LF becomes two line feeds, not three. Only trailing
  // line feeds go, so a space before the last one stays in the hash, as do leading breaks. A byte
  // order mark goes only at the very start, and just one of them.
  const Case cases[] = {
      {"CRLF", "a\r\nb\r\n", kALfB},
      {"LF", "a\nb", kALfB},
      {"lone CR, trailing LFs", "a\rb\n\n\n", kALfB},
      {"BOM, CRLF", "\xEF\xBB\xBF" "a\r\nb\r\n", kALfB},
      {"BOM, LF", "\xEF\xBB\xBF" "a\nb", kALfB},
      {"BOM, lone CR", "\xEF\xBB\xBF" "a\rb\n\n\n", kALfB},
      {"CR CR LF is two line feeds", "a\r\r\nb", kALfLfB},
      {"CR LF LF is two line feeds", "a\r\n\nb", kALfLfB},
      {"empty", "", kEmpty},
      {"only a BOM", "\xEF\xBB\xBF", kEmpty},
      {"CRLF CRLF", "\r\n\r\n", kEmpty},
      {"LF LF LF", "\n\n\n", kEmpty},
      {"one CR", "\r", kEmpty},
      {"trailing space stays", "a \n", "6583dcd6056fd32aadd0d2d0be920de99f6ff08b80065e4b9142aaa4169391cb"},
      {"leading line breaks stay", "\n\na \t", "dd5ebf0b1146775d195eb7ff9b464421aae2347ad400cf05ec31663708efb90a"},
      {"BOM later is text", "a\xEF\xBB\xBF\r\n", "7b3f2e406be832b35312bfd7bd6300df2d05744f2215e6799c943903202113c6"},
      {"only the first BOM goes", "\xEF\xBB\xBF\xEF\xBB\xBF" "a",
       "1951c7860e968e742658b3af34e60741eb4aaf2a8d2ecc3993727016b12e81e8"},
      {"Latin-1 CRLF hashed raw", "caf\xE9\r\n", "96ce5933dab33fd06374e77a53a7244911c98597f68c1f907a6028c6c8d070e6"},
      {"Latin-1 LF hashed raw", "caf\xE9\n", "9e4efed0ff1dbcf37240f82e1aad6c763eb9331434d2b394a6441abbbe3634eb"},
      {"invalid keeps its BOM", "\xEF\xBB\xBF" "caf\xE9\n",
       "a7c9870dfd64fd8a35e6a33fed3ee6c57a7139b95507d9f66d49d78defd8a4bf"},
      {"CRLF after a letter", "a\r\n", kA},
  };
  for (const auto& [name, bytes, hash] : cases) {
    SCOPED_TRACE(name);
    const std::string result = file_hash_for_sync(bytes);
    EXPECT_EQ(result, hash);
    EXPECT_EQ(result.size(), 64u);
    EXPECT_TRUE(std::ranges::all_of(result, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }));
  }
}

// States the same rules by comparing results with each other instead of with stored hashes. A text
// of nothing but a mark or line breaks must equal the empty text.
TEST(ContentHash, LineEndingsByteOrderMarkAndTrailingLineFeedsDoNotCount) {
  const std::string base = file_hash_for_sync("a\nb");
  for (std::string_view text : {"a\r\nb\r\n", "a\nb", "a\rb\n\n\n", "\xEF\xBB\xBF" "a\r\nb\r\n",
                                "\xEF\xBB\xBF" "a\rb\n\n\n"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(file_hash_for_sync(text), base);
  }
  const std::string empty = sha256_hex("");
  EXPECT_EQ(empty, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  for (std::string_view text : {"", "\xEF\xBB\xBF", "\r\n\r\n", "\n\n\n", "\r"}) {
    EXPECT_EQ(file_hash_for_sync(text), empty);
  }
}

TEST(ContentHash, OtherDifferencesCount) {
  EXPECT_NE(file_hash_for_sync("a \n"), file_hash_for_sync("a\n"));
  EXPECT_NE(file_hash_for_sync("\na"), file_hash_for_sync("a"));
  EXPECT_NE(file_hash_for_sync("a\xEF\xBB\xBF"), file_hash_for_sync("a"));
  // Latin-1 bytes are hashed as they are, line endings included.
  EXPECT_NE(file_hash_for_sync("caf\xE9\r\n"), file_hash_for_sync("caf\xE9\n"));
  // Equality with the plain hash shows that the CRLF survived, which valid UTF-8 would have lost.
  EXPECT_EQ(file_hash_for_sync("caf\xE9\r\n"), sha256_hex("caf\xE9\r\n"));
  EXPECT_NE(sha256_hex("a\r\n"), sha256_hex("a\n"));
}

// Each sample ends in CRLF on purpose: if any normalising took place, the result would no longer
// match the hash of the raw bytes.
TEST(ContentHash, InvalidUtf8IsNotNormalised) {
  // A surrogate (ED A0 80), an overlong form and a truncated sequence are not UTF-8.
  for (std::string_view bytes : {"\xED\xA0\x80\r\n", "\xC0\xAF\r\n", "x\xE2\x82\r\n"}) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(file_hash_for_sync(bytes), sha256_hex(bytes));
  }
}

TEST(NormalizeNewlines, Cases) {
  struct Case {
    std::string_view text;
    std::string_view normalized;
  };
  // Two bytes of an incomplete mark are left alone, and so is a full mark after the first letter.
  const Case cases[] = {
      {"", ""},
      {"\xEF\xBB\xBF", ""},
      {"\xEF\xBB", "\xEF\xBB"},
      {"\xEF\xBB\xBF" "a\r\n", "a\n"},
      {"a\xEF\xBB\xBF", "a\xEF\xBB\xBF"},
      {"\r\r\n", "\n\n"},
      {"\r\n\n", "\n\n"},
      {"a\rb\r", "a\nb\n"},
      {"a\n\n", "a\n\n"},
  };
  for (const auto& [text, normalized] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(normalize_newlines(text), normalized);
  }
}

}  // namespace
}  // namespace veltrix
