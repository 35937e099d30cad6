// The embedded asset table against the folder it was built from.
#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include "app/shell/assets.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::shell {
namespace {

namespace fs = std::filesystem;

// Builds the quoted source expression that a content security policy expects, so the result can be
// compared as a plain string with the table's hashes. The 32 digest bytes encode to 44 base64
// characters plus a terminating NUL, which fits the 64-byte buffer; the returned length leaves the
// NUL out.
std::string hash_of(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  unsigned char base64[64] = {};
  const int length = EVP_EncodeBlock(base64, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(base64), static_cast<std::size_t>(length)) + "'";
}

TEST(EmbeddedAssets, EveryBuiltFileIsServedAsBuiltAndEachScriptHashIsListed) {
  const AssetTable& table = embedded_assets();
  const fs::path dist = VELTRIX_UI_DIST;
  std::set<std::string> built;
  std::set<std::string> listed(table.script_hashes.begin(), table.script_hashes.end());
  std::size_t scripts = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file()) continue;
    const std::string key = "/" + fs::relative(entry.path(), dist).generic_string();
    SCOPED_TRACE(key);
    built.insert(key);
    const std::string bytes = veltrix::testing::read_file(entry.path());
    auto served = serve_asset(table, key);
    ASSERT_TRUE(served.has_value());
    EXPECT_EQ(*served, bytes);
    if (key.ends_with(".js")) {
      ++scripts;
      EXPECT_TRUE(listed.contains(hash_of(bytes)));
    }
  }
  // Each built file was found in the table above, so equal counts also rule out table entries that
  // have no file behind them.
  EXPECT_EQ(table.entries.size(), built.size());
  // `scripts` counts files, not distinct contents: two scripts with the same bytes still need two
  // hashes in the list.
  EXPECT_EQ(table.script_hashes.size(), scripts);
  EXPECT_TRUE(built.contains("/index.html"));
}

TEST(EmbeddedAssets, UnknownAndWrongCaseKeysFindNothing) {
  // Lookup is exact: case, the leading slash and a trailing slash all matter. Even "/" finds
  // nothing here, because turning the root into the index page is the job of asset_key.
  for (std::string_view key : {"/INDEX.HTML", "/Index.html", "index.html", "/index.htm", "/index.html/", "",
                               "/", "/assets/", "/missing.js"}) {
    SCOPED_TRACE(key);
    EXPECT_FALSE(serve_asset(embedded_assets(), key).has_value());
  }
}

TEST(EmbeddedAssets, ThePageScriptHashIsTheSplashScriptOfTheBuiltPage) {
  const std::string page = veltrix::testing::read_file(fs::path(VELTRIX_UI_DIST) / "index.html");
  std::set<std::string> inline_hashes;
  for (std::size_t at = 0; (at = page.find("<script", at)) != std::string::npos;) {
    const std::size_t open_end = page.find('>', at);
    const std::size_t close = page.find("</script>", open_end);
    // A tag with a src attribute loads a file, so only inline bodies are hashed. The hash covers
    // the exact text between `>` and `</script>`, whitespace included, since that is what a
    // browser hashes.
    if (page.substr(at, open_end - at).find(" src=") == std::string::npos) {
      inline_hashes.insert(hash_of(page.substr(open_end + 1, close - open_end - 1)));
    }
    at = close;
  }
  const AssetTable& table = embedded_assets();
  // Comparing sets fails on a missing hash as well as on a surplus one, whatever their order.
  EXPECT_EQ(std::set<std::string>(table.page_script_hashes.begin(), table.page_script_hashes.end()), inline_hashes);
}

TEST(AssetContentType, NamesTheTypeOfEachExtension) {
  struct Case {
    std::string_view key;
    std::string_view type;
  };
  // A key without an extension, such as /LICENSE, falls back to the generic binary type.
  for (auto [key, type] : {Case{"/index.html", "text/html; charset=utf-8"}, Case{"/assets/a-1.js", "text/javascript"},
                           Case{"/assets/a-1.css", "text/css"}, Case{"/assets/o-1.wasm", "application/wasm"},
                           Case{"/veltrix-icon.png", "image/png"}, Case{"/assets/codicon-1.ttf", "font/ttf"},
                           Case{"/LICENSE", "application/octet-stream"}}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(asset_content_type(key), type);
  }
}

}  // namespace
}  // namespace veltrix_lib::shell
