// The companion tool's request files: what decodes, what is acted on, and the answer
// file's name.
#include "app/sync/companion_requests.hpp"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace veltrix_lib::sync {
namespace {

// One request text and what should come of it. The constructor's defaults let a row of just a
// label and a text mean that it decodes and is acted on. A row that decodes without being acted on
// gives an empty failure and then false.
struct FileCase {
  FileCase(const char* l, std::string t, std::string f = "", bool a = true)
      : label(l), text(std::move(t)), failure(std::move(f)), actionable(a) {}
  const char* label;
  std::string text;
  std::string failure;  // empty: decodes
  bool actionable;
};

// Runs each row through the decoder. A row that decodes when it should not, or the reverse, ends
// the whole table, because ASSERT returns from this function. A wrong message or a wrong
// is_actionable is reported and the next row runs.
template <class Request, class Decode>
void expect_cases(Decode decode, std::initializer_list<FileCase> cases) {
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.label);
    auto r = decode(c.text);
    // Rows that should fail compare the complete error text and never look at `actionable`.
    if (c.failure.empty()) {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(is_actionable(*r), c.actionable);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), c.failure);
    }
  }
}

// Ends in a comma, and kTail closes the object, so whatever goes between them has to consist of
// whole members that each end in a comma.
const std::string kHead = R"({"version":1,"id":"req-1","kind":"register_target",)";
const std::string kTail = R"("requested_at":"2026-05-01T10:00:00Z"})";

// A register request of `context` "alpha" and `path` "/w/a" with `extra` members.
std::string registering(std::string_view extra = "") {
  // Without `extra` the text is 121 characters: 51 from kHead, 32 from the context and path
  // members and 38 from kTail. `extra` therefore starts at column 84. The columns in the expected
  // errors count on this, so a change to any of these strings shifts them.
  return kHead + R"("context":"alpha","path":"/w/a",)" + std::string(extra) + kTail;
}

// Decoding and acting are separate steps: versions 0 and 2 and the id `a/b` decode without error
// and are then not acted on. The version has to be a plain integer that fits u32, so 1.0, "1", -1
// and 4294967296, one past the largest value, are errors. Null stands for absent in label, source
// and worktree_dirs, but not in requested_by.
TEST(TargetRequestFile, DecodingAndActing) {
  // A repeated key is an error even with equal values or an unknown name. For `op` the column is
  // 83 + 7 + 1 = 91, the opening quote of the second key. Unknown keys of any type pass, and
  // `Path` is one of them because names are matched with their letter case. The last row may use a
  // position found in kHead, since the text starts with kHead.
  expect_cases<TargetRequest>(decode_target_request, {
      {"minimal", registering()},
      {"version 2 decodes but is not acted on",
       R"({"version":2,"id":"req-1","kind":"register_target","context":"alpha","path":"/w/a","requested_at":"t"})", "",
       false},
      {"version 0", R"({"version":0,"id":"r","kind":"k","context":"c","path":"p","requested_at":"t"})", "", false},
      {"version 1.0", R"({"version":1.0,"id":"r","kind":"k","context":"c","path":"p","requested_at":"t"})",
       "invalid type: floating point `1.0`, expected u32"},
      {"version \"1\"", R"({"version":"1","id":"r","kind":"k","context":"c","path":"p","requested_at":"t"})",
       "invalid type: string \"1\", expected u32"},
      {"version -1", R"({"version":-1,"id":"r","kind":"k","context":"c","path":"p","requested_at":"t"})",
       "invalid value: integer `-1`, expected u32"},
      {"version past u32", R"({"version":4294967296,"id":"r","kind":"k","context":"c","path":"p","requested_at":"t"})",
       "invalid value: integer `4294967296`, expected u32"},
      {"requested_by absent is empty", registering()},
      {"requested_by null", registering(R"("requested_by":null,)"), "invalid type: null, expected a string"},
      {"requested_by text", registering(R"("requested_by":"ops",)")},
      {"label, source and worktree_dirs null", registering(R"("label":null,"source":null,"worktree_dirs":null,)")},
      {"source workflow_root", registering(R"("source":"workflow_root",)")},
      {"source workflow_worktree", registering(R"("source":"workflow_worktree",)")},
      {"source root", registering(R"("source":"root",)"),
       "unknown variant `root`, expected `workflow_root` or `workflow_worktree`"},
      {"worktree_dirs of numbers", registering(R"("worktree_dirs":["a",1],)"),
       "invalid type: integer `1`, expected a string"},
      {"label a number", registering(R"("label":5,)"), "invalid type: integer `5`, expected a string"},
      {"unknown keys of every type",
       registering(R"("op":{"x":[1,null]},"comment":"c","n":1.5,"b":true,"z":null,"list":[],"Path":7,)")},
      {"a kind in other letter case decodes and is answered",
       R"({"version":1,"id":"r","kind":"Register_Target","context":"c","path":"p","requested_at":"t"})"},
      {"path twice, equal values",
       R"({"version":1,"id":"r","kind":"k","context":"c","path":"p","path":"p","requested_at":"t"})",
       "duplicate field `path` at line 1 column 59"},
      {"an unlisted key twice", registering(R"("op":1,"op":1,)"), "duplicate field `op` at line 1 column 91"},
      {"byte-order mark", "\xEF\xBB\xBF" + registering(), "expected value at line 1 column 1"},
      {"blanks and line breaks around", " \t\r\n" + registering() + " \r\n\t\n"},
      {"a second value", registering() + " {}", "trailing characters at line 1 column 123"},
      {"a comment after", registering() + "//", "trailing characters at line 1 column 122"},
      {"no version", R"({"id":"r","kind":"k","context":"c","path":"p","requested_at":"t"})", "missing field `version`"},
      {"no id", R"({"version":1,"kind":"k","context":"c","path":"p","requested_at":"t"})", "missing field `id`"},
      {"no kind", R"({"version":1,"id":"r","context":"c","path":"p","requested_at":"t"})", "missing field `kind`"},
      {"no context for unregister",
       R"({"version":1,"id":"r","kind":"unregister_target","path":"p","requested_at":"t"})",
       "missing field `context`"},
      {"no path", R"({"version":1,"id":"r","kind":"k","context":"c","requested_at":"t"})", "missing field `path`"},
      {"no requested_at", R"({"version":1,"id":"r","kind":"k","context":"c","path":"p"})",
       "missing field `requested_at`"},
      {"an array", R"([1,"r","k","c","p",null,null,null,"","t"])",
       "invalid type: sequence, expected struct TargetRequest"},
      {"a string", R"("request")", "invalid type: string \"request\", expected struct TargetRequest"},
      {"empty file", "", "EOF while parsing a value at line 1 column 0"},
      {"bytes that are not UTF-8", registering("\"label\":\"\xFF\","), "invalid unicode code point at line 1 column 93"},
      {"id with a slash", registering().replace(kHead.find("req-1"), 5, "a/b"), "", false},
  });
}

