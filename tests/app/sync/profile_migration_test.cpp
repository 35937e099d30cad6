// The rules of the profile migration as tables: the legacy records as they must be
// read, choosing the mounted clone's comparisons, applying a pending comparison,
// placing owned and unreached copies, the migration's change of the state file's
// object, and the two records it keeps there.
#include "app/sync/profile_migration.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "app/sync/legacy_copies_records.hpp"
#include "app/sync/state_file.hpp"
#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
#include "support/expected_matchers.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::sync::profile_migration {
namespace {

using veltrix::testing::Succeeds;

using data_folder::selection::CloneIdentity;
using veltrix::platform::FilesystemIdentity;
using veltrix::sync::CopyParent;
using veltrix::sync::FileSyncSnapshot;
using veltrix::sync::SyncState;
using veltrix::testing::FailsWith;
using veltrix::testing::read_file;
using veltrix::testing::SucceedsWith;
using veltrix::testing::TempDir;
using veltrix::testing::write_file;

// Gives each number an identity of its own and the same number the same one each time. With 5 the
// first id byte is 5 and the creation value 1005; the volume is shared by all.
FilesystemIdentity folder(std::uint8_t n) {
  FilesystemIdentity id;
  id.volume = 7;
  id.file_id[0] = n;
  id.created = 1000 + n;
  return id;
}
// The second folder is offset by 100, so `clone_of(1)` uses 1 and 101 and `clone_of(2)` uses 2 and
// 102. Numbers above 155 would wrap around in the byte.
CloneIdentity clone_of(std::uint8_t n) { return {1, folder(n), folder(n + 100)}; }
const CloneIdentity kMounted = clone_of(1);
const CloneIdentity kOther = clone_of(2);

template <class T>
std::string json_of(const T& value) {
  return veltrix::record::to_json_text(value);
}

// A text that does not parse fails the test at this point but yields null, so the remaining cases
// of a table still run.
veltrix::json::Value parsed(std::string_view text) {
  auto value = veltrix::json::parse(text);
  EXPECT_TRUE(value) << text;
  return value.value_or(veltrix::json::Value(nullptr));
}

// The text must hold an object at its top level.
saved_state::StoreObject store_of(std::string_view text) { return parsed(text).as_object(); }

// All times are one fixed text, so snapshots built here differ in hashes and parent alone. The
// order of the hashes follows the record: data before target.
FileSyncSnapshot snapshot(std::string data_hash, std::string target_hash, std::optional<CopyParent> parent = {}) {
  return {"2025-01-01T00:00:00Z", "2025-01-01T00:00:00Z", std::move(data_hash), "2025-01-01T00:00:00Z",
          std::move(target_hash), std::move(parent)};
}

// The parameters do not follow the order of the record's fields: owner and provider come last so
// that they can be left out. The defaults describe a claude copy of the mounted clone.
Copy copy(std::string context, std::string source, FilesystemIdentity root, std::optional<CopyParent> parent,
          CloneIdentity owner = kMounted, std::string provider = "claude") {
  return {owner, std::move(context), std::move(source), std::move(provider), root, std::move(parent)};
}

// Readers of the legacy records: each case decodes one text as one record.
TEST(LegacyRecords, ReadAsEarlierVersionsWroteThem) {
  const std::string owner = json_of(kMounted);
  const std::string root = json_of(folder(5));
  // Five values without brackets. Each case adds the brackets itself and can append a sixth or
  // seventh value to test the length limits.
  const std::string copy_fields = owner + R"(,"alpha","prompts/a.md","claude",)" + root;
  const std::string row = R"({"data_hash":"d","target_hash":"t"})";
  // Ends with a comma and without a closing brace, so each case has to add at least one member and
  // close the object.
  const std::string receipt = R"({"token":"k","owner":)" + owner +
                              R"(,"context":"alpha","target_id":"t1","source_relative":"a","provider":"claude",)";
  using Decode = std::function<bool(const veltrix::json::Value&)>;
  // The tag argument carries the type, because a lambda's template parameter is awkward to name in
  // a call. The result tells whether decoding succeeded and drops the record.
  auto as = []<class T>(std::type_identity<T>) -> Decode {
    return [](const veltrix::json::Value& value) { return veltrix::record::decode<T>(value).has_value(); };
  };
  // The decoders are named variables because the cases refer to them; a temporary would be gone
  // before the loop calls it.
  const Decode copies = as(std::type_identity<Copies>{});
  const Decode one_copy = as(std::type_identity<Copy>{});
  const Decode legacy_receipt = as(std::type_identity<LegacyReceipt>{});
  const Decode legacy_row = as(std::type_identity<LegacyRow>{});
  const Decode clone_record = as(std::type_identity<CloneRecord>{});
  struct Case {
    const char* label;
    const Decode& decode;
    std::string text;
    bool reads;
  };
  // Records may be objects or arrays by position. An array may omit the optional last value but
  // nothing before it, and may not be longer: a copy reads with five or six values, not with four
  // or seven. A version written as 1.0 is refused although it equals 1.
  const Case cases[] = {
      {"copies without pending comparisons", copies, R"({"version":1,"copies":{}})", true},
      {"copies as an array", copies, R"({"version":1,"copies":[)" + json_of(Copy{}) + "]}", false},
      {"version as a fraction", copies, R"({"version":1.0,"copies":{}})", false},
      {"negative version", copies, R"({"version":-1,"copies":{}})", false},
      {"copies by position, two values", copies, R"([1,{}])", true},
      {"copies by position, one value", copies, R"([1])", false},
      {"copies by position, four values", copies, R"([1,{},[],null])", false},
      {"a copy with a null parent", one_copy, "[" + copy_fields + ",null]", true},
      {"a copy by position, five values", one_copy, "[" + copy_fields + "]", true},
      {"a copy by position, four values", one_copy, "[" + owner + R"(,"alpha","a","claude"])", false},
      {"a copy by position, seven values", one_copy, "[" + copy_fields + ",null,null]", false},
      {"a copy whose context is a number", one_copy, "[" + owner + ",1," + R"("a","claude",)" + root + "]", false},
      {"a row without its times", legacy_row, row, true},
      {"a row without target_hash", legacy_row, R"({"data_hash":"d"})", false},
      {"a row with a number as data_mtime", legacy_row, R"({"data_hash":"d","target_hash":"t","data_mtime":5})",
       false},
      {"a row by position, five values", legacy_row, R"(["","","d","","t"])", true},
      {"a row by position, four values", legacy_row, R"(["","","d",""])", false},
      {"a receipt without before and after", legacy_receipt, receipt + R"("x":1})", true},
      {"a receipt with null rows", legacy_receipt, receipt + R"("before":null,"after":)" + row + "}", true},
      {"a receipt by position, eight values", legacy_receipt,
       R"(["k",)" + owner + R"(,"alpha","t1","a","claude",null,null])", true},
      {"a receipt by position, seven values", legacy_receipt,
       R"(["k",)" + owner + R"(,"alpha","t1","a","claude",null])", false},
      {"a clone record whose state is null", clone_record, R"({"identity":)" + owner + R"(,"state":null})", true},
      {"a clone record without state", clone_record, R"({"identity":)" + owner + "}", false},
      {"a clone record by position, two values", clone_record, "[" + owner + ",[1]]", true},
      {"a clone record by position, one value", clone_record, "[" + owner + "]", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.decode(parsed(c.text)), c.reads) << c.text;
  }
  // The acknowledgements are a set, so "y", "x", "y" leaves two entries. The state is carried as
  // plain JSON and not interpreted here, which is why made-up members are accepted.
  auto record = veltrix::record::decode<CloneRecord>(
      parsed(R"({"identity":)" + owner + R"(,"state":{"b":1,"a":2.50},"distribution_acks":["y","x","y"]})"));
  ASSERT_THAT(record, Succeeds());
  EXPECT_EQ(record->distribution_acks, (std::set<std::string>{"x", "y"}));
  // Keys come out sorted and 2.50 becomes 2.5: the value survives, not its spelling.
  EXPECT_EQ(veltrix::json::write_compact(record->state), R"({"a":2.5,"b":1})");
}

// The owned-copies file as the migration reads it, with the texts that mark it unusable.
TEST(LegacyRecords, TheOwnedCopiesFileIsUsableOnlyAtVersionOne) {
  const std::string a_copy = json_of(copy("alpha", "a", folder(5), std::nullopt));
  const std::string head = R"({"_veltrix_store_version":1,"owned_copies":)";
  struct Case {
    const char* label;
    // Without a value no file is written, which is a different case from an empty or broken file.
    std::optional<std::string> file;
    // Either the number of copies read or the exact error text.
    std::expected<std::size_t, std::string> copies;
  };
  // A missing file counts as zero copies and not as an error. Version 2 and version 1.0 fail with
  // different texts, because the first is a known form of a later version and the second is not a
  // valid version at all. One bad pending row makes the whole file unusable.
  const Case cases[] = {
      {"no file", std::nullopt, 0u},
      {"version 1", head + R"({"version":1,"copies":{"k":)" + a_copy + "}}}", 1u},
      {"version 2", head + R"({"version":2,"copies":{}}})", std::unexpected(std::string(kUnsupportedCopies))},
      {"version 1.0", head + R"({"version":1.0,"copies":{}}})", std::unexpected(std::string(kInvalidCopies))},
      {"no record", R"({"_veltrix_store_version":1})", std::unexpected(std::string(kInvalidCopies))},
      {"a pending row without data_hash",
       head + R"({"version":1,"copies":{},"pending_comparisons":[{"token":"k","owner":)" + json_of(kMounted) +
           R"(,"context":"a","target_id":"t","source_relative":"s","provider":"claude","after":{"target_hash":"t"}}]}})",
       std::unexpected(std::string(kInvalidCopies))},
      {"not JSON", "{", std::unexpected(std::string(saved_state::kInvalid))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A new folder for each case, so no file is left over from the one before.
    TempDir dir;
    if (c.file) write_file(dir / "sync-owned-copies.json", *c.file);
    auto read = read_owned_copies(dir / "sync-owned-copies.json");
    if (c.copies) {
      ASSERT_TRUE(read) << read.error();
      EXPECT_EQ(read->copies.size(), *c.copies);
    } else {
      EXPECT_THAT(read, FailsWith(c.copies.error()));
    }
  }
}

TEST(CloneComparisons, OnlyASchemaThreeStateIsReadByClone) {
  // The record's key and its identity are set separately, since the choice has to go by identity
  // and use the key merely to break a tie.
  const auto record = [](const std::string& key, const CloneIdentity& identity, const std::string& state) {
    return "\"" + key + R"(":{"identity":)" + json_of(identity) + R"(,"state":)" + state + "}";
  };
  const std::string with_a = R"({"schema_version":5,"contexts":{"a":{"targets":{}}}})";
  const std::string with_b = R"({"schema_version":5,"contexts":{"b":{"targets":{}}}})";
  SyncState only_a{5, {}};
  // Indexing a map creates the entry, so this adds an empty context "a".
  only_a.contexts["a"];
  struct Case {
    const char* label;
    std::optional<std::string> file;
    std::expected<SyncState, std::string> state;
  };
  // In the case with two records for the mounted clone, "b" is written first but "a" is chosen, as
  // the smaller key. Key "0" is smaller still and loses because it belongs to another clone. A
  // file without a matching record gives the empty state, while a missing or malformed `clones`
  // member is an error.
  const Case cases[] = {
      {"no file", std::nullopt, SyncState::empty()},
      {"two records of the mounted clone: the first key wins",
       R"({"state":{"schema_version":3,"clones":{)" + record("b", kMounted, with_b) + "," +
           record("a", kMounted, with_a) + "," + record("0", kOther, with_b) + "}}}",
       only_a},
      {"no record of the mounted clone",
       R"({"state":{"schema_version":3,"clones":{)" + record("a", kOther, with_a) + "}}}", SyncState::empty()},
      {"without clones", R"({"state":{"schema_version":3}})",
       std::unexpected(std::string(kInvalidCloneComparisons))},
      {"clones as an array", R"({"state":{"schema_version":3,"clones":[]}})",
       std::unexpected(std::string(kInvalidCloneComparisons))},
      {"the chosen state at version 7",
       R"({"state":{"schema_version":3,"clones":{)" + record("a", kMounted, R"({"schema_version":7})") + "}}}",
       std::unexpected(std::string("sync-state.json is newer than this binary; refusing to overwrite its data"))},
      {"the chosen state is null",
       R"({"state":{"schema_version":3,"clones":{)" + record("a", kMounted, "null") + "}}}",
       std::unexpected(std::string(saved_state::kInvalid))},
      {"schema_version 3 as text", R"({"state":{"schema_version":"3","clones":{}}})",
       std::unexpected(std::string("Invalid sync-state version"))},
      {"a version-4 state that still holds clones", R"({"state":{"schema_version":4,"contexts":{},"clones":{}}})",
       std::unexpected(std::string("The profile of 1.8 has not been migrated yet"))},
      {"a version-4 state", R"({"state":{"schema_version":4,"contexts":{"a":{}}}})", [] {
         // Decoding keeps version 4 as it is. The step up to version 6 belongs to
         // `migrate_state_object`, tested further down.
         SyncState state{4, {}};
         state.contexts["a"];
         return state;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::optional<saved_state::StoreObject> store;
    if (c.file) store = store_of(*c.file);
    // Compares the whole result, so in the failing cases the error text must match too.
    EXPECT_EQ(decode_clone_comparisons("sync-state.json", store, kMounted), c.state);
  }
}

TEST(LegacyReceipts, ApplyOnlyOverTheSnapshotTheyExpect) {
  // Its times differ from those that `snapshot()` writes. A match in the cases below can therefore
  // rest on the two hashes alone.
  const LegacyRow before{"old", "old", "d1", "old", "t1"};
  const LegacyRow after{"s2", "m2", "d2", "tm2", "t2"};
  // The same values as `after` but without a parent, as the legacy row has none to offer.
  const FileSyncSnapshot placed{"s2", "m2", "d2", "tm2", "t2", std::nullopt};
  const CopyParent parent{folder(9), std::nullopt};
  struct Case {
    const char* label;
    std::optional<FileSyncSnapshot> current;
    std::optional<LegacyRow> before;
    std::optional<LegacyRow> after;
    std::optional<FileSyncSnapshot> result;
  };
  // A receipt applies if its before row agrees with the stored hashes, where no row stands for no
  // snapshot. With d1/t1 on both sides the after row is stored, or the snapshot removed if there
  // is none. With tx stored against t1 nothing changes. An applied receipt also drops the old
  // parent.
  const Case cases[] = {
      {"a new copy", std::nullopt, std::nullopt, after, placed},
      {"a before row over no snapshot", std::nullopt, before, after, std::nullopt},
      {"no rows over no snapshot", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"no rows over a snapshot", snapshot("d1", "t1"), std::nullopt, std::nullopt, snapshot("d1", "t1")},
      {"a match by hashes, times and parent aside", snapshot("d1", "t1", parent), before, after, placed},
      {"another target hash", snapshot("d1", "tx"), before, after, snapshot("d1", "tx")},
      {"a removal", snapshot("d1", "t1"), before, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SyncState state = SyncState::empty();
    if (c.current) state.put_file_snapshot("alpha", "t1", std::nullopt, "prompts/a.md", *c.current);
    apply_legacy_receipt({"k", kMounted, "alpha", "t1", "prompts/a.md", "claude", c.before, c.after}, state);
    const FileSyncSnapshot* now = state.file_snapshot("alpha", "t1", std::nullopt, "prompts/a.md");
    // The lookup gives a null pointer for a missing snapshot, which is turned into an empty
    // optional so that it can be compared.
    EXPECT_EQ(now ? std::optional(*now) : std::nullopt, c.result);
  }
}

// Legacy receipts name paths and providers as they used to be. They have to land on the key used
// today, or the comparison would be stored twice under two names.
TEST(LegacyReceipts, AddressTheCurrentKeyAndLayout) {
  SyncState state = SyncState::empty();
  state.put_file_snapshot("team", "t1", std::nullopt, "memories/team/AGENTS.md", snapshot("d1", "t1"));
  const LegacyRow before{"", "", "d1", "", "t1"};
  const LegacyRow after{"", "", "d2", "", "t2"};
  // The receipt names CLAUDE.md while the state holds AGENTS.md. Its before row d1/t1 can match
  // only if the path is translated first; otherwise there would be no snapshot to compare with.
  apply_legacy_receipt({"k", kMounted, "team", "t1", "memories/team/CLAUDE.md", "claude", before, after}, state);
  apply_legacy_receipt({"k", kMounted, "team", "t1", "skills/s/SKILL.md", "codex", std::nullopt, after}, state);
  EXPECT_TRUE(state.contexts["team"].targets["t1"].files.empty());
  const auto& link = state.contexts["team"].targets["t1"].provider_files["claude_link"];
  // One entry and not two: the receipt replaced the stored comparison instead of adding one beside
  // it.
  ASSERT_EQ(link.size(), 1u);
  EXPECT_EQ(link.at("memories/team/AGENTS.md").data_hash, "d2");
  EXPECT_EQ(state.contexts["team"].targets["t1"].provider_files["codex"].at("skills/s/SKILL.md").target_hash, "t2");
}

// Placing copies by the identity of their target's root: the migration's placement
// with the owner test, and the later placement of unreached copies without it.
TEST(CopyPlacement, ParentsGoToTheirSnapshotsAndUnreadableRootsKeepCopies) {
  const CopyParent parent{folder(20), folder(21)};
  const CopyParent other_parent{folder(30), std::nullopt};
  const TargetKey a1{"alpha", "t1"};
  const TargetKey a2{"alpha", "t2"};
  const TargetKey b1{"beta", "t3"};
  // What a placement leaves behind: the copies still waiting and the parent of the one snapshot
  // that starts without one.
  struct Outcome {
    std::vector<std::size_t> unreached;  // positions in the case's copies
    std::optional<CopyParent> placed;    // alpha/t1's prompts/a.md's parent afterwards
  };
  struct Case {
    const char* label;
    // A root without a value is a target whose folder could not be read, which differs from a
    // target that is not listed.
    TargetRootIdentities roots;
    std::vector<Copy> copies;
    // The two outcomes differ just for copies of another clone. With the owner test they are
    // dropped; without it the first is placed in t1, and the second waits because t2 cannot be
    // read.
    Outcome owned;  // place_owned_copies
    Outcome any;    // place_unreached_copies
  };
  // In the mixed case alpha's t1 has root 6 and t2 is unreadable. The copy with root 5 may belong
  // to t2, so it waits. The copy with root 6 matches t1, but b.md already has a parent. The beta
  // copy has no unreadable target in its context, so nothing is left to wait for and it is
  // dropped.
  const Case cases[] = {
      {"a matching root", {{a1, folder(5)}}, {copy("alpha", "prompts/a.md", folder(5), parent)}, {{}, parent},
       {{}, parent}},
      {"a copy without parent", {{a1, folder(5)}}, {copy("alpha", "prompts/a.md", folder(5), std::nullopt)},
       {{}, std::nullopt}, {{}, std::nullopt}},
      {"another context's root", {{b1, folder(5)}}, {copy("alpha", "prompts/a.md", folder(5), parent)},
       {{}, std::nullopt}, {{}, std::nullopt}},
      {"one unreadable root and one unmatched",
       {{a1, folder(6)}, {a2, std::nullopt}},
       {copy("alpha", "prompts/a.md", folder(5), parent), copy("alpha", "prompts/b.md", folder(6), parent),
        copy("beta", "prompts/a.md", folder(5), parent)},
       {{0}, std::nullopt},
       {{0}, std::nullopt}},
      {"two readable roots, neither matching", {{a1, folder(6)}, {a2, folder(7)}},
       {copy("alpha", "prompts/a.md", folder(5), parent)}, {{}, std::nullopt}, {{}, std::nullopt}},
      {"another clone's copies", {{a1, folder(5)}, {a2, std::nullopt}},
       {copy("alpha", "prompts/a.md", folder(5), parent, kOther), copy("alpha", "x", folder(8), parent, kOther)},
       {{}, std::nullopt},
       {{1}, parent}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::map<std::string, Copy> by_key;
    // The keys "a", "b", "c" keep the map in the order of the vector, so both placements see the
    // copies alike and the expected positions hold for both.
    for (std::size_t i = 0; i < c.copies.size(); ++i) by_key.emplace(std::string(1, char('a' + i)), c.copies[i]);
    for (const bool owner_test : {true, false}) {
      SCOPED_TRACE(owner_test ? "owned" : "unreached");
      // A fresh state for each placement, since the first one changes the snapshots it is given.
      SyncState state = SyncState::empty();
      state.put_file_snapshot("alpha", "t1", std::nullopt, "prompts/a.md", snapshot("d", "t"));
      // This snapshot already has a parent that no copy in the table carries, so an overwrite
      // would be noticed.
      state.put_file_snapshot("alpha", "t1", std::nullopt, "prompts/b.md", snapshot("d", "t", other_parent));
      const Outcome& outcome = owner_test ? c.owned : c.any;
      std::vector<Copy> expected;
      for (std::size_t i : outcome.unreached) expected.push_back(c.copies[i]);
      EXPECT_EQ(owner_test ? place_owned_copies(state, by_key, c.roots, kMounted)
                           : place_unreached_copies(state, c.copies, c.roots),
                expected);
      EXPECT_EQ(state.file_snapshot("alpha", "t1", std::nullopt, "prompts/a.md")->parent, outcome.placed);
      // A snapshot that has a parent keeps it.
      EXPECT_EQ(state.file_snapshot("alpha", "t1", std::nullopt, "prompts/b.md")->parent, other_parent);
    }
  }
}

TEST(UnreachedCopies, WrittenInByteOrderAndReadWhole) {
  const Copy kept = copy("alpha", "prompts/a.md", folder(5), CopyParent{folder(6), std::nullopt});
  // Starts with an unusable old list and an unrelated member: the first must be replaced, the
  // second kept.
  saved_state::StoreObject store = store_of(R"({"unreached_copies":[1],"other":true})");
  write_unreached_copies(store, {kept});
  const std::string written = veltrix::json::write_compact(veltrix::json::Value(store));
  // Both searches must find the same position. This pins the start of the list, where `context`
  // comes before `owner` as byte order demands.
  EXPECT_EQ(written.find(R"("unreached_copies":[{"context":"alpha","owner":{"git":)"), written.find("\"unreached"))
      << written;
  EXPECT_NE(written.find(R"("parent":{"claude_alias":null,"directory":)"), std::string::npos) << written;
  EXPECT_EQ(decode_unreached_copies(store), (std::vector<Copy>{kept}));

  // An empty list removes the member and does not leave an empty array behind.
  write_unreached_copies(store, {});
  EXPECT_EQ(veltrix::json::write_compact(veltrix::json::Value(store)), R"({"other":true})");

  struct Case {
    const char* label;
    std::string file;
  };
  // A list is read whole or not at all: a good copy followed by a bad element gives no list, so
  // that a part is never mistaken for everything.
  for (const Case& c : {Case{"absent", "{}"}, Case{"not an array", R"({"unreached_copies":{}})"},
                        Case{"one bad element", R"({"unreached_copies":[)" + json_of(kept) + R"(,{"context":1}]})"}}) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(decode_unreached_copies(store_of(c.file)), std::nullopt);
  }
  EXPECT_EQ(decode_unreached_copies(std::nullopt), std::nullopt);
  TempDir dir;
  // A file that is not JSON gives the same empty answer as one without the member.
  write_file(dir / "sync-state.json", "{");
  EXPECT_EQ(read_unreached_copies(dir / "sync-state.json"), std::nullopt);
}

TEST(KeptProfileRecords, MarkingSetsEveryKeptRecordAndKeepsTheRest) {
  struct Case {
    const char* label;
    std::string content;
    std::string expected;
  };
  // The expected files are spelled out byte by byte. The store version is part of them although
  // the contents written below do not have it, so the write has to add it.
  const std::string head = "{\n  \"_veltrix_store_version\": 1,\n  \"kept_profile_records\": ";
  const std::string state = ",\n  \"state\": {\n    \"schema_version\": 5\n  }\n}";
  // Each kept record becomes true, whatever it was before. If the member is missing, not an object
  // or holds a value that is not a boolean, it is written as an empty object, while the state
  // beside it stays.
  const Case cases[] = {
      {"some kept", R"({"state": {"schema_version": 5}, "kept_profile_records": {"a.json": false, "b.json": true}})",
       head + "{\n    \"a.json\": true,\n    \"b.json\": true\n  }" + state},
      {"no member", R"({"state": {"schema_version": 5}})", head + "{}" + state},
      {"not an object", R"({"state": {"schema_version": 5}, "kept_profile_records": [true]})", head + "{}" + state},
      {"a value not a boolean", R"({"state": {"schema_version": 5}, "kept_profile_records": {"a": false, "b": 1}})",
       head + "{}" + state},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    write_file(dir / "sync-state.json", c.content);
    ASSERT_TRUE(mark_kept_profile_records_reported(dir / "sync-state.json"));
    EXPECT_EQ(read_file(dir / "sync-state.json"), c.expected);
  }
}

// Lenient means without an error, not partial: the text "true" under "b" empties the whole record,
// including the valid entry "a".
TEST(KeptProfileRecords, DecodingIsLenient) {
  EXPECT_TRUE(decode_kept_profile_records(std::nullopt).empty());
  for (const char* text : {R"({"kept_profile_records":"x"})", R"({"kept_profile_records":{"a":false,"b":"true"}})"}) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(decode_kept_profile_records(store_of(text)).empty());
  }
  EXPECT_EQ(decode_kept_profile_records(store_of(R"({"kept_profile_records":{"b":true,"a":false}})")),
            (KeptProfileRecords{{"a", false}, {"b", true}}));
}

// The migration transaction's change of the store object.
TEST(MigrationTransaction, RewritesTheStateAndKeepsWhatItDoesNotOwn) {
  TempDir dir;
  // The test does not create this file. The functions get the stored object as an argument, so
  // what is checked is the change of that object.
  const std::filesystem::path state_file = dir / "sync-state.json";
  storage::RecordWrites writes;
  const CopyParent parent{folder(20), std::nullopt};
  const std::string row = R"({"data_hash":"d1","target_hash":"t1"})";
  // A receipt without a before row, which applies where no snapshot exists yet.
  const auto pending = [&](const CloneIdentity& owner, const std::string& path) {
    return LegacyReceipt{"k", owner, "alpha", "t1", path, "claude", std::nullopt, LegacyRow{"", "", "d1", "", "t1"}};
  };
  LegacyRecords legacy;
  // Copy "a" has the root of t1. Copy "b" has root 6, which matches nothing readable, and since t2
  // of the same context is unreadable it has to wait. One of the two receipts belongs to another
  // clone.
  legacy.copies = Copies{1,
                         {{"a", copy("alpha", "prompts/a.md", folder(5), parent)},
                          {"b", copy("alpha", "prompts/b.md", folder(6), parent)}},
                         {pending(kMounted, "prompts/a.md"), pending(kOther, "prompts/o.md")}};
  legacy.roots = {{{"alpha", "t1"}, folder(5)}, {{"alpha", "t2"}, std::nullopt}};
  legacy.kept = {"sync-repository-handoffs.json"};
  // The outer object holds a member that the migration does not own, and the state holds one
  // called `legacy`. The first has to survive, the second has to go when the state is written
  // anew.
  const std::string stored = R"({"consumed_effects":["x"],"kept_profile_records":{"sync-owned-copies.json":true},
    "state":{"schema_version":3,"legacy":1,"clones":{"c":{"identity":)" +
                             json_of(kMounted) + R"(,"state":{"schema_version":5,"contexts":{}}}}}})";
  auto next = migrate_state_object(state_file, store_of(stored), kMounted, legacy, writes);
  ASSERT_TRUE(next) << next.error();
  EXPECT_EQ(next->find("consumed_effects")->as_array().size(), 1u);
  // The new list of kept names replaces the old one, so the earlier entry is gone. The new name
  // starts at false because it has not been reported yet.
  EXPECT_EQ(veltrix::json::write_compact(*next->find("kept_profile_records")),
            R"({"sync-repository-handoffs.json":false})");
  EXPECT_EQ(decode_unreached_copies(*next), (std::vector<Copy>{legacy.copies->copies.at("b")}));
  // The result goes through the check for a stored state, so the migration may not produce an
  // object that a later load would refuse.
  auto state = storage::check_sync_state_record(state_file, *next);
  ASSERT_TRUE(state) << state.error();
  EXPECT_EQ(state->schema_version, 6u);
  // The clone's state starts without contexts, so the receipt has to create this snapshot before
  // the copy can give it a parent. Placing the copies first would lose the parent.
  EXPECT_EQ(state->file_snapshot("alpha", "t1", std::nullopt, "prompts/a.md")->parent, parent);
  // The receipt of the other clone must leave no trace in this one's state.
  EXPECT_EQ(state->file_snapshot("alpha", "t1", std::nullopt, "prompts/o.md"), nullptr);
  EXPECT_FALSE(next->find("state")->as_object().contains("legacy"));

  // Unusable copies change nothing of the state and leave nothing unreached; no kept
  // names leave the member as it was.
  auto plain = migrate_state_object(
      state_file,
      store_of(R"({"unreached_copies":[],"kept_profile_records":{"a":true},"state":{"schema_version":4,"contexts":{}}})"),
      kMounted, LegacyRecords{}, writes);
  ASSERT_TRUE(plain) << plain.error();
  // The empty list of unreached copies disappears and the version goes from 4 to 6. The record
  // under `kept_profile_records` keeps its value, as no new names were given.
  EXPECT_EQ(veltrix::json::write_compact(veltrix::json::Value(*plain)),
            R"({"kept_profile_records":{"a":true},"state":{"contexts":{},"schema_version":6}})");

  // A state that cannot be chosen by clone makes the whole change fail, even though the legacy
  // records are usable.
  EXPECT_THAT(migrate_state_object(state_file, store_of(R"({"state":{"schema_version":3}})"), kMounted, legacy, writes),
              FailsWith(std::string(kInvalidCloneComparisons)));
  // Without a stored object the migration starts from the empty state and returns a new object
  // that holds nothing else.
  EXPECT_THAT(migrate_state_object(state_file, std::nullopt, kMounted, LegacyRecords{}, writes),
              SucceedsWith(store_of(R"({"state":{"contexts":{},"schema_version":6}})")));
}

}  // namespace
}  // namespace veltrix_lib::sync::profile_migration
