/*
 * Checks that an id of each kind survives the trip to its wire record and back, and that the
 * record's JSON is tagged by kind.
 */
#include "app/data/artifact_ids.hpp"

#include <gtest/gtest.h>

namespace veltrix_lib::commands {
namespace {

using veltrix::model::ArtifactId;
using Scope = veltrix::model::context_scope::Context;

TEST(ArtifactIdDto, ConvertsBothWaysVariantByVariant) {
  const std::vector<ArtifactId> ids{
      {ArtifactId::Content{"c"}},
      {ArtifactId::Prompt{"p"}},
      {ArtifactId::Flow{"f"}},
      {ArtifactId::Context{"global"}},
      {ArtifactId::Skill{Scope::global(), "s"}},
      {ArtifactId::Command{Scope::named("t"), "c"}},
      {ArtifactId::Agent{Scope::named("global"), "a"}},  // a named "global" stays named
      {ArtifactId::Memory{Scope::named("t"), "a/b"}},
  };
  for (const ArtifactId& id : ids) {
    SCOPED_TRACE(id.relative_path());
    const auto dto = artifact_id_to_dto(id);
    EXPECT_EQ(artifact_id_from_dto(dto), id);
    // Compared as integers, so both enumerations must keep their values in the same order.
    EXPECT_EQ(static_cast<int>(artifact_kind_dto(id.kind())), static_cast<int>(id.kind()));
  }
  // Index 7 is the memory entry: a case inserted before it changes what this line compares.
  EXPECT_EQ(veltrix::record::to_json_text(artifact_id_to_dto(ids[7])),
            R"({"kind":"memory","context":{"kind":"named","slug":"t"},"subpath":"a/b"})");
}

}  // namespace
}  // namespace veltrix_lib::commands
