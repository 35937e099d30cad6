// The list arguments: the category entries of `save_categories_registry` and the
// identities of `classify_dirty_ops`.
#include <gtest/gtest.h>

#include "app/ipc/dto/artifacts.hpp"
#include "app/ipc/dto/root_sidecars.hpp"
#include "dto_test_support.hpp"

namespace veltrix_lib::ipc::dto {
namespace {

namespace record = veltrix::record;
using namespace testing;
using root_sidecars::CategoryEntryDto;
using Entries = std::vector<CategoryEntryDto>;
using Ids = std::vector<ArtifactIdDto>;

// `json` is the value of the one argument under test, and `message` is the decoder's own part of
// the reply, without the prefix that names the argument and the command.
struct ListRow {
  std::string_view json;
  std::string message;  // empty: decodes
};

// The keys stand in the order the writer must produce, since the text is compared character by
// character and not as parsed JSON.
constexpr std::string_view kEntry = R"({"kind":"skill","key":"pdf","label":"PDF","description":"","draft":false})";

// Missing fields are reported in the order kind, key, label, description, draft, which is why each
// longer object in that group names the next field. Names match by exact case: `Key` counts as an
// unknown field, so `key` is still missing. Unknown fields are passed over whatever they hold, as
// the row with `extra` shows.
TEST(CategoryEntriesDecode, FailureTable) {
  // In array form the elements are decoded as they are reached, and the length is judged when they
  // run out. `["skill",1]` therefore fails on the type of its second element although it is also
  // too short, while `["skill","k","L"]` decodes three elements and reports length 3. With six
  // elements the first five decode and the surplus is refused, unlike an extra key in object form.
  for (const ListRow& row : std::initializer_list<ListRow>{
           {R"([])", ""},
           {R"([{"kind":"skill","key":"pdf","label":"PDF","description":"","draft":false}])", ""},
           {R"([{"kind":"memory","key":"k","label":"L","description":"d","draft":true,"extra":{"x":[1]}}])", ""},
           {R"([{"kind":{"skill":null},"key":"k","label":"L","description":"","draft":false}])", ""},
           {R"([["skill","k","L","",false]])", ""},
           // The list.
           {R"(null)", "invalid type: null, expected a sequence"},
           {R"({})", "invalid type: map, expected a sequence"},
           {R"("x")", "invalid type: string \"x\", expected a sequence"},
           // An entry.
           {R"([7])", "invalid type: integer `7`, expected struct CategoryEntryDto"},
           {R"([null])", "invalid type: null, expected struct CategoryEntryDto"},
           {R"([{}])", "missing field `kind`"},
           {R"([{"kind":"skill"}])", "missing field `key`"},
           {R"([{"kind":"skill","key":"k"}])", "missing field `label`"},
           {R"([{"kind":"skill","key":"k","label":"L","draft":false}])", "missing field `description`"},
           {R"([{"kind":"skill","key":"k","label":"L","description":""}])", "missing field `draft`"},
           {R"([{"kind":"skill","Key":"k","label":"L","description":"","draft":false}])", "missing field `key`"},
           {R"([{"kind":"skill","key":null,"label":"L","description":"","draft":false}])",
            "invalid type: null, expected a string"},
           {R"([{"kind":"skill","key":"k","label":"L","description":null,"draft":false}])",
            "invalid type: null, expected a string"},
           {R"([{"kind":"skill","key":"k","label":"L","description":"","draft":"no"}])",
            "invalid type: string \"no\", expected a boolean"},
           {R"([{"kind":"skill","key":"k","label":"L","description":"","draft":1}])",
            "invalid type: integer `1`, expected a boolean"},
           {R"([{"kind":"skill","key":"k","label":"L","description":"","draft":null}])",
            "invalid type: null, expected a boolean"},
           // Visited in byte order: description, draft, key, kind, label; present before missing.
           {R"([{"kind":2,"draft":"no"}])", "invalid type: string \"no\", expected a boolean"},
           {R"([{"label":null,"kind":"skill"}])", "invalid type: null, expected a string"},
           // The kind.
           {R"([{"kind":"Skill","key":"k","label":"L","description":"","draft":false}])", unknown_kind("Skill")},
           {R"([{"kind":2,"key":"k","label":"L","description":"","draft":false}])",
            "invalid type: integer `2`, expected string or map"},
           {R"([{"kind":{"skill":true},"key":"k","label":"L","description":"","draft":false}])",
            "invalid type: boolean `true`, expected unit"},
           {R"([{"kind":{"skill":null,"flow":null},"key":"k","label":"L","description":"","draft":false}])",
            "invalid value: map, expected map with a single key"},
           {R"([{"kind":{"bogus":1},"key":"k","label":"L","description":"","draft":false}])", unknown_kind("bogus")},
           // Array form.
           {R"([[]])", "invalid length 0, expected struct CategoryEntryDto with 5 elements"},
           {R"([["skill","k","L"]])", "invalid length 3, expected struct CategoryEntryDto with 5 elements"},
           {R"([["skill","k","L",""]])", "invalid length 4, expected struct CategoryEntryDto with 5 elements"},
           {R"([["skill","k","L","",false,{"anything":1}]])", "invalid length 6, expected fewer elements in array"},
           {R"([["skill",1]])", "invalid type: integer `1`, expected a string"},
           {R"([["Skill","k","L","",false]])", unknown_kind("Skill")},
           // The first failing entry fails the whole list.
           {R"([{"kind":"skill","key":"pdf","label":"PDF","description":"","draft":false},
                {"kind":"skill","key":"k","label":"L","description":""}])",
            "missing field `draft`"},
       }) {
    SCOPED_TRACE(row.json);
    // A row that decodes expects an empty reply. A failing row expects the prefix with the
    // argument and the command, followed by the row's message.
    const std::string expected =
        row.message.empty() ? "" : "invalid args `entries` for command `save_categories_registry`: " + row.message;
    EXPECT_EQ(argument_reply<Entries>("save_categories_registry", "entries", row.json), expected);
  }
  // Here the arguments object lacks the key itself, which is a different failure from a null
  // value: the reply then speaks of a required key and not of a type.
  EXPECT_EQ(argument_reply<Entries>("save_categories_registry", "entries", record::CommandArgs(parsed("{}"))),
            "invalid args `entries` for command `save_categories_registry`: command save_categories_registry missing "
            "required key entries");
}

