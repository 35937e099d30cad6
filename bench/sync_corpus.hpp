#pragma once
// A data folder for the sync benchmarks, written where the caller says: one named
// context whose N artifacts are skills, commands and agents in equal parts (every
// tenth skill with one asset) and one memory, and a target folder holding every copy
// of the native Claude layout, each equal to its source. Header only.
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace veltrix::bench {

inline void write_sync_file(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

struct SyncCorpus {
  std::string context;            // the named context's slug
  std::filesystem::path data;     // the data folder
  std::filesystem::path target;   // the target folder
  std::size_t artifacts = 0;      // skills + commands + agents + the memory
};

// Writes `artifacts` artifacts (at least 4) of the context `context` below `data` and
// their native copies below `target`.
inline SyncCorpus write_sync_corpus(const std::filesystem::path& data, const std::filesystem::path& target,
                                    std::size_t artifacts, std::string context = "acme") {
  const std::size_t each = (artifacts - 1) / 3;
  const std::filesystem::path folder = data / "contexts" / context;
  auto both = [&](const std::string& source, const std::string& copy, const std::string& bytes) {
    write_sync_file(folder / source, bytes);
    write_sync_file(target / copy, bytes);
  };
  for (std::size_t i = 0; i < each; ++i) {
    const std::string n = std::to_string(i);
    const std::string skill = "skill-" + n;
    both("skills/" + skill + "/SKILL.md", ".claude/skills/" + skill + "/SKILL.md",
         "---\nname: " + skill + "\ndescription: Skill " + n + "\n---\nDo the thing " + n + ".\n");
    if (i % 10 == 0) {
      both("skills/" + skill + "/assets/notes.txt", ".claude/skills/" + skill + "/assets/notes.txt",
           "Asset of " + skill + "\n");
    }
    both("commands/command-" + n + ".md", ".claude/commands/command-" + n + ".md",
         "---\nname: command-" + n + "\ndescription: Command " + n + "\n---\nRun " + n + ".\n");
    both("agents/agent-" + n + ".md", ".claude/agents/agent-" + n + ".md",
         "---\nname: agent-" + n + "\ndescription: Agent " + n + "\n---\nAct " + n + ".\n");
  }
  write_sync_file(folder / "memories/AGENTS.md", "# " + context + "\n\nProject memory.\n");
  write_sync_file(target / "AGENTS.md", "# " + context + "\n\nProject memory.\n");
  write_sync_file(target / "CLAUDE.md", "@AGENTS.md\n");
  return SyncCorpus{std::move(context), data, target, each * 3 + 1};
}

}  // namespace veltrix::bench
