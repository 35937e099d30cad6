// Which memory a context-relative path is the file of.
#include "app/sync/scan.hpp"

#include <gtest/gtest.h>

namespace veltrix_lib::sync::scan {
namespace {

using veltrix::model::ArtifactId;
using Scope = veltrix::model::context_scope::Context;

TEST(ClassifySourcePath, MemoriesOnly) {
  struct Case {
    std::string_view context;
    std::string_view relative;
    std::optional<ArtifactId> artifact;
  };
  const Case cases[] = {
      {"global", "memories/AGENTS.md", ArtifactId{ArtifactId::Memory{Scope::global(), ""}}},
      {"team", "memories/AGENTS.md", ArtifactId{ArtifactId::Memory{Scope::named("team"), ""}}},
      {"team", "memories/a/b/AGENTS.md", ArtifactId{ArtifactId::Memory{Scope::named("team"), "a/b"}}},
      // Taken as written: the caller checks the identity before any use.
      {"team", "memories/../x/AGENTS.md", ArtifactId{ArtifactId::Memory{Scope::named("team"), "../x"}}},
      {"team", "memories//AGENTS.md", std::nullopt},
      {"team", "memories/xAGENTS.md", std::nullopt},
      {"team", "memories/CLAUDE.md", std::nullopt},
      {"team", "memories/a/AGENTS.md.bak", std::nullopt},
      {"team", "skills/s/SKILL.md", std::nullopt},
      {"team", "AGENTS.md", std::nullopt},
      {"team", "", std::nullopt},
  };
  for (const auto& [context, relative, artifact] : cases) {
    SCOPED_TRACE(relative);
    EXPECT_EQ(classify_source_path(context, relative), artifact);
  }
}

}  // namespace
}  // namespace veltrix_lib::sync::scan
