// Typed descriptions of the command argument records (the pull-request arguments
// with their file changes and decisions, the attribution selection, the git identity
// context, the triage report) and of the workflow-type patch.
#include <gtest/gtest.h>

#include "app/ipc/dto/context_sidecars.hpp"
#include "app/ipc/dto/git_identity.hpp"
#include "app/ipc/dto/pr.hpp"
#include "app/ipc/dto/pr_attribution.hpp"
#include "app/ipc/dto/triage.hpp"
#include "dto_test_support.hpp"

namespace veltrix_lib::ipc::dto {
namespace {

using namespace veltrix::record;
using namespace testing;

// Module path of the pull-request records. Registered types are looked up by full path, so this
// prefix has to match the namespace of the DTOs exactly.
const std::string kPr = "veltrix_lib::ipc::dto::pr";
// Expected on the enum itself, not on its variants: the variants keep their C++ spelling, such as
// TakeMain, and the renaming is recorded once for writing and once for reading.
const Attributes kSnake{{"rename_write", std::string("snake_case")}, {"rename_read", std::string("snake_case")}};
// Marks a field that carries a default. In the rows below it stands on the flags and slug lists,
// while fields such as title or pr_number go without it.
const Attributes kDefault{{"default", true}};

TypeDesc boolean() { return primitive(Primitive::boolean); }
TypeDesc u32() { return primitive(Primitive::u32); }

// One expected field. The views point at string literals in the tests, so a row can be passed
// around without copying its texts.
struct Field {
  std::string_view name;
  TypeDesc type;
  // Compared character by character, including the leading space and the line breaks inside a
  // longer text. Rewording or rewrapping a documentation comment on the DTO therefore changes the
  // expected value here.
  std::string_view doc;
  // Empty unless a row names attributes, and an empty set is still compared, so an unexpected
  // attribute on a plain field fails.
  Attributes attributes = {};
};

// The name is the C++ spelling of the enumerator, not the snake-case word that is written to JSON.
struct Variant {
  std::string_view name;
  std::string_view doc;
};

// The path is only a view, and callers often build it with a temporary string. That works because
// the row is created inside the call expression, where the temporary lives until the call returns;
// a row stored in a variable would need a string that outlives it.
struct RecordRow {
  std::string_view path;
  std::string_view doc;
  std::vector<Field> fields;
};

// Looks a type up and records a failure when it is absent, yet still returns a usable reference,
// so callers need no null check of their own.
const NamedType& registered(const TypeCollection& c, std::string_view full_path) {
  const NamedType* t = c.find(full_path);
  EXPECT_NE(t, nullptr) << full_path;
  // Static, because the function returns a reference to it. Its definition is empty, so the
  // callers' ASSERT on the definition ends the helper instead of reading a missing type.
  static const NamedType none;
  return t ? *t : none;
}

// The registered record at `d.path`: its name and module from the path, its doc, and
// its fields in order with their types, docs and attributes; no container attributes.
void expect_record(const TypeCollection& c, const RecordRow& d) {
  SCOPED_TRACE(d.path);
  const NamedType& t = registered(c, d.path);
  // Splits at the last separator: "veltrix_lib::ipc::dto::pr::PrFileOp" gives the module
  // "veltrix_lib::ipc::dto::pr" and, two characters past the cut, the name "PrFileOp".
  const std::size_t cut = d.path.rfind("::");
  EXPECT_EQ(t.name, d.path.substr(cut + 2));
  EXPECT_EQ(t.module_path, d.path.substr(0, cut));
  EXPECT_EQ(t.doc, d.doc);
  EXPECT_TRUE(t.generics.empty());
  // Needed before the dereference below. A fatal failure leaves only this helper, so the calling
  // test goes on with its next record.
  ASSERT_TRUE(t.definition);
  // std::get throws when the type was registered as something other than a struct, which the test
  // framework reports as a failure of the whole test.
  const StructType& s = std::get<StructType>(t.definition->kind);
  EXPECT_TRUE(s.attributes.empty());
  const auto& fields = std::get<std::vector<NamedField>>(s.fields);
  // The loop indexes both lists with one counter, so differing lengths must stop the helper first.
  ASSERT_EQ(fields.size(), d.fields.size());
  for (std::size_t i = 0; i < fields.size(); ++i) {
    SCOPED_TRACE(d.fields[i].name);
    // Fields are matched by position, so swapping two members of a DTO fails even when names and
    // types are unchanged.
    EXPECT_EQ(fields[i].name, d.fields[i].name);
    EXPECT_EQ(fields[i].field.doc, d.fields[i].doc);
    // Checks the outer holder before the double dereference on the next line.
    ASSERT_TRUE(fields[i].field.type);
    // Compares the whole type description, so list, nullable and by-name references must match
    // down to the innermost type.
    EXPECT_EQ(**fields[i].field.type, d.fields[i].type);
    // Nullable fields are held to this as well: for commit_message the null belongs to the field's
    // type, and the field itself is not marked optional.
    EXPECT_FALSE(fields[i].field.optional);
    EXPECT_EQ(fields[i].field.attributes, d.fields[i].attributes);
  }
}

// The enum counterpart of the record check: same lookup, same guard on the definition, then the
// variants by position with their documentation.
void expect_category(const TypeCollection& c, std::string_view path, std::string_view doc,
                     const std::vector<Variant>& variants) {
  SCOPED_TRACE(path);
  const NamedType& t = registered(c, path);
  EXPECT_EQ(t.doc, doc);
  ASSERT_TRUE(t.definition);
  const EnumType& e = std::get<EnumType>(t.definition->kind);
  // The renaming rule must be exactly this pair; a further attribute on the enum would fail the
  // comparison.
  EXPECT_EQ(e.attributes, kSnake);
  ASSERT_EQ(e.variants.size(), variants.size());
  for (std::size_t i = 0; i < variants.size(); ++i) {
    SCOPED_TRACE(variants[i].name);
    EXPECT_EQ(e.variants[i].name, variants[i].name);
    // Compares a complete variant description, so besides the documentation it also requires the
    // unit shape: a variant that gained a payload would fail here.
    EXPECT_EQ(e.variants[i].variant, (VariantDesc{std::string(variants[i].doc), false, UnitShape{}}));
  }
}

// Joins module and name, so "PrFileOp" becomes "veltrix_lib::ipc::dto::pr::PrFileOp". It returns a
// temporary string, which callers use within the same expression.
std::string pr_path(std::string_view name) { return kPr + "::" + std::string(name); }

// Only the outermost type is described explicitly. The bucket, the file change and the operation
// enum are then looked up in the same collection, which shows that describing a record also
// registers the types its fields refer to.
TEST(PrArgumentDescriptions, CreateSpecRegistersWhatItRefersTo) {
  TypeCollection c;
  // The call does two things: it fills the collection and returns a reference by name, not the
  // inlined structure.
  EXPECT_EQ(describe<pr::PrCreateSpec>(c), by_name(pr_path("PrCreateSpec")));
  const TypeDesc slugs = list_desc(text_desc());
  // Only the review flag has the default attribute; buckets has none, although its documentation
  // says that an empty array decodes.
  expect_record(c, {pr_path("PrCreateSpec"),
                    " The argument of `pr_create`.",
                    {{"buckets", list_desc(by_name(pr_path("PrBucketSpec"))),
                      " The pull requests to open, one per bucket and in this order: one bucket in\n"
                      " single mode, several in split mode. An empty array decodes; the create\n"
                      " operation refuses it."},
                     {"hold_for_review", boolean(),
                      " Keep the hosting server from completing the pull requests on its own: on Azure\n"
                      " DevOps every created pull request gets the label \"no-auto-merge\"; GitHub has no\n"
                      " auto-completion, so there the flag has no effect.",
                      kDefault}}});
  // The first three fields carry no default and the five include fields do. This split is part of
  // the expected description, so moving a field from one group to the other fails.
  expect_record(c, {pr_path("PrBucketSpec"),
                    " One bucket of a create specification: one pull request. Every new path-only file\n"
                    " needs its own include flag.",
                    {{"title", text_desc(), " The pull request's title, at most 75 characters."},
                     {"description", text_desc(), " The pull request's description, at most 2000 characters."},
                     {"file_changes", list_desc(by_name(pr_path("PrFileChangeDto"))),
                      " The artifact files that this pull request carries, each with its operation."},
                     {"include_registry", boolean(),
                      " This bucket also ships the categories registry `categories.yaml`.", kDefault},
                     {"include_memory_meta", boolean(),
                      " This bucket also ships the memory-metadata side file `memory-meta.yaml`.", kDefault},
                     {"include_workflow_types", slugs,
                      " Context slugs whose `contexts/<slug>/workflow-type.json` this bucket also ships.", kDefault},
                     {"include_workflow_denylist", boolean(),
                      " This bucket also ships the workflow-type denylist `workflow-type-denylist.yaml`.", kDefault},
                     {"include_origins", slugs,
                      " Context slugs whose `contexts/<slug>/origins.yaml` this bucket also ships.", kDefault}}});
  // Both fields are references by name, and the artifact id lives in another module, so its path
  // is written out instead of being built from the pull-request prefix.
  expect_record(c, {pr_path("PrFileChangeDto"),
                    " One file change inside a bucket or an update: an artifact identity and its\n"
                    " explicit operation.",
                    {{"artifact_id", by_name("veltrix_lib::ipc::dto::artifacts::ArtifactIdDto"),
                      " The artifact whose file is changed."},
                     {"operation", by_name(pr_path("PrFileOp")), " The operation to apply to that file on the branch."}}});
  // Reached only through the file change's operation field, two steps below the described
  // argument.
  expect_category(c, pr_path("PrFileOp"),
                  " The operation of a file change: create, update or delete. A rename travels as a\n"
                  " delete of the old identity plus a create of the new one.",
                  {{"Create",
                    " The file is added to the pull request for the first time; a new blob is created\n"
                    " for it."},
                   {"Update", " The file already exists on the branch and is written again."},
                   {"Delete", " The file is removed from the branch."}});
}

TEST(PrArgumentDescriptions, UpdateSpec) {
  // A fresh collection, so nothing registered by the create test can satisfy the lookups at the
  // end of this one.
  TypeCollection c;
  EXPECT_EQ(describe<pr::PrUpdateSpec>(c), by_name(pr_path("PrUpdateSpec")));
  const TypeDesc slugs = list_desc(text_desc());
  // The commit message is nullable but has no default attribute, unlike the include fields after
  // it: allowing null and having a default are described separately.
  expect_record(
      c, {pr_path("PrUpdateSpec"),
          " The argument of `pr_update`; without a commit message each file gets its own\n"
          " generated message.",
          {{"pr_number", u32(), " The number of the pull request being updated."},
           {"file_changes", list_desc(by_name(pr_path("PrFileChangeDto"))),
            " The file changes to apply to the pull request's branch, one commit per change."},
           {"commit_message", nullable(text_desc()),
            " None: a message is composed for each file's commit (\"Update <kind>: <slug>\"). A\n"
            " string: that one message is used for the commit of every file of this update."},
           {"include_registry", boolean(),
            " This update also pushes `categories.yaml`, as a path-only operation derived at\n"
            " push time like a bucket's.",
            kDefault},
           {"include_memory_meta", boolean(), " This update also pushes `memory-meta.yaml`, derived the same way.",
            kDefault},
           {"include_workflow_types", slugs,
            " Context slugs whose `contexts/<slug>/workflow-type.json` this update also pushes.", kDefault},
           {"include_workflow_denylist", boolean(),
            " This update also pushes `workflow-type-denylist.yaml`, derived the same way.", kDefault},
           {"include_origins", slugs,
            " Context slugs whose `contexts/<slug>/origins.yaml` the caller selects for this\n"
            " update.",
            kDefault}}});
  // The file change and its operation must be registered from here too. Their contents are
  // compared in the create test, so presence is enough.
  EXPECT_NE(c.find(pr_path("PrFileChangeDto")), nullptr);
  EXPECT_NE(c.find(pr_path("PrFileOp")), nullptr);
}

TEST(PrArgumentDescriptions, PullMainSpec) {
  TypeCollection c;
  EXPECT_EQ(describe<pr::PrPullMainSpec>(c), by_name(pr_path("PrPullMainSpec")));
  // The expected main commit is nullable, and neither field has a default attribute.
  expect_record(c, {pr_path("PrPullMainSpec"),
                    " The argument of `pr_pull_main`: per-conflict decisions and the main commit they\n"
                    " were made against; a missing decision means merge.",
                    {{"decisions", list_desc(by_name(pr_path("PrPullDecisionDto"))),
                      " One choice per conflicting file; may be empty. A conflicting file without an\n"
                      " entry is merged, so an omitted decision never discards a local edit."},
                     {"expected_origin_main", nullable(text_desc()),
                      " The `origin_main_sha` of the pull preview the user decided on. When it differs\n"
                      " from the local `origin/main` the pull answers that main advanced instead of\n"
                      " merging; none only when the preview had no sha, and the check is skipped."}}});
  // Registered through the element type of the decisions list. The decision is a reference by
  // name, which leads on to the enum checked next.
  expect_record(c, {pr_path("PrPullDecisionDto"),
                    " One conflict file's resolution choice.",
                    {{"relative_path", text_desc(), " The path of the conflicting file relative to the data folder."},
                     {"decision", by_name(pr_path("PrPullFileDecisionDto")),
                      " What to do with the file's local edit."}}});
  // The merge default is stated only in the documentation texts; the attributes expected on the
  // enum are just the two renaming rules.
  expect_category(c, pr_path("PrPullFileDecisionDto"),
                  " Merge the local edit onto main (the default) or take main's version.",
                  {{"Merge",
                    " Three-way merge of the local edit onto `main` (`git merge-file`); the lossless\n"
                    " choice, and the one applied to a conflicting file that has no entry."},
                   {"TakeMain",
                    " Discard the local edit and take `main`'s version verbatim: the file is reverted\n"
                    " before the pull and is never captured or merged."}});
}

// Covers records whose fields have no documentation. The expected text is then empty, and because
// it is still compared, adding a comment to one of these fields means updating its row.
TEST(PrArgumentDescriptions, RecordsWithoutFieldDocumentation) {
  TypeCollection c;
  // The returned references are dropped on purpose; these calls are made for what they register in
  // the shared collection.
  describe<pr_attribution::PrAttributionSelectionDto>(c);
  describe<git_identity::GitIdentityContext>(c);
  // Describing the optional still registers the record inside it under its own path, which the
  // last check of this test looks up.
  describe<std::optional<triage::TriageReportDto>>(c);
  expect_record(c, {"veltrix_lib::ipc::dto::pr_attribution::PrAttributionSelectionDto",
                    "",
                    {{"relative_path", text_desc(), ""}, {"revision", text_desc(), ""}, {"pr_number", u32(), ""}}});
  expect_record(c, {"veltrix_lib::ipc::dto::git_identity::GitIdentityContext",
                    "",
                    {{"directory", text_desc(), ""}, {"generation", text_desc(), ""}}});
  // The record has a documentation text while its fields have none, so the two levels are checked
  // independently. The details may be null, the message may not.
  expect_record(c, {"veltrix_lib::ipc::dto::triage::TriageReportDto",
                    " The error that was on screen when the person opened the diagnosis; it is written\n"
                    " to `report.md` of the diagnosis session.",
                    {{"message", text_desc(), ""}, {"details", nullable(text_desc()), ""}}});
}

TEST(PrArgumentDescriptions, WorkflowTypePatch) {
  TypeCollection c;
  // These types live in a different module from the pull-request records, so the paths are built
  // from this string instead of the shared prefix.
  const std::string module = "veltrix_lib::ipc::dto::context_sidecars";
  EXPECT_EQ(describe<context_sidecars::WorkflowTypeUpdate>(c), by_name(module + "::WorkflowTypeUpdate"));
  // Exactly three fields are expected, and the size check enforces it: adding an identity or
  // version field to the patch would fail here.
  expect_record(c, {module + "::WorkflowTypeUpdate",
                    " The workflow-type editor's patch, the `update_workflow_type` argument: only the\n"
                    " editable fields. The identity and version fields (`schema_version`, `id`,\n"
                    " `version`) are read from the existing file, never from the patch.",
                    {{"name", text_desc(), " The new display name; must be non-empty after trimming."},
                     {"description", text_desc(), " The new description; may be empty."},
                     {"suggested_repos", list_desc(by_name(module + "::SuggestedRepoDto")),
                      " The new suggested-repos table, replacing the old one whole."}}});
  // Registered through the suggested_repos list. Only default_base is nullable, and the required
  // flag has no default attribute, unlike the booleans of the pull-request arguments.
  expect_record(c, {module + "::SuggestedRepoDto",
                    " One row of a workflow type's suggested-repos table.",
                    {{"name", text_desc(),
                      " The repository's short name; also the candidate context slug when the\n"
                      " repository is resolved to a context automatically."},
                     {"origin_url", text_desc(), " The repository's `origin` URL."},
                     {"required", boolean(),
                      " True when the workflow requires the repository, false when it only suggests it."},
                     {"default_base", nullable(text_desc()), " The default base ref to branch from; null when unset."}}});
}

}  // namespace
}  // namespace veltrix_lib::ipc::dto