TEST(CategoryEntriesDecode, DecodedValues) {
  // The first entry uses the object form with the kind as a map holding one key, and the second
  // uses the array form, so one list may mix both. The key ` k ` keeps its blanks because decoding
  // does not trim, empty label and description are accepted, and `x` is ignored.
  auto entries = record::decode_argument<Entries>(
      "save_categories_registry", "entries",
      arguments_with("entries", R"([{"kind":{"skill":null},"key":" k ","label":"","description":"","draft":true,"x":1},
                                    ["memory","m","M","one line",false]])"));
  // Stops the test on failure, so that the dereference below only happens with a decoded value;
  // the error text goes into the report.
  ASSERT_TRUE(entries) << entries.error();
  // The extra parentheses around the expected list are needed: the preprocessor does not treat
  // braces as grouping, so the commas inside would split into further macro arguments.
  EXPECT_EQ(*entries, (Entries{CategoryEntryDto{ArtifactKindDto::Skill, " k ", "", "", true},
                               CategoryEntryDto{ArtifactKindDto::Memory, "m", "M", "one line", false}}));
}

// Checks the writing side of the same records. The kind is written as a plain string even though
// reading also accepts the map form.
TEST(CategoryEntryText, WrittenInFieldOrder) {
  EXPECT_EQ(record::to_json_text(CategoryEntryDto{ArtifactKindDto::Skill, "pdf", "PDF", "", false}), kEntry);
  EXPECT_EQ(record::to_json_text(Entries{CategoryEntryDto{ArtifactKindDto::Content, "a", "A", "d", true}}),
            R"([{"kind":"content","key":"a","label":"A","description":"d","draft":true}])");
}

TEST(IdentityListDecode, FailureTable) {
  // In the row with the `named` context the identity does carry a slug, so the missing `slug` is
  // the one inside the context object. In `[["content"]]` the first element is used up as the
  // kind, which leaves 0 elements for the single member of `Content`, hence length 0 and not 1.
  for (const ListRow& row : std::initializer_list<ListRow>{
           {R"([])", ""},
           {R"([{"kind":"content","slug":"faq"},{"kind":"memory","context":{"kind":"global"},"subpath":""}])", ""},
           {R"(null)", "invalid type: null, expected a sequence"},
           {R"({"kind":"content","slug":"faq"})", "invalid type: map, expected a sequence"},
           {R"([{"kind":"content","slug":"faq"},5])", "invalid type: integer `5`, expected internally tagged enum ArtifactIdDto"},
           {R"([{"slug":"faq"}])", "missing field `kind`"},
           {R"([{"kind":4,"slug":"faq"}])", "invalid type: integer `4`, expected variant identifier"},
           {R"([{"kind":"skill","context":{"kind":"named"},"slug":"x"}])", "missing field `slug`"},
           {R"([["content"]])", "invalid length 0, expected struct variant ArtifactIdDto::Content with 1 element"},
       }) {
    SCOPED_TRACE(row.json);
    const std::string expected =
        row.message.empty() ? "" : "invalid args `artifactIds` for command `classify_dirty_ops`: " + row.message;
    // The argument is called `artifactIds` in camel case on the wire, and the reply must repeat it
    // in that spelling.
    EXPECT_EQ(argument_reply<Ids>("classify_dirty_ops", "artifactIds", row.json), expected);
  }
  EXPECT_EQ(argument_reply<Ids>("classify_dirty_ops", "artifactIds", record::CommandArgs(parsed("{}"))),
            "invalid args `artifactIds` for command `classify_dirty_ops`: command classify_dirty_ops missing required "
            "key artifactIds");
  // Decodes one identity in object form and one in array form. Inside the array the context's kind
  // is given as the number 1 and selects `Named`, whereas the table above refuses the number 4 as
  // the kind of an identity object.
  auto ids = record::decode_argument<Ids>(
      "classify_dirty_ops", "artifactIds",
      arguments_with("artifactIds", R"([{"kind":"content","slug":"faq"},["skill",{"kind":1,"slug":"b"},"pdf"]])"));
  ASSERT_TRUE(ids) << ids.error();
  EXPECT_EQ(*ids, (Ids{ArtifactIdDto{ArtifactIdDto::Content{"faq"}},
                       ArtifactIdDto{ArtifactIdDto::Skill{ContextScopeDto{ContextScopeDto::Named{"b"}}, "pdf"}}}));
}

}  // namespace
}  // namespace veltrix_lib::ipc::dto
