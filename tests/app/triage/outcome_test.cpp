/*
 * Checks the one-line JSON form of a triage outcome in both directions. outcome_line turns an
 * Outcome into a line and exit_code picks the number that goes with it, while read_outcome turns a
 * whole output back into an Outcome or a reason for refusing it. The reader table does not inspect
 * fields: it sends each accepted value through outcome_line again, so its results mean something
 * only while the writer table passes. The two builders at the top supply outcomes to the writer
 * table.
 */
#include "app/triage/outcome.hpp"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/expected_matchers.hpp"

namespace veltrix_lib::triage {
namespace {

using veltrix::testing::FailsWith;

// Sets only the error, so the rest keeps its defaults. The expected lines show those defaults as
// null paths and launched false.
Outcome failed_session(std::string detail) {
  Outcome outcome;
  outcome.error = OutcomeError{OutcomeError::SessionFailed{std::move(detail)}};
  return outcome;
}

// The folder is copied rather than moved because the next two initializers still read it, and
// designated initializers run in the order written. For "/s" the prompt file becomes
// "/s/prompt.md".
Outcome with_paths(std::string folder, bool launched, std::optional<OutcomeError> error) {
  return Outcome{.session_dir = folder,
                 .prompt_file = folder + "/prompt.md",
                 .context_file = folder + "/context.md",
                 .launched = launched,
                 .error = std::move(error)};
}

TEST(TriageOutcomeLine, EveryKeyInOrderWithItsExitCode) {
  struct Case {
    Outcome outcome;
    // Includes the closing line feed, which is part of what outcome_line returns.
    std::string line;
    std::uint32_t code;
  };
  // No error gives 0, the missing program gives 2, and both failures that carry a detail give 1.
  // The line feed is a separate literal because a raw string would keep the backslash and the n as
  // two characters.
  const Case cases[] = {
      {with_paths("/s", true, std::nullopt),
       R"({"session_dir":"/s","prompt_file":"/s/prompt.md","context_file":"/s/context.md","launched":true,"error":null})"
       "\n",
       0},
      {with_paths("/s", false, OutcomeError{OutcomeError::ClaudeMissing{}}),
       R"({"session_dir":"/s","prompt_file":"/s/prompt.md","context_file":"/s/context.md","launched":false,"error":{"kind":"claude_missing"}})"
       "\n",
       2},
      {with_paths("/s", false, OutcomeError{OutcomeError::LaunchFailed{"no terminal"}}),
       R"({"session_dir":"/s","prompt_file":"/s/prompt.md","context_file":"/s/context.md","launched":false,"error":{"kind":"launch_failed","detail":"no terminal"}})"
       "\n",
       1},
      {failed_session("x"),
       R"({"session_dir":null,"prompt_file":null,"context_file":null,"launched":false,"error":{"kind":"session_failed","detail":"x"}})"
       "\n",
       1},
      // Backslash and quote escaped, the solidus and non-ASCII raw, control characters
      // as short or \u escapes.
      {failed_session("/a\\b \"é\"\t\x01"),
       "{\"session_dir\":null,\"prompt_file\":null,\"context_file\":null,\"launched\":false,"
       "\"error\":{\"kind\":\"session_failed\",\"detail\":\"/a\\\\b \\\"é\\\"\\t\\u0001\"}}\n",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(outcome_line(c.outcome), c.line);
    EXPECT_EQ(exit_code(c.outcome), c.code);
  }
}

// What the reader makes of a child's whole output, written back as a line; none when
// it refuses the output.
TEST(TriageOutcomeReader, ReadsLenientlyByKeysStrictlyByShape) {
  const std::string launched_line =
      R"({"session_dir":"/s","prompt_file":"/s/prompt.md","context_file":"/s/context.md","launched":true,"error":null})";
  // What an object holding nothing but launched false reads as: absent paths and an absent error
  // count as null.
  const std::string only_launched =
      R"({"session_dir":null,"prompt_file":null,"context_file":null,"launched":false,"error":null})";
  // Wraps the JSON of an error in the line the writer gives when all paths are null.
  auto failed = [](std::string error) {
    return R"({"session_dir":null,"prompt_file":null,"context_file":null,"launched":false,"error":)" + error + "}";
  };
  struct Case {
    std::string output;
    // Held without the line feed, which the comparison below adds.
    std::optional<std::string> line;
  };
  // Key order, unknown keys and JSON whitespace at either end do not matter, and launched is the
  // one key that must be there. An error may be an object or an array of kind then detail, and a
  // detail given to claude_missing is dropped. Repeated known keys, wrong types, arrays of the
  // wrong length, a kind in other letter case and any text after the object are refused.
  const Case cases[] = {
      {launched_line + "\n", launched_line},
      {" \t\r\n" + launched_line + "\n\r", launched_line},
      {R"({"error":null,"launched":true,"context_file":"/s/context.md","prompt_file":"/s/prompt.md","session_dir":"/s","extra":[1,{"a":2}]})",
       launched_line},
      {R"({"launched":false})", only_launched},
      {R"({"launched":false,"error":{"detail":"x","kind":"launch_failed"}})",
       failed(R"({"kind":"launch_failed","detail":"x"})")},
      {R"({"launched":false,"error":["session_failed","x"]})", failed(R"({"kind":"session_failed","detail":"x"})")},
      {R"({"launched":false,"error":{"kind":"claude_missing","detail":"x"}})", failed(R"({"kind":"claude_missing"})")},
      {R"({"launched":false,"error":["claude_missing"]})", failed(R"({"kind":"claude_missing"})")},
      // Refused.
      {"", std::nullopt},
      {" \n", std::nullopt},
      {launched_line + "\nx", std::nullopt},
      {launched_line + " ok", std::nullopt},
      {launched_line + launched_line, std::nullopt},
      {R"({"session_dir":"/s"})", std::nullopt},
      {R"({"launched":"true"})", std::nullopt},
      {R"({"launched":true,"launched":true})", std::nullopt},
      {R"({"launched":true,"session_dir":"/a","session_dir":"/b"})", std::nullopt},
      {R"({"launched":true,"session_dir":7})", std::nullopt},
      {"[\"/s\",\"/p\",\"/c\",true,null]", std::nullopt},
      {R"("launched")", std::nullopt},
      {R"({"launched":false,"error":{"kind":"launch_failed"}})", std::nullopt},
      {R"({"launched":false,"error":{"kind":"Launch_failed","detail":"x"}})", std::nullopt},
      {R"({"launched":false,"error":{"kind":"launch_failed","detail":"a","detail":"b"}})", std::nullopt},
      {R"({"launched":false,"error":{"kind":"launch_failed","kind":"launch_failed","detail":"a"}})", std::nullopt},
      {R"({"launched":false,"error":{"detail":"a"}})", std::nullopt},
      {R"({"launched":false,"error":{"kind":7,"detail":"a"}})", std::nullopt},
      {R"({"launched":false,"error":{"kind":"launch_failed","detail":7}})", std::nullopt},
      {R"({"launched":false,"error":[]})", std::nullopt},
      {R"({"launched":false,"error":["launch_failed"]})", std::nullopt},
      {R"({"launched":false,"error":["launch_failed","a","b"]})", std::nullopt},
      {R"({"launched":false,"error":"claude_missing"})", std::nullopt},
      {R"({"launched":false,"error":true})", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    auto read = read_outcome(c.output);
    if (c.line) {
      // Stops here on a refusal, since the next line dereferences the result.
      ASSERT_TRUE(read) << read.error();
      EXPECT_EQ(outcome_line(*read), *c.line + "\n");
    } else {
      // The streamed part runs only when the expectation fails, which is when a value is there to
      // print.
      EXPECT_FALSE(read) << outcome_line(*read);
    }
  }
}

// Compares the whole reason, so a change of wording in the decoder fails here even when the same
// inputs are still refused.
TEST(TriageOutcomeReader, ReasonsAreTheDecoders) {
  EXPECT_THAT(read_outcome(R"({"launched":false,"error":{"kind":"launch_failed"}})"),
              FailsWith("missing field `detail`"));
  EXPECT_THAT(read_outcome(R"({"error":null})"), FailsWith("missing field `launched`"));
  EXPECT_THAT(read_outcome(R"({"launched":false,"error":"claude_missing"})"),
              FailsWith("invalid type: string \"claude_missing\", expected internally tagged enum OutcomeError"));
}

}  // namespace
}  // namespace veltrix_lib::triage