TEST(TargetRequestFile, FieldsAsWritten) {
  // The worktree entries are full paths here and come back unchanged. Decoding does not filter
  // them; names with a separator are dropped only when a register is carried out.
  auto full = decode_target_request(
      registering(R"("label":"Work","source":"workflow_worktree","worktree_dirs":["/w/a/x","/w/a/y"],)"
                  R"("requested_by":"corvane-cli",)"));
  ASSERT_TRUE(full) << full.error();
  // Filled in field by field and compared as a whole, so a value that landed in the wrong member
  // would show.
  TargetRequest expected;
  expected.version = 1;
  expected.id = "req-1";
  expected.kind = "register_target";
  expected.context = "alpha";
  expected.path = "/w/a";
  expected.label = "Work";
  expected.source = TargetSource::workflow_worktree;
  expected.worktree_dirs = std::vector<std::string>{"/w/a/x", "/w/a/y"};
  expected.requested_by = "corvane-cli";
  expected.requested_at = "2026-05-01T10:00:00Z";
  EXPECT_EQ(*full, expected);

  // A null leaves the three optional members without a value, whereas the requester, which is
  // missing here, becomes an empty string.
  auto minimal = decode_target_request(registering(R"("label":null,"source":null,"worktree_dirs":null,)"));
  ASSERT_TRUE(minimal) << minimal.error();
  EXPECT_EQ(minimal->label, std::nullopt);
  EXPECT_EQ(minimal->source, std::nullopt);
  EXPECT_EQ(minimal->worktree_dirs, std::nullopt);
  EXPECT_EQ(minimal->requested_by, "");
}

// A file read while it is still being written must not pass for a request. The closing brace is
// the last byte, so none of the prefixes, from the empty text to all but that byte, is a complete
// object.
TEST(TargetRequestFile, EveryCutOfAFileFails) {
  const std::string whole = registering(R"("source":"workflow_root","worktree_dirs":["x"],)");
  // Shows that the uncut text decodes, since otherwise the failures below would prove nothing.
  ASSERT_TRUE(decode_target_request(whole));
  for (std::size_t cut = 0; cut < whole.size(); ++cut) {
    SCOPED_TRACE(cut);
    EXPECT_FALSE(decode_target_request(whole.substr(0, cut)));
  }
}

// Left without its closing brace, so a row can append members that start with a comma and then
// close the object. It is 67 characters long: after `,` the second worktree_path starts at column
// 69, and in `} null` the n is at column 70.
const std::string kRelease = R"({"version":1,"id":"rel-1","worktree_path":"/w/a","requested_at":"t")";

