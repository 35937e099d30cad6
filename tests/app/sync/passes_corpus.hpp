#pragma once
// The data folder that the passes' and the poller's end-to-end tests distribute: skills,
// a command, agents (two refused by Codex, two broken) and memories of a named context
// and of "global".
#include <map>
#include <string>
#include <string_view>

namespace veltrix_lib::sync::testing {

inline std::string front(std::string_view name, std::string_view description = "d",
                         std::string_view body = "Body\n") {
  return "---\nname: " + std::string(name) + "\ndescription: " + std::string(description) + "\n---\n" +
         std::string(body);
}

// Data-relative path to bytes, as committed in the clone.
inline std::map<std::string, std::string> passes_corpus() {
  return {
      {"contexts/acme/skills/review/SKILL.md", front("review")},
      {"contexts/acme/skills/review/docs/guide.md", "# guide\n"},
      {"contexts/acme/skills/broken/SKILL.md", "no front matter\n"},
      {"contexts/acme/commands/commit.md", front("commit")},
      {"contexts/acme/agents/planner.md", front("planner")},
      {"contexts/acme/agents/broken.md", "---\nname: [\n---\n"},
      {"contexts/acme/agents/explorer.md", front("Explorer")},
      {"contexts/acme/agents/reviewer.md", front("Reviewer")},
      {"contexts/acme/agents/z-review.md", front("\" reviewer \"")},
      {"contexts/acme/memories/AGENTS.md", "# acme\n"},
      {"contexts/acme/memories/api/AGENTS.md", "# api\n"},
      {"contexts/global/skills/s/SKILL.md", front("s")},
      {"contexts/global/agents/helper.md", front("helper")},
      {"contexts/global/memories/AGENTS.md", "# everyone\n"},
  };
}

}  // namespace veltrix_lib::sync::testing
