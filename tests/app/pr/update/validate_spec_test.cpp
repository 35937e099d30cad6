// The update's request check: what it refuses, in which order, with which text.
#include "app/pr/update/validate_spec.hpp"

#include <gtest/gtest.h>

#include "app/pr/create/create_fixture.hpp"
#include "support/expected_matchers.hpp"

namespace veltrix_lib::pr::update {
namespace {

using create::validation_error;
using ipc::dto::pr::PrUpdateSpec;
using veltrix::testing::FailsWith;
using veltrix::testing::Succeeds;

// Feeds request specs to the update check and compares the refusal text, or expects success where
// a case has none. Most cases start from a spec that passes, number 7 with only the registry
// selected, and spoil it in one or two places. Where two things are wrong, the expected text shows
// which check comes first.
PrUpdateSpec registry_only() {
  PrUpdateSpec spec;
  spec.pr_number = 7;
  spec.include_registry = true;
  return spec;
}

TEST(ValidateUpdateSpec, RefusesInOrderWithItsTexts) {
  struct Case {
    const char* name;
    PrUpdateSpec spec;
    const char* refusal;  // none: passes
  };
  std::vector<Case> cases;
  {
    // The blank message is wrong too, but the number is checked before it.
    PrUpdateSpec spec = registry_only();
    spec.pr_number = 0;
    spec.commit_message = " ";
    cases.push_back({"number 0 first", spec, "PrUpdateSpec.pr_number must be > 0."});
  }
  {
    PrUpdateSpec spec;
    spec.pr_number = 7;
    cases.push_back({"nothing selected", spec, "PrUpdateSpec.file_changes must not be empty."});
  }
  {
    PrUpdateSpec spec = registry_only();
    // The last character is the ideographic space U+3000, so blank covers more than ASCII
    // whitespace.
    spec.commit_message = " \t\u3000";
    cases.push_back({"blank message", spec, "PrUpdateSpec.commit_message, when present, must not be empty."});
  }
  {
    PrUpdateSpec spec = registry_only();
    spec.commit_message = "  Fix typo  ";
    cases.push_back({"message with blanks around", spec, nullptr});
  }
  cases.push_back({"registry alone", registry_only(), nullptr});
  {
    PrUpdateSpec spec;
    spec.pr_number = 7;
    spec.include_origins = {"docs"};
    cases.push_back({"origins alone", spec, nullptr});
  }
  {
    PrUpdateSpec spec = registry_only();
    // `docs` is accepted, and the text names only the slug that fails.
    spec.include_origins = {"docs", "../x"};
    cases.push_back({"origins slug outside contexts", spec, "PrUpdateSpec names an invalid context: ../x."});
  }
  {
    PrUpdateSpec spec = registry_only();
    // `global` is refused for workflow types and `../x` for origins. Only the first is reported,
    // so workflow types are checked before origins.
    spec.include_workflow_types = {"global"};
    spec.include_origins = {"../x"};
    cases.push_back({"workflow types before origins", spec, "PrUpdateSpec names an invalid context: global."});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.refusal) {
      EXPECT_THAT(validate_update_spec(c.spec), FailsWith(validation_error(c.refusal)));
    } else {
      EXPECT_THAT(validate_update_spec(c.spec), Succeeds());
    }
  }
}

}  // namespace
}  // namespace veltrix_lib::pr::update
