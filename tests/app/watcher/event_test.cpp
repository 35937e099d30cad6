// The watcher event records: their exact compact forms and their typed descriptions.
#include "app/watcher/event.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/record/description.hpp"
#include "core/record/record.hpp"

namespace veltrix_lib::watcher::event {
namespace {

using namespace veltrix::record;
using ipc::dto::ArtifactIdDto;
using ipc::dto::ContextScopeDto;

// Checks the watcher's event records from two sides: values written as JSON and compared with the
// full text, and the type descriptions that describe<WatcherEvent> leaves in a TypeCollection. The
// call returns just a reference by path, so the description test first describes the union and
// then looks up the definitions, including those of the types the union uses, through
// registered(). Names, order and doc texts are compared exactly, so a renamed or moved variant
// fails here.
const ArtifactIdDto kPrompt{ArtifactIdDto::Prompt{"x"}};
// The global scope is an object with a tag and no slug, which makes the skill the case with a
// tagged object nested in another.
const ArtifactIdDto kSkill{ArtifactIdDto::Skill{ContextScopeDto{ContextScopeDto::Global{}}, "s"}};

TEST(WatcherEventForms, EveryKindWritten) {
  struct Case {
    WatcherEvent event;
    std::string json;
  };
  // Kinds without fields write just their tag, while an empty bulk still writes its "changes"
  // list. In a single event "kind" occurs on three levels: the event, the artifact and the change.
  const Case cases[] = {
      {{WatcherEvent::Single{{kPrompt, ArtifactChangeKind::Modified}}},
       R"({"kind":"single","change":{"artifact":{"kind":"prompt","slug":"x"},"kind":"modified"}})"},
      {{WatcherEvent::Bulk{}}, R"({"kind":"bulk","changes":[]})"},
      {{WatcherEvent::Bulk{{{kPrompt, ArtifactChangeKind::Created}, {kSkill, ArtifactChangeKind::Deleted}}}},
       R"({"kind":"bulk","changes":[{"artifact":{"kind":"prompt","slug":"x"},"kind":"created"},)"
       R"({"artifact":{"kind":"skill","context":{"kind":"global"},"slug":"s"},"kind":"deleted"}]})"},
      {{WatcherEvent::CategoriesRegistry{}}, R"({"kind":"categories_registry"})"},
      {{WatcherEvent::MemoryMeta{}}, R"({"kind":"memory_meta"})"},
      {{WatcherEvent::WorkflowType{"team-a"}}, R"({"kind":"workflow_type","context":"team-a"})"},
      {{WatcherEvent::ContextOrigins{"b"}}, R"({"kind":"context_origins","context":"b"})"},
      {{WatcherEvent::WorkflowDenylist{}}, R"({"kind":"workflow_denylist"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(to_json_text(c.event), c.json);
  }
  // A change kind by itself is a bare string, not a tagged object.
  EXPECT_EQ(to_json_text(ArtifactChangeKind::Created), R"("created")");
  // The wrapper puts the repository token beside the event, which keeps its own tag inside
  // "payload".
  EXPECT_EQ(to_json_text(ipc::dto::RepositoryEvent<WatcherEvent>{"u/3", {WatcherEvent::MemoryMeta{}}}),
            R"({"context":"u/3","payload":{"kind":"memory_meta"}})");
}

TEST(WatcherEventForms, TheDebugForm) {
  const std::string text = debug_text(WatcherEvent{WatcherEvent::Single{{kPrompt, ArtifactChangeKind::Deleted}}});
  // Only names are searched for, so the layout around them may change. They appear as declared,
  // "Deleted", not in the snake case of the JSON.
  EXPECT_NE(text.find("Single"), std::string::npos) << text;
  EXPECT_NE(text.find("ArtifactChange"), std::string::npos) << text;
  EXPECT_NE(text.find("Deleted"), std::string::npos) << text;
}

// Looks a type up and reports a missing one without ending the test: gtest's ASSERT macros cannot
// be used in a function that returns a value.
const NamedType& registered(const TypeCollection& c, const std::string& path) {
  const NamedType* t = c.find(path);
  EXPECT_NE(t, nullptr) << path;
  // Static, because the function returns a reference that has to outlive the call.
  static const NamedType none;
  return t ? *t : none;
}

// Comparisons cover the whole description, so a reference that carries anything beyond its path
// does not match.
TypeDesc by_name(std::string_view path) { return TypeDesc{ReferenceType{std::string(path), {}, false, std::nullopt}}; }

TEST(WatcherEventDescriptions, TheUnionTheChangeAndItsKinds) {
  TypeCollection c;
  const std::string module = "veltrix_lib::watcher::event::";
  // Has to come first: this call fills the collection that every lookup below reads.
  EXPECT_EQ(describe<WatcherEvent>(c), by_name(module + "WatcherEvent"));
  const Attributes snake{{"rename_write", std::string("snake_case")}, {"rename_read", std::string("snake_case")}};
  // The union differs from the plain kind enum by its tag alone; ArtifactChangeKind is compared
  // with the untagged set further down.
  Attributes tagged = snake;
  tagged.emplace("tag", std::string("kind"));

  const NamedType& union_type = registered(c, module + "WatcherEvent");
  EXPECT_EQ(union_type.module_path, "veltrix_lib::watcher::event");
  EXPECT_TRUE(union_type.doc.starts_with(" A watcher event delivered to the interface")) << union_type.doc;
  const EnumType& e = std::get<EnumType>(union_type.definition->kind);
  EXPECT_EQ(e.attributes, tagged);
  // Declaration order. The checks below pick variants by position: 0 is Single, 2
  // CategoriesRegistry, 4 WorkflowType, 5 ContextOrigins.
  const std::vector<std::string> names = {"Single",      "Bulk",         "CategoriesRegistry", "MemoryMeta",
                                          "WorkflowType", "ContextOrigins", "WorkflowDenylist"};
  // Fatal on a mismatch, since the loop and the fixed positions index into the variants.
  ASSERT_EQ(e.variants.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(e.variants[i].name, names[i]);
    EXPECT_FALSE(e.variants[i].variant.doc.empty());
  }
  const auto& single = std::get<std::vector<NamedField>>(e.variants[0].variant.fields);
  ASSERT_EQ(single.size(), 1u);
  EXPECT_EQ(single[0].name, "change");
  EXPECT_EQ(**single[0].field.type, by_name(module + "ArtifactChange"));
  const auto& type_field = std::get<std::vector<NamedField>>(e.variants[4].variant.fields);
  // Doc texts keep the space that follows the comment marks, so the expected strings start with
  // one.
  EXPECT_EQ(type_field[0].field.doc, " The context folder whose type file changed.");
  const auto& origins_field = std::get<std::vector<NamedField>>(e.variants[5].variant.fields);
  EXPECT_EQ(origins_field[0].field.doc, " The context folder whose origins file changed.");
  EXPECT_TRUE(std::holds_alternative<UnitShape>(e.variants[2].variant.fields));

  const NamedType& change = registered(c, module + "ArtifactChange");
  EXPECT_EQ(change.doc, " One classified change to one artifact.");
  const StructType& s = std::get<StructType>(change.definition->kind);
  // No rename attributes here: the field names are the JSON keys as they stand.
  EXPECT_TRUE(s.attributes.empty());
  const auto& fields = std::get<std::vector<NamedField>>(s.fields);
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields[0].name, "artifact");
  // The artifact id is described under the path of its own module, so it is not built from
  // `module` like the other references.
  EXPECT_EQ(**fields[0].field.type, by_name("veltrix_lib::ipc::dto::artifacts::ArtifactIdDto"));
  EXPECT_EQ(fields[1].name, "kind");
  EXPECT_EQ(**fields[1].field.type, by_name(module + "ArtifactChangeKind"));

  const NamedType& kind = registered(c, module + "ArtifactChangeKind");
  EXPECT_EQ(kind.doc, " How an artifact's file changed on disk.");
  const EnumType& k = std::get<EnumType>(kind.definition->kind);
  EXPECT_EQ(k.attributes, snake);
  ASSERT_EQ(k.variants.size(), 3u);
  const std::pair<std::string, std::string> values[] = {
      {"Created", " The file appeared."},
      {"Modified", " The file's contents changed."},
      {"Deleted", " The file was removed."}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(k.variants[i].name, values[i].first);
    EXPECT_EQ(k.variants[i].variant.doc, values[i].second);
  }
}

}  // namespace
}  // namespace veltrix_lib::watcher::event
