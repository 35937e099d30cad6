// The records read from GitHub's responses: one table per record over its edges.
#include "app/pr/client/records.hpp"

#include <gtest/gtest.h>

#include "core/record/list_text.hpp"
#include "support/expected_matchers.hpp"

namespace veltrix_lib::pr::client {
namespace {

using veltrix::testing::Succeeds;

using veltrix::record::decode_list_text;
using veltrix::record::decode_text;

// Each text and whether it decodes as T.
template <class T>
void expect_reads(const std::vector<std::pair<std::string, bool>>& cases) {
  // The decoder's own message is printed when the outcome is not the expected one, so a wrongly
  // refused text shows its reason.
  for (const auto& [text, decodes] : cases) {
    SCOPED_TRACE(text);
    auto decoded = decode_text<T>(text);
    EXPECT_EQ(decoded.has_value(), decodes) << (decoded ? "decoded" : decoded.error());
  }
}

TEST(ProviderIdResponses, IdsAreDecimalTextAndZeroIsRefusedByName) {
  struct Case {
    // Raw JSON put into the record unquoted, so "\"42\"" stands for a JSON string and "null" for a
    // real null.
    std::string id;
    std::optional<std::string> text;  // none: a failure
    std::string failure = {};          // its message, when it names one
  };
  // The accepted range is 1 to 18446744073709551615, the largest unsigned 64-bit value; one more
  // is refused and does not wrap to 0. Whole numbers written as 42.0 or 4.2e1 are refused too, as
  // the id is kept as decimal text.
  for (const Case& c : {
           Case{"42", "42"},
           Case{"18446744073709551615", "18446744073709551615"},
           Case{"0", std::nullopt, "Invalid provider account ID"},
           Case{"\"42\"", std::nullopt},
           Case{"42.0", std::nullopt},
           Case{"4.2e1", std::nullopt},
           Case{"-1", std::nullopt},
           Case{"18446744073709551616", std::nullopt},
           Case{"null", std::nullopt},
           Case{"true", std::nullopt},
       }) {
    SCOPED_TRACE(c.id);
    const std::string rest = R"(,"login":"a","avatar_url":"u"})";
    // The same id goes through four records, so the rule has to hold wherever an id is read.
    auto user = decode_text<GhUser>(R"({"id":)" + c.id + rest);
    auto pull_user = decode_text<GhPullUser>(R"({"login":"a","id":)" + c.id + "}");
    auto repo = decode_text<GhRepo>(R"({"default_branch":"main","id":)" + c.id + "}");
    auto holder = decode_text<PullRepository>(R"({"id":)" + c.id + "}");
    if (c.text) {
      ASSERT_TRUE(user && pull_user && repo && holder);
      EXPECT_EQ(user->id.text, *c.text);
      EXPECT_EQ(pull_user->id.text, *c.text);
      EXPECT_EQ(repo->id.text, *c.text);
      EXPECT_EQ(holder->id.text, *c.text);
      continue;
    }
    // False only when all four have failed; a single record that accepted the id would trip it.
    ASSERT_FALSE(user || pull_user || repo || holder);
    if (!c.failure.empty()) {
      EXPECT_EQ(user.error(), c.failure);
      EXPECT_EQ(repo.error(), c.failure);
    } else {
      // Zero is the one refusal with a message of its own. The rest, the overflowing and negative
      // numbers included, must report an invalid type.
      EXPECT_NE(user.error(), "Invalid provider account ID");
      EXPECT_NE(user.error().find("invalid type"), std::string::npos) << user.error();
    }
  }
}

TEST(GhUserResponse, ReadsItsFourKeysOnly) {
  // The "name" key is skipped like any unknown key, so display_name stays empty and is not filled
  // from it.
  auto user = decode_text<GhUser>(R"({"login":"ann","id":1,"avatar_url":"u","name":"Ann"})");
  ASSERT_THAT(user, Succeeds());
  EXPECT_EQ(user->display_name, std::nullopt);
  // An unknown key may hold any nested value. A repeated key is refused even when both values
  // agree. White space may surround the object, but a second value after it or a byte order mark
  // before it is refused. Keys match by exact case, so "Login" leaves login absent.
  expect_reads<GhUser>({
      {R"({"login":"a","id":1,"avatar_url":"u","display_name":null})", true},
      {R"({"login":"a","id":1,"avatar_url":"u","display_name":"D","x":{"y":[null]}})", true},
      {R"({"login":"a","id":1})", false},
      {R"({"login":"a","login":"a","id":1,"avatar_url":"u"})", false},
      {R"({"login":"a","id":1,"avatar_url":"u"} )", true},
      {"\n{\"login\":\"a\",\"id\":1,\"avatar_url\":\"u\"}\r\n\t", true},
      {R"({"login":"a","id":1,"avatar_url":"u"} {})", false},
      {"\xEF\xBB\xBF{\"login\":\"a\",\"id\":1,\"avatar_url\":\"u\"}", false},
      {R"("user")", false},
      {R"({"Login":"a","id":1,"avatar_url":"u"})", false},
  });
}

TEST(GhPullUserResponse, RefusesARepeatedLogin) {
  expect_reads<GhPullUser>({
      {R"({"login":"a","id":5})", true},
      {R"({"login":"a","id":5,"login":"a"})", false},
      {R"({"id":5})", false},
  });
}

// The default stands in for an absent key only; an explicit null is a value of the wrong type.
TEST(GhRepoResponse, PrivateDefaultsToFalseButRefusesNull) {
  auto repo = decode_text<GhRepo>(R"({"id":3,"default_branch":"main"})");
  ASSERT_THAT(repo, Succeeds());
  EXPECT_FALSE(repo->is_private);
  expect_reads<GhRepo>({
      {R"({"id":3,"default_branch":"main","private":true})", true},
      {R"({"id":3,"default_branch":"main","private":null})", false},
      {R"({"id":3})", false},
  });
}

TEST(GhErrorBodyResponse, MessageMayBeMissingOrNull) {
  // No key is required, so an empty object is a valid error body, but the body must still be an
  // object.
  expect_reads<GhErrorBody>({
      {R"({})", true}, {R"({"message":null})", true}, {R"({"message":"m","errors":[]})", true}, {R"([])", false}});
}

// The usual head, with a repository id of 8 that the tests below read back.
constexpr std::string_view kHead = R"({"ref":"veltrix/ann/x","repo":{"id":8}})";

// The extra text goes in just before the closing brace, so it must be empty or begin with a comma.
// Head and user are whole JSON values, which lets a test pass "null" for either. The number stays
// the first "7" in the text, and the number table below relies on that.
std::string pull(std::string_view extra, std::string_view head = kHead, std::string_view user = R"({"login":"a","id":1})") {
  return R"({"number":7,"title":"T","state":"open","html_url":"h","created_at":"c","head":)" + std::string(head) +
         R"(,"user":)" + std::string(user) + std::string(extra) + "}";
}

TEST(GhPullResponse, OptionalKeysMayBeAbsentOrNullAndNestedRecordsMustHold) {
  auto bare = decode_text<GhPull>(pull(""));
  ASSERT_TRUE(bare.has_value()) << bare.error();
  EXPECT_EQ(bare->body, std::nullopt);
  EXPECT_EQ(bare->base, std::nullopt);
  EXPECT_EQ(bare->head.repo, (PullRepository{ProviderId{"8"}}));
  auto nulls = decode_text<GhPull>(pull(R"(,"body":null,"merged_at":null,"mergeable_state":null,"base":null)"));
  ASSERT_TRUE(nulls.has_value()) << nulls.error();
  // Whole records are compared: an explicit null must leave the same state as an absent key.
  EXPECT_EQ(*nulls, *bare);
  // A repository may be null or absent inside a head or base, but a head needs its ref, and
  // neither head nor user may be null. A zero id in a nested user or repository fails the whole
  // pull.
  expect_reads<GhPull>({
      {pull(R"(,"base":{"ref":"main","repo":null})"), true},
      {pull("", R"({"ref":"x"})"), true},
      {pull("", "null"), false},
      {pull("", R"({"repo":null})"), false},
      {pull("", kHead, "null"), false},
      {pull("", kHead, R"({"login":"a","id":0})"), false},
      {pull("", R"({"ref":"x","repo":{"id":0}})"), false},
      {pull(R"(,"number":7)"), false},
  });
  // Pull numbers are unsigned 32-bit, so 4294967296 is refused, not wrapped to 0. Unlike an id, a
  // pull number may be zero.
  for (const auto& [number, decodes] : std::vector<std::pair<std::string, bool>>{
           {"0", true}, {"4294967295", true}, {"4294967296", false}, {"-1", false}, {"7.0", false}, {"\"7\"", false}}) {
    SCOPED_TRACE(number);
    std::string text = pull("");
    // Replaces the first "7", the number's value: {"number":7, becomes {"number":4294967296, and
    // the rest of the pull stays valid, so the number alone decides.
    text.replace(text.find("7"), 1, number);
    EXPECT_EQ(decode_text<GhPull>(text).has_value(), decodes);
  }
}

TEST(GhPullResponse, AListFailsWholeOnANullOrBadElement) {
  const std::string good = pull("");
  struct Case {
    std::string text;
    // None means that decoding the list must fail, which is different from an empty list with a
    // count of 0.
    std::optional<std::size_t> count;
  };
  for (const Case& c : {
           // One bad element fails the list, even after a good one. Dropping it would give a
           // shorter list that looks complete.
           Case{"[]", 0}, Case{"[" + good + "," + good + "]", 2}, Case{"[" + good + ",null]", std::nullopt},
           Case{"[" + good + R"(,{"number":1})" + "]", std::nullopt},
           Case{"[" + pull("", kHead, R"({"login":"a","id":0})") + "]", std::nullopt},
       }) {
    SCOPED_TRACE(c.text);
    auto list = decode_list_text<GhPull>(c.text);
    ASSERT_EQ(list.has_value(), c.count.has_value());
    if (list) {
      EXPECT_EQ(list->size(), *c.count);
    }
  }
}

TEST(GhPullCreatedResponse, SkipsThePullKeysItDoesNotHold) {
  // Left without its closing brace so that each case can add keys and close the object itself.
  const std::string base = R"({"number":3,"title":"T","html_url":"h","created_at":"c","head":{"ref":"b"})";
  // A state of 5 and a merged_at array would be type errors if they were read; they pass because
  // this record skips both keys. The head is read, so a null there fails.
  expect_reads<GhPullCreated>({
      {base + "}", true},
      {base + R"(,"state":5,"merged_at":[],"user":null,"body":null})", true},
      {base + R"(,"body":"d"})", true},
      {R"({"number":3,"title":"T","html_url":"h","created_at":"c","head":null})", false},
  });
}

TEST(GhPullFileResponse, StatusIsOptionalButNameAndShaAreNot) {
  // The status and old name may be absent, as in the first row; a file without its name or sha is
  // refused.
  expect_reads<GhPullFile>({
      {R"({"filename":"a","sha":"s"})", true},
      {R"({"filename":"b","sha":"s","status":"renamed","previous_filename":"a"})", true},
      {R"({"filename":"a"})", false},
      {R"({"sha":"s"})", false},
  });
}

TEST(GitDataResponses, NestedRecordsAndShaKeysMustBePresentOnce) {
  // Extra keys such as url are skipped at both levels, but the tree must be an object with a sha
  // of its own, and a repeated sha is refused.
  expect_reads<GhCommit>({
      {R"({"sha":"c","tree":{"sha":"t","url":"u"}})", true},
      {R"({"sha":"c","tree":null})", false},
      {R"({"sha":"c","tree":{}})", false},
      {R"({"sha":"c","sha":"c","tree":{"sha":"t"}})", false},
  });
  expect_reads<GhBlobCreated>({{R"({"sha":"b","url":"u"})", true}, {R"({"url":"u"})", false}, {R"({"sha":null})", false}});
  expect_reads<GhTreeCreated>({{R"({"sha":"t"})", true}, {R"({"sha":1})", false}});
  expect_reads<GhBranchResponse>({{R"({"commit":{"sha":"c"},"name":"main"})", true}, {R"({"commit":{}})", false}});
  expect_reads<GhContentsFile>({{R"({"sha":"b","path":"p"})", true}, {R"({})", false}});
  // An empty commit object passes, while the content must be there and not null.
  expect_reads<GhContentsPutResponse>({{R"({"content":{"sha":"b"},"commit":{}})", true}, {R"({"content":null})", false}});
}

TEST(ContentsResponses, EncodingDefaultsToEmptyButRefusesNull) {
  auto file = decode_text<GhContentsFileWithBody>(R"({"sha":"b","content":"aGk=\n"})");
  ASSERT_THAT(file, Succeeds());
  EXPECT_EQ(file->encoding, "");
  // The content is kept as sent: the JSON escape becomes a real line end, and the base64 text is
  // not decoded at this stage.
  EXPECT_EQ(file->content, "aGk=\n");
  expect_reads<GhContentsFileWithBody>({
      {R"({"sha":"b","content":"x","encoding":"base64"})", true},
      {R"({"sha":"b","content":"x","encoding":null})", false},
      {R"({"sha":"b","encoding":"base64"})", false},
  });
}

TEST(RateLimitResponse, RemainingIsAnUnsigned32BitInteger) {
  // The limit, search and rate keys are skipped. The remaining count sits at the largest unsigned
  // 32-bit value, to show that it isn't read as signed.
  auto limit = decode_text<GhRateLimit>(
      R"({"resources":{"core":{"limit":5000,"remaining":4294967295},"search":{}},"rate":{}})");
  ASSERT_THAT(limit, Succeeds());
  EXPECT_EQ(limit->resources.core.remaining, 4294967295u);
  // Each text is spliced in as raw JSON. 4294967296 must fail, since wrapping to 0 would read as
  // an exhausted limit.
  for (const std::string remaining : {"4294967296", "-1", "12.5", "\"1\"", "null"}) {
    SCOPED_TRACE(remaining);
    EXPECT_FALSE(decode_text<GhRateLimit>(R"({"resources":{"core":{"remaining":)" + remaining + "}}}").has_value());
  }
  expect_reads<GhRateLimit>({{R"({"resources":{}})", false}, {R"({"resources":null})", false}});
}

}  // namespace
}  // namespace veltrix_lib::pr::client
