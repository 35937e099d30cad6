/*
 * Turns a data-folder key into its place in one provider's layout, and tells by content hash
 * whether a copy is the pointer file. `map_for_push` splits the key through `key_components`, then
 * picks the place from the kind, the context and the number of components. The three helpers that
 * take a context and a relative key first ask `is_context_memory_path`, and for any other key they
 * answer without touching the disk. The one value kept between calls is the pointer's hash.
 */
#include "app/data/target_layout.hpp"

#include <algorithm>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

#include "core/content_hash.hpp"
#include "platform/beneath.hpp"
#include "platform/file_descriptor.hpp"
#include "platform/unicode.hpp"

namespace veltrix_lib::sync {
namespace {

// The components of `key`, empty and inner "." ones dropped; none when the key is
// absolute, starts with ".", or holds ".." or a name that is not deployable.
std::optional<std::vector<std::string_view>> key_components(std::string_view key) {
  if (key.starts_with('/')) return std::nullopt;
  // The parts are views into `key`, so its text must outlive them.
  // "contexts//global/./skills/x/SKILL.md" gives contexts, global, skills, x and SKILL.md.
  std::vector<std::string_view> parts;
  parts.reserve(static_cast<std::size_t>(std::count(key.begin(), key.end(), '/')) + 1);
  bool first = true;
  std::size_t start = 0;
  // With `<=`, a key ending in "/" gets a last pass whose empty part is dropped. An empty key
  // therefore gives an empty list, not none, and the caller's length check turns it away.
  while (start <= key.size()) {
    std::size_t end = key.find('/', start);
    if (end == std::string_view::npos) end = key.size();
    const std::string_view part = key.substr(start, end - start);
    start = end + 1;
    if (part.empty()) continue;
    if (part == ".") {
      if (first) return std::nullopt;
      continue;
    }
    first = false;
    if (part == ".." || !is_deployable_component(part)) return std::nullopt;
    parts.push_back(part);
  }
  return parts;
}

}  // namespace

std::string join_components(const std::vector<std::string_view>& parts, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) {
    if (!out.empty()) out += '/';
    out += parts[i];
  }
  return out;
}


bool is_deployable_component(std::string_view name) {
  // The bytes must be unsigned: as signed chars, those from 0x80 up would be negative, fall below
  // 0x20 and rule out every non-ASCII name.
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7f || c == '\\') return false;
  }
  return veltrix::platform::is_valid_utf8(name);
}

std::optional<PushMapping> map_for_push(Provider provider, std::string_view key) {
  const auto parts = key_components(key);
  // The length check comes before the indexing below: contexts, slug, kind and file are the least
  // a key needs.
  if (!parts || parts->size() < 4 || (*parts)[0] != "contexts") return std::nullopt;
  const std::size_t n = parts->size();
  const std::string_view context = (*parts)[1];
  const std::string_view kind = (*parts)[2];
  const std::string_view file = (*parts)[3];
  const bool global = context == "global";
  const std::string rest = join_components(*parts, 3, n);
  std::optional<std::string> place;
  CopyConversion conversion = CopyConversion::verbatim;
  // The size test keeps out a file named just ".md", whose stem would be empty. For codex,
  // "reviewer.md" has the stem "reviewer" and lands at ".codex/agents/reviewer.toml". `stem` means
  // something only when this holds.
  const bool agent_name = file.size() > 3 && file.ends_with(".md");
  const std::string_view stem = file.substr(0, file.size() >= 3 ? file.size() - 3 : 0);

  if (kind == "skills") {
    // Five components put the file inside a skill's own folder; "contexts/work/skills/notes.md"
    // has four and gets no place.
    if (n >= 5) {
      switch (provider) {
        case Provider::claude: place = ".claude/skills/" + rest; break;
        case Provider::codex: place = ".agents/skills/" + rest; break;
        case Provider::antigravity:
          if (global) place = ".gemini/config/skills/" + rest;
          break;
      }
    }
  } else if (kind == "agents" && n == 4) {
    switch (provider) {
      case Provider::claude: place = ".claude/agents/" + std::string(file); break;
      case Provider::codex:
        if (agent_name) {
          place = ".codex/agents/" + std::string(stem) + ".toml";
          conversion = CopyConversion::codex_agent_toml;
        }
        break;
      case Provider::antigravity:
        if (agent_name) {
          place = (global ? ".gemini/config/agents/" : ".agents/agents/") + std::string(file);
          conversion = CopyConversion::antigravity_agent;
        }
        break;
    }
  } else if (kind == "commands" && n == 4) {
    if (provider == Provider::claude) place = ".claude/commands/" + std::string(file);
  } else if (kind == "memories" && (*parts)[n - 1] == "AGENTS.md") {
    if (global) {
      if (n == 4) {
        switch (provider) {
          case Provider::claude: place = ".claude/CLAUDE.md"; break;
          case Provider::codex: place = ".codex/AGENTS.md"; break;
          case Provider::antigravity: place = ".gemini/AGENTS.md"; break;
        }
      }
    } else {
      // A named context's memory keeps its folders: "contexts/work/memories/src/AGENTS.md" has n =
      // 5, so `sub` is "src" and the native copy is "src/CLAUDE.md".
      const std::string sub = join_components(*parts, 3, n - 1);
      // At n = 4 `sub` is empty and no "/" may be added, since "/CLAUDE.md" is absolute and would
      // replace the target root when joined to it.
      const std::string folder = sub.empty() ? std::string() : sub + "/";
      switch (provider) {
        case Provider::claude: place = folder + "CLAUDE.md"; break;
        case Provider::codex: place = folder + "AGENTS.md"; break;
        case Provider::antigravity: break;
      }
    }
  }
  if (!place) return std::nullopt;
  // The relative key is rebuilt from the cleaned components, so spellings that differ only in
  // empty or "." parts give equal mappings.
  return PushMapping{std::string(context), std::filesystem::path(*place), join_components(*parts, 2, n), conversion};
}

const std::string& agents_pointer_hash() {
  static const std::string hash = veltrix::file_hash_for_sync(kAgentsPointerText);
  return hash;
}

std::string expected_claude_copy_hash(std::string_view context, std::string_view relative,
                                      std::string_view source_hash) {
  if (veltrix::sync::is_context_memory_path(context, relative)) return agents_pointer_hash();
  return std::string(source_hash);
}

bool agents_md_sibling_present(std::string_view context, std::string_view relative,
                               const std::filesystem::path& target_root,
                               const std::filesystem::path& target_relative) {
  if (!veltrix::sync::is_context_memory_path(context, relative)) return true;
  // For the root "/t" and the copy "src/CLAUDE.md" this looks at "/t/src/AGENTS.md".
  const std::filesystem::path sibling = (target_root / target_relative).replace_filename("AGENTS.md");
  struct stat status {};
  return ::stat(sibling.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

bool is_agents_pointer_copy(std::string_view context, std::string_view relative, const std::filesystem::path& file) {
  if (!veltrix::sync::is_context_memory_path(context, relative)) return false;
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  veltrix::platform::FileDescriptor opened(fd);
  struct stat status {};
  // The type is checked on the open descriptor, so the check and the read concern the same file
  // even if the name is replaced meanwhile.
  if (::fstat(opened.get(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  auto bytes = veltrix::platform::read_to_end(opened.get(), static_cast<std::size_t>(status.st_size));
  return bytes && veltrix::file_hash_for_sync(*bytes) == agents_pointer_hash();
}

}  // namespace veltrix_lib::sync
