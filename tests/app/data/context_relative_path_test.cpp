/*
 * Runs ids of each kind through `context_relative_path` and checks the context slug and the prefix
 * inside that context's folder, or the empty answer for kinds that live outside contexts.
 */
#include "app/data/context_relative_path.hpp"

#include <gtest/gtest.h>

namespace veltrix_lib::commands {
namespace {

using veltrix::model::ArtifactId;
namespace scope = veltrix::model::context_scope;

TEST(ContextRelativePath, EachKindNamesItsPlaceInsideTheContextFolder) {
  // A skill's prefix ends in `/` because a skill is a folder, while the others name one file. The
  // memory subpath `api/v2` gives `memories/api/v2/AGENTS.md`, and an empty one adds no folder.
  const struct {
    ArtifactId id;
    std::optional<ContextRelativePath> expected;
  } cases[] = {
      {{ArtifactId::Context{"team"}}, ContextRelativePath{"team", ""}},
      {{ArtifactId::Context{"global"}}, ContextRelativePath{"global", ""}},
      {{ArtifactId::Skill{scope::Context::named("team"), "lint"}}, ContextRelativePath{"team", "skills/lint/"}},
      {{ArtifactId::Command{scope::Context::global(), "ship"}}, ContextRelativePath{"global", "commands/ship.md"}},
      {{ArtifactId::Agent{scope::Context::named("team"), "rev"}}, ContextRelativePath{"team", "agents/rev.md"}},
      {{ArtifactId::Memory{scope::Context::global(), ""}}, ContextRelativePath{"global", "memories/AGENTS.md"}},
      {{ArtifactId::Memory{scope::Context::named("team"), "api/v2"}},
       ContextRelativePath{"team", "memories/api/v2/AGENTS.md"}},
      {{ArtifactId::Content{"notes"}}, std::nullopt},
      {{ArtifactId::Prompt{"ask"}}, std::nullopt},
      {{ArtifactId::Flow{"run"}}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(veltrix::model::debug_text(c.id));
    const auto got = context_relative_path(c.id);
    // Ends the test on a mismatch, since `c.expected` is dereferenced below.
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (got) {
      EXPECT_EQ(got->context, c.expected->context);
      EXPECT_EQ(got->prefix, c.expected->prefix);
    }
  }
}

}  // namespace
}  // namespace veltrix_lib::commands
