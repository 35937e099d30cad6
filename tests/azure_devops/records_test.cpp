// The Azure DevOps records decoded from parsed answers, as the client reads them: every
// failure is the one shape error.
#include "azure_devops/records.hpp"

#include <gtest/gtest.h>

#include "core/json/reader.hpp"

namespace veltrix::azure_devops {
namespace {

// The fragment carries no commas of its own: pull_text ends the member before it with one, and
// extra members bring theirs.
constexpr std::string_view kAuthor = R"("createdBy":{"id":"a1","displayName":"Ann"})";

// A pull with the required members, then `extra` members (each with its leading ",").
std::string pull_text(std::string_view id, std::string_view extra = "", std::string_view author = kAuthor) {
  // The id goes in as raw JSON text, so a case can pass a quoted string, null or 1e1. The extra
  // members come last, which lets them repeat a key written earlier.
  return R"({"pullRequestId":)" + std::string(id) +
         R"(,"title":"T","status":"active","sourceRefName":"refs/heads/veltrix/ann/x",)"
         R"("targetRefName":"refs/heads/main","creationDate":"2026-01-02T03:04:05Z",)" +
         std::string(author) + std::string(extra) + "}";
}

std::expected<Pull, DevOpsError> read_pull(const std::string& text) {
  auto value = json::parse(text);
  // A fixture that isn't JSON throws instead of returning an error. Otherwise a typo in a case
  // that expects failure would let it pass for the wrong reason.
  if (!value) throw std::runtime_error("bad fixture: " + text);
  return decode_pull(*value);
}

TEST(DevOpsPullRecord, DecodesOrFailsWithTheShapeError) {
  struct Case {
    std::string text;
    bool decodes;
  };
  // The ids test range and spelling. 4294967295 is 2^32 - 1, the largest value of 32 bits, and one
  // more must fail, not wrap to 0. 12.0 and 1e1 are whole numbers but still fail, since only plain
  // integer digits count.
  for (const auto& [text, decodes] : {
           // Optional members may be null, but one that is present must have the right shape: a
           // repository without an id fails, while an empty forkSource passes. The author needs
           // exactly one of the two name keys, so giving both fails just as giving neither does.
           Case{pull_text("4294967295"), true},
           Case{pull_text("0"), true},
           Case{pull_text("4294967296"), false},
           Case{pull_text("-1"), false},
           Case{pull_text("12.0"), false},
           Case{pull_text("1e1"), false},
           Case{pull_text(R"("12")"), false},
           Case{pull_text("null"), false},
           Case{pull_text("1", R"(,"description":null,"closedDate":null,"mergeStatus":null,"repository":null,"forkSource":null)"), true},
           Case{pull_text("1", R"(,"forkSource":{})"), true},
           Case{pull_text("1", R"(,"forkSource":{"repository":null})"), true},
           Case{pull_text("1", R"(,"repository":{})"), false},
           Case{pull_text("1", R"(,"repository":{"id":7})"), false},
           Case{pull_text("1", R"(,"description":7)"), false},
           Case{pull_text("1", R"(,"unknown":{"deep":[1,2]})"), true},
           Case{pull_text("1", "", R"("createdBy":null)"), false},
           Case{pull_text("1", "", R"("other":1)"), false},
           Case{pull_text("1", "", R"("createdBy":{"id":"a1","providerDisplayName":"Ann"})"), true},
           Case{pull_text("1", "", R"("createdBy":{"id":"a1","displayName":"Ann","providerDisplayName":"Ann"})"), false},
           Case{pull_text("1", "", R"("createdBy":{"id":"a1"})"), false},
           Case{pull_text("1", "", R"("createdBy":["a1","Ann"])"), false},
           Case{R"({"pullRequestId":1,"title":null})", false},
           Case{"[1]", false},
       }) {
    SCOPED_TRACE(text);
    auto pull = read_pull(text);
    EXPECT_EQ(pull.has_value(), decodes);
    if (!pull) {
      EXPECT_EQ(pull.error().display(), "Azure DevOps transport: Unexpected Azure DevOps response shape");
    }
  }
}

TEST(DevOpsPullRecord, KeepsTheMembersItReads) {
  // The extra members open with a second title, after the "T" that pull_text has already written,
  // so the key stands in the text twice.
  auto pull = read_pull(pull_text("42", R"(,"title":"Later","mergeStatus":"queued","repository":{"id":"r1"},)"
                                        R"("forkSource":{"repository":{"id":"f1"}},"closedDate":"c")"));
  ASSERT_TRUE(pull) << pull.error().display();
  EXPECT_EQ(pull->pull_request_id, 42u);
  EXPECT_EQ(pull->title, "Later");  // a repeated key keeps its later value
  EXPECT_EQ(pull->merge_status, "queued");
  EXPECT_EQ(pull->created_by, (Identity{"a1", "Ann"}));
  EXPECT_EQ(pull->repository, PullRepository{"r1"});
  // This has to be an ASSERT, because the next line dereferences the fork source.
  ASSERT_TRUE(pull->fork_source);
  EXPECT_EQ(pull->fork_source->repository, PullRepository{"f1"});
  EXPECT_EQ(pull->closed_date, "c");
  // The text has no description, and an absent member reads as no value, not as an empty string.
  EXPECT_EQ(pull->description, std::nullopt);
}

TEST(DevOpsIdentityAndRepository, EitherNameKeyAndEveryRepositoryMember) {
  // Both name keys fill the same field, so code that uses an Identity can't tell which one the
  // server sent.
  EXPECT_EQ(decode_identity(*json::parse(R"({"id":"u","providerDisplayName":"Prov"})")), (Identity{"u", "Prov"}));
  EXPECT_FALSE(decode_identity(*json::parse(R"({"id":"u"})")));
  // The member x is unknown and is passed over without an error.
  EXPECT_EQ(decode_repository(*json::parse(R"({"id":"r","name":"n","defaultBranch":"refs/heads/main","x":1})")),
            (Repository{"r", "n", "refs/heads/main"}));
  // The texts lack defaultBranch, name and id in turn, and the last has an id of the wrong type,
  // so no member may be missing and a number is not turned into a string.
  for (std::string_view text : {R"({"id":"r","name":"n"})", R"({"id":"r","defaultBranch":"b"})",
                                R"({"name":"n","defaultBranch":"b"})", R"({"id":1,"name":"n","defaultBranch":"b"})"}) {
    SCOPED_TRACE(text);
    auto repository = decode_repository(*json::parse(text));
    ASSERT_FALSE(repository);
    EXPECT_EQ(repository.error().display(), "Azure DevOps transport: Unexpected Azure DevOps response shape");
  }
}

}  // namespace
}  // namespace veltrix::azure_devops
