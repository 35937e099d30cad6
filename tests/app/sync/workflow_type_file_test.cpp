// A context's workflow-type.json: decoding with its defaults, the validity rule, and
// the reading that keeps only valid files.
#include "app/sync/workflow_type_file.hpp"

#include <string>

#include <gtest/gtest.h>

namespace veltrix_lib::sync::workflow_types {
namespace {

// Leaves the object open after the name, so the members must begin with a comma or be empty. This
// prefix is 24 characters long, which matters for the columns in the expected messages.
std::string with(std::string_view members) { return R"({"id":"ops","name":"Ops")" + std::string(members) + "}"; }

// Decoding and validity are separate steps: a file can decode and still be refused, as with
// schema_version 2 or a blank id. Null is accepted for version and for a repository's
// default_base, but not for schema_version, description, suggested_repos or required. Objects must
// be written as objects, with no positional array form, and unknown keys are ignored at both
// levels.
TEST(WorkflowTypeFileReading, DecodingAndValidity) {
  struct Case {
    // The defaults let an accepted text be written with label and text alone. When a failure is
    // given, valid is not looked at.
    Case(const char* l, std::string t, std::string f = "", bool v = true)
        : label(l), text(std::move(t)), failure(std::move(f)), valid(v) {}
    const char* label;
    std::string text;
    std::string failure;  // empty: decodes
    bool valid;
  };
  // Messages are compared in full, so the columns depend on the exact text. A repeated key is
  // reported at its opening quote: after the 24-character prefix, the second "name" in the
  // repository starts at column 57. The u32 limit is tested with 4294967296, one more than the
  // largest value. The blank id reaches the decoder as JSON escapes and becomes real whitespace,
  // including a no-break space, only after decoding.
  for (const Case& c : std::initializer_list<Case>{
           {"id and name only", with("")},
           {"schema_version 0", with(R"(,"schema_version":0)")},
           {"schema_version 1", with(R"(,"schema_version":1)")},
           {"schema_version 2 decodes but is not valid", with(R"(,"schema_version":2)"), "", false},
           {"schema_version -1", with(R"(,"schema_version":-1)"), "invalid value: integer `-1`, expected u32"},
           {"schema_version 1.5", with(R"(,"schema_version":1.5)"), "invalid type: floating point `1.5`, expected u32"},
           {"schema_version null", with(R"(,"schema_version":null)"), "invalid type: null, expected u32"},
           {"description null", with(R"(,"description":null)"), "invalid type: null, expected a string"},
           {"description empty", with(R"(,"description":"")")},
           {"version null", with(R"(,"version":null)")},
           {"version 3", with(R"(,"version":3)")},
           {"version 1.0", with(R"(,"version":1.0)"), "invalid type: floating point `1.0`, expected u32"},
           {"version past u32", with(R"(,"version":4294967296)"), "invalid value: integer `4294967296`, expected u32"},
           {"suggested_repos null", with(R"(,"suggested_repos":null)"), "invalid type: null, expected a sequence"},
           {"empty id", R"({"id":"","name":"Ops"})", "", false},
           {"blank id", "{\"id\":\" \\t\\r\\n \\u00a0\\u2028\",\"name\":\"Ops\"}", "", false},
           {"id with blanks around", R"({"id":" x ","name":"Ops"})"},
           {"empty name", R"({"id":"ops","name":""})"},
           {"no id", R"({"name":"Ops"})", "missing field `id`"},
           {"no name", R"({"id":"ops"})", "missing field `name`"},
           {"a repository without required", with(R"(,"suggested_repos":[{"name":"a","origin_url":"u"}])")},
           {"a repository with required null",
            with(R"(,"suggested_repos":[{"name":"a","origin_url":"u","required":null}])"),
            "invalid type: null, expected a boolean"},
           {"a repository without origin_url", with(R"(,"suggested_repos":[{"name":"a","origin_url":"u"},{"name":"b"}])"),
            "missing field `origin_url`"},
           {"a repository as an array", with(R"(,"suggested_repos":[["a","u",false,null]])"),
            "invalid type: sequence, expected struct SuggestedRepo"},
           {"a repository as a string", with(R"(,"suggested_repos":["a"])"),
            "invalid type: string \"a\", expected struct SuggestedRepo"},
           {"repositories with empty texts", with(R"(,"suggested_repos":[{"name":"","origin_url":""}])")},
           {"unknown keys at both levels",
            with(R"(,"icon":{"a":1},"tags":[1,"x"],"suggested_repos":[{"name":"a","origin_url":"u","x":null}])")},
           {"a listed key twice", R"({"id":"ops","id":"ops","name":"Ops"})", "duplicate field `id` at line 1 column 13"},
           {"a key twice inside a repository",
            with(R"(,"suggested_repos":[{"name":"a","name":"a","origin_url":"u"}])"),
            "duplicate field `name` at line 1 column 57"},
           {"byte-order mark", "\xEF\xBB\xBF" + with(""), "expected value at line 1 column 1"},
           {"blanks and line breaks around", "\r\n " + with("") + " \n\t\r\n"},
           {"a second value", with("") + "\n[]", "trailing characters at line 2 column 1"},
           {"an array", R"(["ops","Ops"])", "invalid type: sequence, expected struct WorkflowTypeFile"},
           {"null", "null", "invalid type: null, expected struct WorkflowTypeFile"},
           {"not UTF-8", R"({"id":"ops","name":")" "\xC3\x28" R"("})", "invalid unicode code point at line 1 column 21"},
       }) {
    SCOPED_TRACE(c.label);
    auto decoded = decode_workflow_type_file(c.text);
    if (c.failure.empty()) {
      ASSERT_TRUE(decoded) << decoded.error();
      EXPECT_EQ(is_valid_workflow_type_file(*decoded), c.valid);
      // The parser joins both steps and gives no reason: a text that does not decode and one that
      // decodes but is not valid both yield nothing.
      EXPECT_EQ(parse_workflow_type_file(c.text), c.valid ? std::optional(*decoded) : std::nullopt);
    } else {
      ASSERT_FALSE(decoded);
      EXPECT_EQ(decoded.error(), c.failure);
      EXPECT_EQ(parse_workflow_type_file(c.text), std::nullopt);
    }
  }
}

TEST(WorkflowTypeFileReading, AbsentKeysTakeTheirDefaults) {
  auto minimal = parse_workflow_type_file(R"({"id":"ops","name":"Ops"})");
  ASSERT_TRUE(minimal);
  // The initializer is positional: schema_version, id, name, description, version,
  // suggested_repos. An absent schema_version reads as 1, while an absent version stays unset.
  EXPECT_EQ(*minimal, (WorkflowTypeFile{1, "ops", "Ops", "", std::nullopt, {}}));

  // The "\n" inside the raw string is a JSON escape, which the decoder turns into the line break
  // expected below. The last repository lists its keys in the other order, which must make no
  // difference.
  auto full = parse_workflow_type_file(R"({
  "schema_version": 0,
  "id": " ops ",
  "name": "Ops",
  "description": "Runs\nthings",
  "version": 7,
  "suggested_repos": [
    {"name": "api", "origin_url": "https://github.com/o/api.git", "required": true, "default_base": "main"},
    {"name": "web", "origin_url": "git@github.com:o/web.git", "default_base": null},
    {"origin_url": "u", "name": "cli"}
  ]
}
)");
  ASSERT_TRUE(full);
  // An explicit 0 is not raised to the default 1, and the blanks around the id are kept. A missing
  // required reads as false, and a default_base that is null or absent reads as unset.
  EXPECT_EQ(*full, (WorkflowTypeFile{0,
                                     " ops ",
                                     "Ops",
                                     "Runs\nthings",
                                     7,
                                     {{"api", "https://github.com/o/api.git", true, "main"},
                                      {"web", "git@github.com:o/web.git", false, std::nullopt},
                                      {"cli", "u", false, std::nullopt}}}));
}

TEST(WorkflowTypeFileReading, EveryCutOfAFileFails) {
  // Must end at its closing brace: with a line break after it, the longest cut would still be a
  // complete file and would decode.
  const std::string whole =
      R"({"schema_version":1,"id":"ops","name":"Ops","suggested_repos":[{"name":"a","origin_url":"u"}]})";
  // Without this, a mistake in the sample itself would make every cut fail and the test pass for
  // the wrong reason.
  ASSERT_TRUE(decode_workflow_type_file(whole));
  // Runs from the empty text to the one that lacks just the final brace.
  for (std::size_t cut = 0; cut < whole.size(); ++cut) {
    SCOPED_TRACE(cut);
    EXPECT_FALSE(decode_workflow_type_file(whole.substr(0, cut)));
  }
}

// Sets the struct directly, without JSON, so that ids the decoder would refuse can be tried, such
// as the lone byte 0xFF, which is not UTF-8.
TEST(WorkflowTypeFileReading, ValidityRule) {
  struct Case {
    std::uint32_t schema_version;
    std::string id;
    bool valid;
  };
  // Versions 0 and 1 are accepted and higher ones refused, up to the largest u32. An id needs one
  // character that is not whitespace: U+0085 and U+3000 count as whitespace, but the zero-width
  // space U+200B does not, so an id of just that character is valid.
  for (const Case& c : {Case{0, "x", true}, Case{1, "x", true}, Case{2, "x", false}, Case{4294967295u, "x", false},
                        Case{1, "", false}, Case{1, " \t\n\r\v\f", false}, Case{1, "\xC2\x85\xE3\x80\x80", false},
                        Case{1, " x ", true}, Case{1, "\xE2\x80\x8B", true}, Case{1, "\xFF", true}}) {
    SCOPED_TRACE(c.id);
    // The name stays at its default, since the rule depends on schema_version and id.
    WorkflowTypeFile file;
    file.schema_version = c.schema_version;
    file.id = c.id;
    EXPECT_EQ(is_valid_workflow_type_file(file), c.valid);
  }
}

}  // namespace
}  // namespace veltrix_lib::sync::workflow_types