// The rules of the target requests hold for this type as well. `path` and `context` are unknown
// keys here, so a number or a null in them is ignored. An id of two dots decodes, but the request
// is not acted on.
TEST(ReleaseRequestFile, DecodingAndActing) {
  expect_cases<ReleaseRequest>(decode_release_request, {
      {"minimal", kRelease + "}"},
      {"version 2 decodes but is not acted on", R"({"version":2,"id":"r","worktree_path":"p","requested_at":"t"})", "",
       false},
      {"version 1.0", R"({"version":1.0,"id":"r","worktree_path":"p","requested_at":"t"})",
       "invalid type: floating point `1.0`, expected u32"},
      {"version \"1\"", R"({"version":"1","id":"r","worktree_path":"p","requested_at":"t"})",
       "invalid type: string \"1\", expected u32"},
      {"requested_by text", kRelease + R"(,"requested_by":"x"})"},
      {"requested_by null", kRelease + R"(,"requested_by":null})", "invalid type: null, expected a string"},
      {"worktree_path twice, equal values", kRelease + R"(,"worktree_path":"/w/a"})",
       "duplicate field `worktree_path` at line 1 column 69"},
      {"byte-order mark", "\xEF\xBB\xBF" + kRelease + "}", "expected value at line 1 column 1"},
      {"blanks and line breaks around", "\n" + kRelease + "}\r\n \t"},
      {"a second value", kRelease + "} null", "trailing characters at line 1 column 70"},
      {"unknown keys of every type", kRelease + R"(,"op":"release","comment":{"a":[true]},"n":-2})"},
      {"register keys are unknown here", kRelease + R"(,"path":5,"context":null})"},
      {"no worktree_path", R"({"version":1,"id":"r","requested_at":"t"})", "missing field `worktree_path`"},
      {"no requested_at", R"({"version":1,"id":"r","worktree_path":"p"})", "missing field `requested_at`"},
      {"no id", R"({"version":1,"worktree_path":"p","requested_at":"t"})", "missing field `id`"},
      {"no version", R"({"id":"r","worktree_path":"p","requested_at":"t"})", "missing field `version`"},
      {"an array", R"([1,"r","p","","t"])", "invalid type: sequence, expected struct ReleaseRequest"},
      {"id of two dots", R"({"version":1,"id":"..","worktree_path":"p","requested_at":"t"})", "", false},
  });
  auto decoded = decode_release_request(kRelease + "}");
  ASSERT_TRUE(decoded) << decoded.error();
  // The values are given in member order: version, id, worktree_path, requested_by, requested_at.
  // The fourth is empty because the text has no requester.
  EXPECT_EQ(*decoded, (ReleaseRequest{1, "rel-1", "/w/a", "", "t"}));
}

// The id becomes the name of the answer file, so it must not be able to point outside the inbox
// folder. Separators, colons and NULs are refused anywhere in it, and `.` and `..` only as the
// whole id. That is why `...` and `.x` pass.
TEST(RequestIds, OnlyAFileStemIsAnswered) {
  struct Case {
    std::string id;
    bool usable;
  };
  // The explicit length of 3 keeps the NUL and the b. Without it the id would be just `a`, which
  // is usable.
  for (const Case& c : {Case{"req-1", true}, Case{"a.b", true}, Case{"...", true}, Case{".x", true},
                        Case{"a/b", false}, Case{"a\\b", false}, Case{"a:b", false}, Case{"..", false},
                        Case{".", false}, Case{"/", false}, Case{std::string("a\0b", 3), false}}) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(is_usable_request_id(c.id), c.usable);
    // `a.b` gives `a.b.done.json`: the suffix is appended and nothing after a dot is replaced. An
    // unusable id gives no name at all.
    EXPECT_EQ(request_answer_file_name(c.id),
              c.usable ? std::optional<std::string>(c.id + ".done.json") : std::nullopt);
    // Kind, context and path stay empty, and the request still counts as actionable when its id is
    // usable. Problems with those members are left to the handler, which can then answer them.
    TargetRequest target;
    target.version = 1;
    target.id = c.id;
    EXPECT_EQ(is_actionable(target), c.usable);
    EXPECT_EQ(is_actionable(ReleaseRequest{1, c.id, "p", "", "t"}), c.usable);
  }
}

TEST(RequestIds, OnlyVersionOneIsActedOn) {
  // Covers both neighbours of 1 and the largest u32 value, so neither a `version >= 1` nor a
  // `version <= 1` check would pass.
  for (std::uint32_t version : {0u, 1u, 2u, 4294967295u}) {
    SCOPED_TRACE(version);
    EXPECT_EQ(is_supported_request_version(version), version == 1);
    EXPECT_EQ(is_actionable(ReleaseRequest{version, "r", "p", "", "t"}), version == 1);
  }
}

}  // namespace
}  // namespace veltrix_lib::sync
