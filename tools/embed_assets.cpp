// embed_assets <built interface folder> <out.cpp> <out.bin>
//
// Turns the built interface into the executable's asset table: every file beneath the
// folder is Brotli-compressed into one blob (out.bin, pulled into the object with
// `.incbin`), and out.cpp defines `veltrix_lib::shell::embedded_assets()` over it, with
// the keys in byte order, the SHA-256 source hash of every script and of each inline
// script of "/index.html". Writes an output only when its bytes change, so the build
// recompiles the table only after the interface changed.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

namespace {

namespace fs = std::filesystem;

struct Entry {
  std::string key;
  std::string bytes;
};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool write_if_changed(const fs::path& path, const std::string& bytes) {
  if (fs::exists(path) && read_file(path) == bytes) return true;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  return static_cast<bool>(out);
}

std::string compress(const std::string& bytes) {
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 64, '\0');
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                             reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    return {};
  }
  out.resize(size);
  return out;
}

// "'sha256-<standard Base64 of the digest>'", the form a content-security policy lists.
std::string source_hash(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  unsigned char base64[64] = {};
  const int length = EVP_EncodeBlock(base64, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(base64), static_cast<std::size_t>(length)) + "'";
}

bool is_script(const std::string& key) { return key.ends_with(".js") || key.ends_with(".mjs"); }

// The bodies of the page's inline scripts: `<script` elements without a `src`.
std::vector<std::string> inline_scripts(const std::string& html) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while ((at = html.find("<script", at)) != std::string::npos) {
    const std::size_t open_end = html.find('>', at);
    if (open_end == std::string::npos) break;
    const std::size_t close = html.find("</script>", open_end);
    if (close == std::string::npos) break;
    const std::string tag = html.substr(at, open_end - at);
    if (tag.find(" src=") == std::string::npos) out.push_back(html.substr(open_end + 1, close - open_end - 1));
    at = close;
  }
  return out;
}

std::string literal(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\%03o", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: embed_assets <folder> <out.cpp> <out.bin>\n");
    return 2;
  }
  const fs::path root = argv[1];
  const fs::path out_cpp = argv[2];
  const fs::path out_bin = argv[3];

  std::vector<Entry> entries;
  std::error_code failed;
  for (fs::recursive_directory_iterator it(root, failed), end; it != end; it.increment(failed)) {
    if (failed) break;
    if (!it->is_regular_file()) continue;
    entries.push_back({"/" + fs::relative(it->path(), root).generic_string(), read_file(it->path())});
  }
  if (failed) {
    std::fprintf(stderr, "embed_assets: %s: %s\n", root.c_str(), failed.message().c_str());
    return 1;
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
  if (std::none_of(entries.begin(), entries.end(), [](const Entry& e) { return e.key == "/index.html"; })) {
    std::fprintf(stderr, "embed_assets: %s has no index.html\n", root.c_str());
    return 1;
  }

  std::string blob;
  std::ostringstream table;
  std::vector<std::string> script_hashes;
  std::vector<std::string> page_hashes;
  for (const Entry& entry : entries) {
    const std::string packed = compress(entry.bytes);
    if (packed.empty() && !entry.bytes.empty()) {
      std::fprintf(stderr, "embed_assets: could not compress %s\n", entry.key.c_str());
      return 1;
    }
    table << "    {" << literal(entry.key) << ", " << blob.size() << ", " << packed.size() << ", "
          << entry.bytes.size() << "},\n";
    blob += packed;
    if (is_script(entry.key)) script_hashes.push_back(source_hash(entry.bytes));
    if (entry.key == "/index.html") {
      for (const std::string& script : inline_scripts(entry.bytes)) page_hashes.push_back(source_hash(script));
    }
  }
  std::sort(script_hashes.begin(), script_hashes.end());

  std::ostringstream cpp;
  cpp << "// Generated by tools/embed_assets.cpp from the built interface; do not edit.\n"
      << "#include \"app/shell/assets.hpp\"\n\n"
      << "asm(\".section .rodata\\n.balign 16\\n.type veltrix_ui_blob, @object\\nveltrix_ui_blob:\\n"
      << ".incbin \\\"" << fs::absolute(out_bin).string() << "\\\"\\n.byte 0\\n.previous\");\n"
      << "extern \"C\" const unsigned char veltrix_ui_blob[];\n\n"
      << "namespace veltrix_lib::shell {\nnamespace {\n\n"
      << "constexpr AssetEntry kEntries[] = {\n" << table.str() << "};\n\n"
      << "constexpr std::string_view kScriptHashes[] = {\n";
  for (const std::string& hash : script_hashes) cpp << "    " << literal(hash) << ",\n";
  if (script_hashes.empty()) cpp << "    \"\",\n";
  cpp << "};\n\nconstexpr std::string_view kPageScriptHashes[] = {\n";
  for (const std::string& hash : page_hashes) cpp << "    " << literal(hash) << ",\n";
  if (page_hashes.empty()) cpp << "    \"\",\n";
  cpp << "};\n\n}  // namespace\n\n"
      << "const AssetTable& embedded_assets() {\n"
      << "  static const AssetTable table{kEntries, veltrix_ui_blob,\n"
      << "      std::span(kScriptHashes, " << script_hashes.size() << "),\n"
      << "      std::span(kPageScriptHashes, " << page_hashes.size() << ")};\n"
      << "  return table;\n}\n\n}  // namespace veltrix_lib::shell\n";

  if (!write_if_changed(out_bin, blob) || !write_if_changed(out_cpp, cpp.str())) {
    std::fprintf(stderr, "embed_assets: could not write the outputs\n");
    return 1;
  }
  return 0;
}
