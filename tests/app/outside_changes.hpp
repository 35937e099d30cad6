#pragma once
// The check of a workspace after outside changes that only the watcher could report: prompt
// "p" edited to `after`, "q" added and "gone" removed, and the whole equal to a fresh load.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "workspace/workspace.hpp"

namespace veltrix_lib::testing {

inline void expect_outside_changes_seen(const veltrix::workspace::Workspace& held, const std::filesystem::path& root,
                                        const std::string& after) {
  using veltrix::model::ArtifactId;
  const auto* entry = held.get_entry(ArtifactId{ArtifactId::Prompt{"p"}});
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->text, after);
  EXPECT_NE(held.get_entry(ArtifactId{ArtifactId::Prompt{"q"}}), nullptr);
  EXPECT_EQ(held.get_entry(ArtifactId{ArtifactId::Prompt{"gone"}}), nullptr);
  ASSERT_NE(held.corpus().prompt("p"), nullptr);
  EXPECT_EQ(held.corpus().prompt("p")->title, "Edited");
  auto fresh = veltrix::workspace::Workspace::load(root);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(held.entries().size(), fresh->entries().size());
  for (const auto& [id, loaded] : fresh->entries()) {
    const auto* mine = held.get_entry(id);
    ASSERT_NE(mine, nullptr) << id.relative_path();
    EXPECT_EQ(mine->text, loaded.text) << id.relative_path();
  }
}

}  // namespace veltrix_lib::testing
