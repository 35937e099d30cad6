// The preflight of a creation's buckets: every refusal in its order, and the
// requests that pass.
#include "app/pr/create/validate_spec.hpp"

#include <gtest/gtest.h>

#include "app/pr/create/create_fixture.hpp"
#include "support/expected_matchers.hpp"

namespace veltrix_lib::pr::create {
namespace {

using ipc::dto::pr::PrBucketSpec;
using veltrix::testing::FailsWith;
using veltrix::testing::Succeeds;

// The registry flag gives the bucket content, so that only its title is in question. Two of these
// together break the rule of one registry, which cases below rely on.
PrBucketSpec titled(std::string title) {
  PrBucketSpec bucket;
  bucket.title = std::move(title);
  bucket.include_registry = true;
  return bucket;
}

// Leaves the registry out, so several of these can stand side by side and only their slugs can
// clash.
PrBucketSpec with_types(std::vector<std::string> types, std::vector<std::string> origins = {}) {
  PrBucketSpec bucket;
  bucket.title = "T";
  bucket.include_workflow_types = std::move(types);
  bucket.include_origins = std::move(origins);
  return bucket;
}

// With no flag set, an origins slug is added so that the bucket is not refused for having no
// files.
PrBucketSpec with_flags(bool registry, bool memory_meta, bool denylist) {
  PrBucketSpec bucket;
  bucket.title = "T";
  bucket.include_registry = registry;
  bucket.include_memory_meta = memory_meta;
  bucket.include_workflow_denylist = denylist;
  if (!registry && !memory_meta && !denylist) bucket.include_origins = {"docs"};
  return bucket;
}

// Buckets are checked one after another, each for its title, then its content, then its type slugs
// and its origins slugs. The pair "A" and a blank title both carry the registry yet fail on the
// title, so titles come before the duplicate checks. Among the duplicates, the registry comes
// before the types: x twice in the first bucket loses to the registry in the second and third.
TEST(ValidateSpec, EachRefusalInItsOrder) {
  PrBucketSpec empty;
  empty.title = "Nothing";
  struct Case {
    std::string what;
    std::vector<PrBucketSpec> buckets;
    std::string message;
  };
  for (const auto& [what, buckets, message] : {
           // Bucket numbers in the messages count from 1. Blank covers Unicode spaces too: the
           // second title holds a no-break space and an em space besides the ASCII ones. A slug
           // listed twice inside one bucket is refused with the same text as one shared by two
           // buckets.
           Case{"no bucket", {}, "PrCreateSpec must have at least one bucket."},
           Case{"blank second title", {titled("A"), titled(" \t\u00a0\u2003\n")}, "Bucket 2 has an empty title."},
           Case{"empty title", {titled("")}, "Bucket 1 has an empty title."},
           Case{"no files before a later blank title", {empty, titled(" ")}, "Bucket 1 has no files."},
           Case{"registry twice", {with_flags(true, false, false), with_flags(true, false, false)},
                "Only one bucket may include the categories registry."},
           Case{"memory metadata twice", {with_flags(false, true, false), with_flags(false, true, false)},
                "Only one bucket may include the memory metadata sidecar."},
           Case{"denylist twice", {with_flags(false, false, true), with_flags(false, false, true)},
                "Only one bucket may include the workflow-type denylist."},
           Case{"a type twice in one bucket", {with_types({"ctx", "ctx"})},
                "Only one bucket may include the workflow type of ctx."},
           Case{"a type in two buckets", {with_types({"a", "ctx"}), with_types({"ctx"})},
                "Only one bucket may include the workflow type of ctx."},
           Case{"origins twice", {with_types({}, {"ctx"}), with_types({}, {"ctx"})},
                "Only one bucket may include the origins of ctx."},
           Case{"the registry checked before the types", {with_types({"x", "x"}), titled("A"), titled("B")},
                "Only one bucket may include the categories registry."},
           Case{"a climbing type", {with_types({"../x"})}, "Bucket 1 names an invalid context: ../x."},
           Case{"a nested origins slug", {titled("A"), with_types({}, {"a/b"})},
                "Bucket 2 names an invalid context: a/b."},
           Case{"the built-in context", {with_types({"global"})}, "Bucket 1 names an invalid context: global."},
           // No slug holds upper case, so "Ctx" never meets "ctx" in the duplicate check.
           Case{"upper case", {with_types({"ctx"}), with_types({"Ctx"})}, "Bucket 2 names an invalid context: Ctx."},
           Case{"types before origins", {with_types({"ok"}, {"B@d"}), with_types({"Bad"})},
                "Bucket 1 names an invalid context: B@d."},
           Case{"a bucket's slugs before the next title", {with_types({"../x"}), titled("")},
                "Bucket 1 names an invalid context: ../x."},
       }) {
    // Names the case in a failure, as all of them share one assertion.
    SCOPED_TRACE(what);
    EXPECT_THAT(validate_spec(buckets), FailsWith(validation_error(message)));
  }
}

// Marks the limits of the refusals: types and origins are compared only within their own kind, so
// ctx may appear once in each, even across buckets.
TEST(ValidateSpec, ValidSpecificationsPass) {
  PrBucketSpec one_file;
  // A title of 200 characters passes, so the preflight sets no limit at or below that length.
  one_file.title = std::string(200, 'x');
  one_file.file_changes.push_back({ipc::dto::ArtifactIdDto{ipc::dto::ArtifactIdDto::Prompt{"a"}}, {}});
  struct Case {
    std::string what;
    std::vector<PrBucketSpec> buckets;
  };
  for (const auto& [what, buckets] : {
           // A workflow type or the registry is content enough without any file change. The last
           // case puts two different flags in one bucket, since the limit applies to each flag and
           // not to the number of flags a bucket holds.
           Case{"only a workflow type", {with_types({"ctx"})}},
           Case{"only the registry", {titled("R")}},
           Case{"one file and a long title", {one_file}},
           Case{"a slug as a type and as origins", {with_types({"ctx"}), with_types({}, {"ctx"})}},
           Case{"other slugs in each list", {with_types({"ctx"}, {"ctx-2"}), with_types({"ctx-2"}, {"ctx"})}},
           Case{"one of each flag", {with_flags(true, false, false), with_flags(false, true, true)}},
       }) {
    SCOPED_TRACE(what);
    EXPECT_THAT(validate_spec(buckets), Succeeds());
  }
}

}  // namespace
}  // namespace veltrix_lib::pr::create
