// Provider ids, the named-context memory test and the pre-2.0 memory keys.
#include "core/sync/provider.hpp"

#include <gtest/gtest.h>

#include "core/sync/key_migration.hpp"

namespace veltrix::sync {
namespace {

TEST(ProviderIds, RoundTripExactly) {
  for (Provider provider : {Provider::claude, Provider::codex, Provider::antigravity}) {
    EXPECT_EQ(provider_from_id(provider_id(provider)), provider);
  }
  // The loop above would still pass if an id were respelled in both directions; this line pins the
  // text itself.
  EXPECT_EQ(provider_id(Provider::antigravity), "antigravity");
  // Ids are matched without folding case or trimming: a capital letter or a trailing space is
  // enough to give nullopt.
  for (std::string_view id : {"Claude", "codex ", "", "gemini"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(provider_from_id(id), std::nullopt);
  }
}

TEST(ContextMemoryPath, NamedContextsAgentsFilesOnly) {
  struct Case {
    std::string_view context;
    std::string_view relative;
    bool memory;
  };
  // Only the exact context "global" is excluded, so "Global" counts as a named context. The file
  // name must be a whole path component: "memories/XAGENTS.md" ends in AGENTS.md but does not
  // qualify, at whatever depth a real one may lie.
  for (auto [context, relative, memory] : {Case{"team", "memories/AGENTS.md", true},
                                           Case{"team", "memories/a/b/AGENTS.md", true},
                                           Case{"global", "memories/AGENTS.md", false},
                                           Case{"team", "memories/XAGENTS.md", false},
                                           Case{"team", "memories/a/agents.md", false},
                                           Case{"team", "skills/a/AGENTS.md", false},
                                           Case{"Global", "memories/AGENTS.md", true}}) {
    SCOPED_TRACE(std::string(context) + " " + std::string(relative));
    EXPECT_EQ(is_context_memory_path(context, relative), memory);
  }
}

TEST(LegacyMemoryKey, RenamesClaudeFilesOfMemoryFolders) {
  struct Case {
    std::string_view key;
    std::optional<std::string> current;
  };
  // Only a key under memories/ whose last component is exactly CLAUDE.md is renamed, and its
  // folders are kept. nullopt means the key stays as it is, which covers a key that already has
  // the current name. "memories/styleCLAUDE.md" shows why the slash before the name has to be
  // checked too.
  const Case cases[] = {
      {"memories/CLAUDE.md", "memories/AGENTS.md"},
      {"memories/style/CLAUDE.md", "memories/style/AGENTS.md"},
      {"memories/a/b/CLAUDE.md", "memories/a/b/AGENTS.md"},
      {"memories/styleCLAUDE.md", std::nullopt},
      {"memories/xCLAUDE.md", std::nullopt},
      {"memories/a/claude.md", std::nullopt},
      {"memories/style/CLAUDE.md.bak", std::nullopt},
      {"skills/x/CLAUDE.md", std::nullopt},
      {"memories/AGENTS.md", std::nullopt},
      {"CLAUDE.md", std::nullopt},
  };
  for (const auto& [key, current] : cases) {
    SCOPED_TRACE(key);
    EXPECT_EQ(key_migration::legacy_memory_key(key), current);
  }
}

}  // namespace
}  // namespace veltrix::sync
