// The rename ledger on real files: the profile-wide one and a real clone's own.
#include "app/pr/rename_ledger.hpp"

#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "app/pr/scope_fixture.hpp"
#include "app/saved_state/store.hpp"
#include "support/expected_matchers.hpp"

namespace veltrix_lib::pr::rename_ledger {
namespace {

using veltrix::testing::Succeeds;

namespace fs = std::filesystem;
using testing::failed;
using testing::ScopeFixture;
using testing::store;
using veltrix::testing::read_file;
using veltrix::testing::write_file;

using Loaded = std::expected<RenameLedger, std::string>;

// 2024-05-01T08:30:00Z, then one second later at every reading.
struct SteppingClock {
  std::chrono::system_clock::time_point next = std::chrono::sys_days{std::chrono::year{2024} / 5 / 1} +
                                               std::chrono::hours(8) + std::chrono::minutes(30);
  // The returned clock holds a pointer to this object, so the object must outlive it. Clocks from
  // one object share `next`: a second call to clock() carries on counting instead of starting
  // over.
  Clock clock() {
    return [this] {
      auto now = next;
      next += std::chrono::seconds(1);
      return now;
    };
  }
};

// Each entry is stored under its own new path, and a later entry with the same new path replaces
// the earlier one. A key that differs from its entry's new_path has to be put in by hand.
RenameLedger ledger_of(std::initializer_list<RenameEntry> entries) {
  RenameLedger ledger;
  for (const RenameEntry& e : entries) ledger.entries.insert_or_assign(e.new_path, e);
  return ledger;
}

struct LedgerFixture : ScopeFixture {
  fs::path unscoped = profile / "rename-ledger.json";
  LedgerFixture() {
    // The clone's own ledger must exist before anything is recorded in it, as both loading and
    // recording refuse a scoped path with no file. EXPECT is used because ASSERT returns from the
    // function, which a constructor does not allow.
    EXPECT_EQ(clone_scope::ensure_clone_scoped_files(scope(), profile, earlier_session),
              (std::expected<void, std::string>{}));
  }
};

TEST(RecordRenameHint, EntriesAreKeyedByTheNewPath) {
  LedgerFixture f;
  // Both kinds of file must give the same results. The clock is made inside the loop, so the
  // stamps start again at 08:30:00 for the second file.
  for (const fs::path& path : {f.unscoped, f.ledger()}) {
    SCOPED_TRACE(path.filename().string());
    SteppingClock time;
    struct Step {
      std::string_view old_path, new_path;
    };
    // Gives back only the last step's result. Each recorded hint takes one clock reading, so the
    // expected seconds below count hints across all the calls.
    const auto record = [&](std::initializer_list<Step> steps) {
      Loaded last;
      for (const Step& s : steps) last = record_rename_hint(path, s.old_path, s.new_path, time.clock());
      return last;
    };
    // Both hints have the key b.md: the one stamped 08:30:00 is replaced by the one stamped
    // 08:30:01.
    ASSERT_EQ(record({{"a.md", "b.md"}, {"c.md", "b.md"}}),
              ledger_of({{"c.md", "b.md", "2024-05-01T08:30:01Z"}}));
    // Recording does not join chains. c.md to b.md stays as it was beside b.md to d.md.
    ASSERT_EQ(record({{"b.md", "d.md"}}), ledger_of({{"c.md", "b.md", "2024-05-01T08:30:01Z"},
                                                     {"b.md", "d.md", "2024-05-01T08:30:02Z"}}));
    // Repeating a hint adds no second entry but renews its stamp, here from 08:30:02 to 08:30:03.
    ASSERT_EQ(record({{"b.md", "d.md"}}), ledger_of({{"c.md", "b.md", "2024-05-01T08:30:01Z"},
                                                     {"b.md", "d.md", "2024-05-01T08:30:03Z"}}));
    EXPECT_EQ(load_rename_ledger(path), ledger_of({{"c.md", "b.md", "2024-05-01T08:30:01Z"},
                                                   {"b.md", "d.md", "2024-05-01T08:30:03Z"}}));
  }
}

TEST(RecordRenameHint, WritesEntriesInKeyOrderAndKeepsTheScope) {
  LedgerFixture f;
  SteppingClock time;
  const std::string scope = testing::scope_text(f.scope());
  // The old path holds one backslash, which must come back unchanged: paths are stored as given,
  // not normalised.
  ASSERT_TRUE(record_rename_hint(f.ledger(), "a\\x.md", "b/x.md", time.clock()));
  const std::string text = read_file(f.ledger());
  // Searches the raw text, since the order of keys is a matter of how the file was written. An
  // absent key gives npos, the largest position.
  const auto at = [&](std::string_view key) { return text.find("\"" + std::string(key) + "\": "); };
  EXPECT_LT(at("captured_at"), at("new_path"));
  EXPECT_LT(at("new_path"), at("old_path"));
  EXPECT_EQ(saved_state::read_saved_state_object_or_message(f.ledger()).value().value(),
            store("{\"_veltrix_store_version\":1,\"clone_scope\":" + scope +
                  R"(,"ledger":{"entries":{"b/x.md":{"captured_at":"2024-05-01T08:30:00Z","new_path":"b/x.md","old_path":"a\\x.md"}}}})"));
}

TEST(LoadRenameLedger, AbsentFiles) {
  LedgerFixture f;
  // With no file, the profile-wide ledger is simply empty, while a clone's ledger is an error,
  // because its file also carries the clone's identity.
  EXPECT_EQ(load_rename_ledger(f.unscoped), RenameLedger{});
  // A copy of the scope with a changed `created` value leads to a path where no ledger was set up;
  // the fixture's own scope stays as it is.
  const fs::path absent = clone_scope::clone_scope_path(
      [&] {
        auto other = f.scope();
        other.clone.git.created += 1;
        return other;
      }(),
      f.profile, clone_scope::CloneScopeKind::RenameLedgerFile);
  EXPECT_EQ(load_rename_ledger(absent), failed("Saved clone identity is missing"));
  EXPECT_EQ(record_rename_hint(absent, "a.md", "b.md"), failed("Saved clone identity is missing"));
  // Even an empty expected ledger does not match an absent scoped file, unlike an absent unscoped
  // one.
  EXPECT_EQ(replace_rename_ledger(absent, {}, {}), (std::expected<void, std::string>(
                                                       std::unexpected(std::string("Saved clone identity is missing")))));
  EXPECT_FALSE(fs::exists(absent));
}

TEST(LoadRenameLedger, EveryFormOfTheLedgerMember) {
  LedgerFixture f;
  const std::string scope = "\"clone_scope\":" + testing::scope_text(f.scope());
  const std::string invalid = "Saved state is invalid; its original file was preserved";
  struct Case {
    std::string ledger;  // the member's text; empty: no member
    Loaded expected;
  };
  // A record may be an object or an array of its fields in order, so ["a","b","t"] reads as old
  // path, new path, stamp. Unknown members are ignored and absent entries mean none, but an entry
  // lacking a field, a stamp that is not text or an array that is too long makes the whole ledger
  // invalid.
  const Case cases[] = {
      {R"({})", RenameLedger{}},
      {R"([{}])", RenameLedger{}},
      {R"([])", RenameLedger{}},
      {R"({"entries":{},"later":1})", RenameLedger{}},
      {R"({"entries":{"b":{"old_path":"a","new_path":"b","captured_at":"t","x":0}}})", ledger_of({{"a", "b", "t"}})},
      {R"([{"b":["a","b","t"]}])", ledger_of({{"a", "b", "t"}})},
      {R"({"entries":{"b":{"old_path":"a","new_path":"b"}}})", failed(invalid)},
      {R"({"entries":{"b":["a","b"]}})", failed(invalid)},
      {R"({"entries":{"b":{"old_path":"a","new_path":"b","captured_at":1}}})", failed(invalid)},
      {R"([{},{}])", failed(invalid)},
      {R"({"entries":[]})", failed(invalid)},
      {R"(null)", failed(invalid)},
      {"", failed("Saved state is missing a required record")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ledger);
    // The unscoped file gets the clone_scope member too, which does not stop it from loading.
    for (const fs::path& path : {f.unscoped, f.ledger()}) {
      std::string text = "{" + scope;
      if (!c.ledger.empty()) text += ",\"ledger\":" + c.ledger;
      write_file(path, text + "}");
      EXPECT_EQ(load_rename_ledger(path), c.expected);
    }
  }
}

TEST(ReplaceRenameLedger, WritesOnlyOverTheExpectedLedgerAndKeepsTheRest) {
  LedgerFixture f;
  SteppingClock time;
  const Loaded first = record_rename_hint(f.ledger(), "a.md", "b.md", time.clock());
  ASSERT_THAT(first, Succeeds());
  const auto before = saved_state::read_saved_state_object_or_message(f.ledger()).value().value();

  const RenameLedger pruned{};
  // The expected ledger equals the stored one, so the write goes through and empties it.
  ASSERT_EQ(replace_rename_ledger(f.ledger(), *first, pruned), (std::expected<void, std::string>{}));
  auto after = saved_state::read_saved_state_object_or_message(f.ledger()).value().value();
  // Only the ledger member is replaced; the clone's identity in the same file must survive.
  EXPECT_EQ(*after.find("clone_scope"), *before.find("clone_scope"));
  EXPECT_EQ(load_rename_ledger(f.ledger()), pruned);

  const Loaded between = record_rename_hint(f.ledger(), "c.md", "d.md", time.clock());
  ASSERT_THAT(between, Succeeds());
  // `pruned` was the stored ledger until c.md to d.md was recorded. The stale expectation is
  // refused, so that hint is not overwritten.
  EXPECT_EQ(replace_rename_ledger(f.ledger(), pruned, ledger_of({{"x", "y", "z"}})),
            (std::expected<void, std::string>(
                std::unexpected(std::string("Rename hints changed; refresh before retrying")))));
  EXPECT_EQ(load_rename_ledger(f.ledger()), *between);

  // An absent unscoped file matches only an empty expected ledger.
  EXPECT_FALSE(replace_rename_ledger(f.unscoped, *between, pruned));
  EXPECT_FALSE(fs::exists(f.unscoped));
  // The empty expectation matches the absent file, and the write creates it.
  EXPECT_EQ(replace_rename_ledger(f.unscoped, pruned, *between), (std::expected<void, std::string>{}));
  EXPECT_EQ(load_rename_ledger(f.unscoped), *between);
}

TEST(ReplaceRenameLedger, EqualityIsSameKeysAndSameThreeTexts) {
  const RenameLedger base = ledger_of({{"a", "b", "t"}});
  EXPECT_EQ(base, ledger_of({{"a", "b", "t"}}));
  EXPECT_NE(base, ledger_of({{"a", "b", "u"}}));
  EXPECT_NE(base, ledger_of({{"x", "b", "t"}}));
  EXPECT_NE(base, ledger_of({{"a", "b", "t"}, {"b", "c", "t"}}));
  // Built without ledger_of, which would use the key b. The entry's three texts equal those in
  // `base`, so only the key makes the difference.
  RenameLedger rekeyed;
  rekeyed.entries.emplace("c", RenameEntry{"a", "b", "t"});
  EXPECT_NE(base, rekeyed);
}

}  // namespace
}  // namespace veltrix_lib::pr::rename_ledger
