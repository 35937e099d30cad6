// One-way classification of a layout's copies, and the draft-name look-up.
#include "core/sync/distribution.hpp"

#include <gtest/gtest.h>

#include "core/content_hash.hpp"

namespace veltrix::sync {
namespace {

using Result = std::vector<std::pair<std::string, FileDivergence>>;

// The time is fixed and the executable bits are left at their default, so two observations made
// here differ by content hash alone.
FileObservation seen(std::string_view bytes) { return FileObservation{file_hash_for_sync(bytes), "t"}; }

// A key with a source is Synced when hash and executable bits match its copy, and OutboundOnly
// otherwise, whether or not it was recorded. A recorded key without a source is OutboundDelete,
// even if the copy is already gone, as for agents/b.md. Times play no part.
TEST(DistributionDiff, ClassifiesEveryKeyOnceInByteOrder) {
  struct Case {
    const char* name;
    ObservationMap sources;
    ObservationMap observed;
    KeySet recorded;
    Result expected;
  };
  // 0755 & 0111 is 0111, so that source is executable for everyone while its copy, made by seen(),
  // has the default bits. The CRLF case and the pointer case rest on file_hash_for_sync giving one
  // hash for both line endings, and with or without the last newline, since diff is given hashes
  // and no bytes. In the last case upper-case A sorts before lower-case a, and recorded keys are
  // merged among the sources instead of following them.
  const Case cases[] = {
      {"same hash is synced, whatever the times",
       {{"agents/a.md", seen("x\n")}},
       {{"agents/a.md", FileObservation{file_hash_for_sync("x\n"), "other"}}},
       {"agents/a.md"},
       {{"agents/a.md", FileDivergence::Synced}}},
      {"a copy without its source's executable bits is written again, the bytes alike",
       {{"skills/s/run.sh", FileObservation{file_hash_for_sync("x\n"), "t", 0755 & 0111}}},
       {{"skills/s/run.sh", seen("x\n")}},
       {"skills/s/run.sh"},
       {{"skills/s/run.sh", FileDivergence::OutboundOnly}}},
      {"executable bits that match are synced",
       {{"skills/s/run.sh", FileObservation{file_hash_for_sync("x\n"), "t", 0111}}},
       {{"skills/s/run.sh", FileObservation{file_hash_for_sync("x\n"), "u", 0111}}},
       {"skills/s/run.sh"},
       {{"skills/s/run.sh", FileDivergence::Synced}}},
      {"a CRLF copy of an LF source is synced",
       {{"agents/a.md", seen("a\nb\n")}},
       {{"agents/a.md", seen("a\r\nb\r\n")}},
       {},
       {{"agents/a.md", FileDivergence::Synced}}},
      {"a source gone is withdrawn, copy there or not",
       {},
       {{"agents/a.md", seen("x")}},
       {"agents/a.md", "agents/b.md"},
       {{"agents/a.md", FileDivergence::OutboundDelete}, {"agents/b.md", FileDivergence::OutboundDelete}}},
      {"a copy deleted in the target is written again",
       {{"agents/a.md", seen("x")}},
       {},
       {"agents/a.md"},
       {{"agents/a.md", FileDivergence::OutboundOnly}}},
      {"a source never distributed is written",
       {{"commands/c.md", seen("c")}},
       {},
       {},
       {{"commands/c.md", FileDivergence::OutboundOnly}}},
      {"an edited copy is written",
       {{"commands/c.md", seen("c")}},
       {{"commands/c.md", seen("edited")}},
       {"commands/c.md"},
       {{"commands/c.md", FileDivergence::OutboundOnly}}},
      {"a pointer copy matches the pointer hash it is expected to have",
       {{"memories/AGENTS.md", seen("@AGENTS.md\n")}},
       {{"memories/AGENTS.md", seen("@AGENTS.md")}},
       {"memories/AGENTS.md"},
       {{"memories/AGENTS.md", FileDivergence::Synced}}},
      {"nothing gives nothing", {}, {}, {}, {}},
      {"keys in byte order",
       {{"skills/a/x.md", seen("1")}, {"skills/A/x.md", seen("2")}, {"agents/b.md", seen("3")}},
       {},
       {"skills/a/x.md", "memories/z/AGENTS.md"},
       {{"agents/b.md", FileDivergence::OutboundOnly},
        {"memories/z/AGENTS.md", FileDivergence::OutboundDelete},
        {"skills/A/x.md", FileDivergence::OutboundOnly},
        {"skills/a/x.md", FileDivergence::OutboundOnly}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Compares the whole list, so a key reported twice, left out or out of order fails as surely
    // as a wrong class.
    EXPECT_EQ(distribution::diff(c.sources, c.observed, c.recorded), c.expected);
  }
}

TEST(NameSetLookup, ExactKeysAndPrefixes) {
  const KeySet exact = {"agents/a.md"};
  // The closing slash keeps the match to whole folder names: "skills/draft/SKILL.md" is found,
  // while "skills/drafts/SKILL.md" and "skills/draft" itself are not.
  const KeySet prefixes = {"skills/draft/"};
  struct Case {
    std::string_view key;
    bool found;
  };
  // An exact key has to match to its end, so "agents/a.mdx" is not found although it begins with
  // "agents/a.md".
  for (auto [key, found] : {Case{"agents/a.md", true}, Case{"agents/a.mdx", false},
                            Case{"skills/draft/SKILL.md", true}, Case{"skills/draft", false},
                            Case{"skills/drafts/SKILL.md", false}, Case{"", false}}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(name_set_lookup(exact, prefixes, key), found);
  }
}

}  // namespace
}  // namespace veltrix::sync
