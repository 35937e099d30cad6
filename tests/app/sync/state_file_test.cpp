// sync-state.json and its journal: exact written forms, the version rules, the journal
// checks, the fold and commit rules, and crashes between the two files.
#include "app/sync/state_file.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <set>
#include <tuple>

#include <gtest/gtest.h>

#include "app/saved_state/store.hpp"
#include "app/saved_state/transaction.hpp"
#include "core/json/writer.hpp"
#include "core/record/record.hpp"
#include "core/sync/sync_state_records.hpp"
#include "core/uuid.hpp"
#include "support/expected_matchers.hpp"
#include "support/same_text.hpp"
#include "support/sync_state_text.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::sync::storage {
namespace {

using veltrix::testing::Succeeds;

namespace fs = std::filesystem;
using veltrix::sync::CopyParent;
using veltrix::sync::FileSyncSnapshot;
using veltrix::sync::Provider;
using veltrix::sync::SyncState;
using veltrix::testing::read_file;
using veltrix::testing::sync_state_text;
using veltrix::testing::TempDir;
using veltrix::testing::write_file;
using veltrix::testing::FailsWith;

// kToken1 sorts before kToken2 as text. Journals that list kToken2 first therefore show that
// consumed tokens are written sorted, not in the order in which the journal held them.
constexpr std::string_view kToken1 = "11111111-1111-4111-8111-111111111111";
constexpr std::string_view kToken2 = "22222222-2222-4222-8222-222222222222";

// The fields are filled by position: last sync, data time, data hash, target time, target hash,
// parent. The three times differ, so a writer that swapped two of them would break the exact texts
// below. Both hashes are the same, as after a finished copy, and there is no parent.
FileSyncSnapshot snap(std::string hash) {
  return FileSyncSnapshot{"2026-01-02T03:04:05Z", "2026-01-01T00:00:00Z", hash, "2026-01-01T00:00:01Z", hash,
                          std::nullopt};
}

// Each test gets its own instance and so its own folder. Loads and commits are handed the state
// file's path alone, yet they are expected to fold and clean the journal, so both names must stay
// in one folder and keep exactly these spellings.
class StateFiles : public ::testing::Test {
 protected:
  fs::path state_file() const { return profile_ / "sync-state.json"; }
  fs::path journal() const { return profile_ / "sync-pending-effects.json"; }
  // Wraps the given JSON in the store's envelope without checking or escaping it. The text is
  // compact and no record file is written, so what a load meets here is the state held whole in
  // one file.
  void write_state(std::string_view state) {
    write_file(state_file(), "{\"_veltrix_store_version\":1,\"state\":" + std::string(state) + "}");
  }
  // `version` is the journal's own version inside "pending_effects"; the store version around it
  // stays 1. Passing 2 therefore gives a journal that parses as a store but is refused as
  // unsupported.
  void write_journal(std::string_view receipts, int version = 1) {
    write_file(journal(), "{\"_veltrix_store_version\":1,\"pending_effects\":{\"version\":" + std::to_string(version) +
                              ",\"receipts\":" + std::string(receipts) + "}}");
  }
  // A receipt of team/t1 for `relative` in the native layout.
  static std::string receipt(std::string_view token, std::string_view before, std::string_view after,
                             std::string_view relative = "skills/a/SKILL.md", std::string_view provider = "claude",
                             std::string_view context = "team", std::string_view target = "t1") {
    // `before` and `after` go in as raw JSON, so "null" becomes a real null and snapshot_json() an
    // object. The other arguments are put between quotes unescaped and must hold no quote or
    // backslash themselves.
    return "{\"token\":\"" + std::string(token) + "\",\"context\":\"" + std::string(context) +
           "\",\"target_id\":\"" + std::string(target) + "\",\"source_relative\":\"" + std::string(relative) +
           "\",\"provider\":\"" +
           std::string(provider) + "\",\"before\":" + std::string(before) + ",\"after\":" + std::string(after) + "}";
  }
  // The times are just "t" while snap() uses full ones. The fold cases still expect a `before`
  // made here to match a held snap() of the same hash, so that match cannot depend on the times.
  static std::string snapshot_json(std::string_view hash) {
    return "{\"last_synced_at\":\"t\",\"data_mtime\":\"t\",\"data_hash\":\"" + std::string(hash) +
           "\",\"target_mtime\":\"t\",\"target_hash\":\"" + std::string(hash) + "\"}";
  }

  TempDir profile_;
};

TEST_F(StateFiles, WrittenFormsAreExact) {
  SyncState state;
  FileSyncSnapshot hung = snap("aa");
  // Volume 7, created 9 and a file id whose first byte alone is set: the expected text must show 1
  // followed by fifteen zeros, which fixes the byte order of the list.
  veltrix::platform::FilesystemIdentity folder{7, {}, 9};
  folder.file_id[0] = 1;
  // A parent without an alias is written with "claude_alias" as an explicit null, while a snapshot
  // without a parent leaves the "parent" member out altogether, as the entries for "bb" and "cc"
  // show.
  hung.parent = CopyParent{folder, std::nullopt};
  state.put_file_snapshot("team", "t1", std::nullopt, "skills/a/SKILL.md", hung);
  // No layout is named for this memory or for the skill above, yet the memory is expected under
  // "provider_files" / "claude_link" and the skill under "files": put_file_snapshot() picks the
  // place from the path.
  state.put_file_snapshot("team", "t1", std::nullopt, "memories/AGENTS.md", snap("bb"));
  state.put_file_snapshot("team", "t2", std::nullopt, "agents/b.md", snap("cc"));
  // Two receipts whose effect the committed state holds, listed out of order.
  write_journal("[" + receipt(kToken2, "null", snapshot_json("aa")) + "," +
                receipt(kToken1, "null", snapshot_json("cc"), "agents/b.md", "claude", "team", "t2") + "]");
  // One call has to do three things: write a record file per target, write the state file with
  // both tokens as consumed, and empty the journal. The checks below take these results one after
  // the other.
  ASSERT_TRUE(commit_sync_state(state_file(), state));
  // The state file names one record file per target; the whole reads as one text.
  const RecordNames names = record_names(*saved_state::read_saved_state_object_or_message(state_file()));
  ASSERT_EQ(names.size(), 2u);
  // A record repeats its own context and target beside the copies. That is what lets a load notice
  // that the state file names the record of another target, as a later test does on purpose.
  EXPECT_EQ(read_file(target_records_folder(state_file()) / names.at({"team", "t2"})),
            "{\n  \"_veltrix_store_version\": 1,\n  \"context\": \"team\",\n  \"records\": {\n    \"files\": {\n"
            "      \"agents/b.md\": {\n        \"data_hash\": \"cc\",\n        \"data_mtime\": \"2026-01-01T00:00:00Z\",\n"
            "        \"last_synced_at\": \"2026-01-02T03:04:05Z\",\n        \"target_hash\": \"cc\",\n"
            "        \"target_mtime\": \"2026-01-01T00:00:01Z\"\n      }\n    }\n  },\n  \"target\": \"t2\"\n}");
  // The state file by itself holds record file names, which change when a target changes, so its
  // raw text cannot be compared with a literal. sync_state_text() puts the records back in place
  // and gives the one-file form.
  EXPECT_EQ(sync_state_text(state_file()),
            "{\n"
            "  \"_veltrix_store_version\": 1,\n"
            "  \"consumed_effects\": [\n"
            "    \"11111111-1111-4111-8111-111111111111\",\n"
            "    \"22222222-2222-4222-8222-222222222222\"\n"
            "  ],\n"
            "  \"state\": {\n"
            "    \"contexts\": {\n"
            "      \"team\": {\n"
            "        \"targets\": {\n"
            "          \"t1\": {\n"
            "            \"files\": {\n"
            "              \"skills/a/SKILL.md\": {\n"
            "                \"data_hash\": \"aa\",\n"
            "                \"data_mtime\": \"2026-01-01T00:00:00Z\",\n"
            "                \"last_synced_at\": \"2026-01-02T03:04:05Z\",\n"
            "                \"parent\": {\n"
            "                  \"claude_alias\": null,\n"
            "                  \"directory\": {\n"
            "                    \"created\": 9,\n"
            "                    \"file_id\": [\n"
            "                      1,\n"
            "                      0,\n"
            "                      0,\n"
            "                      0,\n"
            "                      0,\n"
            "                      0,\n"
            "                      0,\n"
            "                      0,\n"
            "                      0,\n"
            "                      0,\n"
            "                      0,\n"
            "                      0,\n"
            "                      0,\n"
            "                      0,\n"
            "                      0,\n"
            "                      0\n"
            "                    ],\n"
            "                    \"volume\": 7\n"
            "                  }\n"
            "                },\n"
            "                \"target_hash\": \"aa\",\n"
            "                \"target_mtime\": \"2026-01-01T00:00:01Z\"\n"
            "              }\n"
            "            },\n"
            "            \"provider_files\": {\n"
            "              \"claude_link\": {\n"
            "                \"memories/AGENTS.md\": {\n"
            "                  \"data_hash\": \"bb\",\n"
            "                  \"data_mtime\": \"2026-01-01T00:00:00Z\",\n"
            "                  \"last_synced_at\": \"2026-01-02T03:04:05Z\",\n"
            "                  \"target_hash\": \"bb\",\n"
            "                  \"target_mtime\": \"2026-01-01T00:00:01Z\"\n"
            "                }\n"
            "              }\n"
            "            }\n"
            "          },\n"
            "          \"t2\": {\n"
            "            \"files\": {\n"
            "              \"agents/b.md\": {\n"
            "                \"data_hash\": \"cc\",\n"
            "                \"data_mtime\": \"2026-01-01T00:00:00Z\",\n"
            "                \"last_synced_at\": \"2026-01-02T03:04:05Z\",\n"
            "                \"target_hash\": \"cc\",\n"
            "                \"target_mtime\": \"2026-01-01T00:00:01Z\"\n"
            "              }\n"
            "            }\n"
            "          }\n"
            "        }\n"
            "      }\n"
            "    },\n"
            "    \"schema_version\": 6\n"
            "  }\n"
            "}");
  // A journal with nothing left in it is kept as an empty, versioned list; it is not deleted.
  EXPECT_EQ(read_file(journal()),
            "{\n  \"_veltrix_store_version\": 1,\n  \"pending_effects\": {\n    \"receipts\": [],\n"
            "    \"version\": 1\n  }\n}");
}

// A snapshot's text written field by field is its record value's, at any depth, with or
// without a parent and an alias, escapes and extreme numbers.
TEST(TargetRecordText, ASnapshotsTextIsItsValuesText) {
  // The largest 64-bit values and file id bytes of 255 would come out changed from a number writer
  // that went through a signed or floating type on the way.
  veltrix::platform::FilesystemIdentity extreme{UINT64_MAX, {}, UINT64_MAX};
  extreme.file_id.fill(255);
  // Empty strings, a quote, a backslash, control characters, a slash and bytes beyond ASCII stand
  // in the fields, so the direct writer must escape or pass each of them just as the value writer
  // does.
  FileSyncSnapshot odd{"2026-01-02T03:04:05.123456789Z", "", "h\"\\\x01\t\xC3\xA9\xE2\x80\xA8", "\x7F/", "", std::nullopt};
  FileSyncSnapshot hung = snap("aa");
  hung.parent = CopyParent{veltrix::platform::FilesystemIdentity{7, {}, 9}, std::nullopt};
  FileSyncSnapshot aliased = snap("bb");
  aliased.parent = CopyParent{extreme, veltrix::platform::FilesystemIdentity{}};
  for (const FileSyncSnapshot& snapshot : {odd, hung, aliased}) {
    // The depth sets the indentation of the nested lines. A snapshot sits at different depths in a
    // record file and in a journal receipt, so the same function has to give the right text at
    // several.
    for (const std::size_t depth : {0u, 1u, 4u}) {
      SCOPED_TRACE(snapshot.data_hash.str() + " at " + std::to_string(depth));
      // Both texts start from "x" because the two functions append: one that cleared its buffer,
      // or indented the opening brace, would show up as a difference.
      std::string direct = "x";
      append_snapshot_text(direct, snapshot, depth);
      std::string valued = "x";
      veltrix::json::append_pretty(valued, veltrix::record::to_value(snapshot), depth);
      EXPECT_EQ(direct, valued);
    }
  }
}

// A record file is made a snapshot at a time and handed on in pieces, never whole; its
// bytes are those of the record as one value.
TEST(TargetRecordText, PiecesMakeTheWholeValuesTextAndStopAtAFailure) {
  using veltrix::platform::SystemError;
  // Builds the record the plain way, as one value tree written by the store's writer, and so gives
  // the reference text for the pieces. The order of the inserts does not matter: "records" goes in
  // last but is written before "target".
  const auto whole_text = [](const RecordToWrite& record) {
    saved_state::StoreObject store;
    store.insert_or_assign(std::string(saved_state::kStoreVersionKey),
                           veltrix::json::Value::from_u64(saved_state::kStoreVersion));
    store.insert_or_assign("context", veltrix::json::Value(std::string(record.context)));
    store.insert_or_assign("target", veltrix::json::Value(std::string(record.target_id)));
    store.insert_or_assign("records", veltrix::record::to_value(*record.target));
    return saved_state::write_saved_state_pretty(store);
  };
  FileSyncSnapshot hung = snap("aa");
  veltrix::platform::FilesystemIdentity folder{7, {}, 9};
  folder.file_id[15] = 255;
  hung.parent = CopyParent{folder, folder};
  veltrix::sync::TargetSyncState empty;
  veltrix::sync::TargetSyncState native;
  native.files.emplace("skills/a/SKILL.md", hung);
  // The path is a key in the record, so the quotes and the tab have to be escaped in member names
  // as well as in values.
  native.files.emplace("agents/\"quoted\"\tand tab.md", snap("bb"));
  veltrix::sync::TargetSyncState layouts = native;
  layouts.provider_files["codex"].emplace("agents/b.md", snap("cc"));
  layouts.provider_files[std::string(veltrix::sync::kClaudeLinkKey)].emplace("memories/AGENTS.md", hung);
  // The index alone creates a layout with no copies in it. The piecewise writer must give the
  // empty member the same form as the value writer, which is easy to miss in a loop over copies.
  layouts.provider_files["empty"];
  veltrix::sync::TargetSyncState large;
  // 3000 native and 3000 codex copies make 6000 entries, enough text to force many pieces and to
  // give the size limit below something to limit.
  for (int i = 0; i < 3000; ++i) {
    large.files.emplace("skills/s-" + std::to_string(i) + "/SKILL.md", hung);
    large.provider_files["codex"].emplace("agents/a-" + std::to_string(i) + ".toml", snap(std::to_string(i)));
  }
  // `target` is a reference on purpose: the loop recognises the large case by its address. With a
  // copy in its place, the address would never match and the check on the number of pieces would
  // be skipped silently.
  struct Case {
    const char* label;
    const veltrix::sync::TargetSyncState& target;
  };
  for (const Case& c : {Case{"no copies", empty}, Case{"native copies", native}, Case{"every layout", layouts},
                        Case{"thousands of copies", large}}) {
    SCOPED_TRACE(c.label);
    const RecordToWrite record{"team \"a\"", "t1", &c.target};
    std::vector<std::string> pieces;
    // The sink gets a view, which does not own its text, so each piece is copied before it is
    // joined with the others after the call.
    ASSERT_THAT(put_target_record(record, [&](std::string_view piece) -> std::expected<void, SystemError> {
                  pieces.emplace_back(piece);
                  return {};
                }),
                Succeeds());
    std::string joined;
    for (const std::string& piece : pieces) {
      // 128 << 10 is 131072 bytes, and every piece has to stay below that. The joined text alone
      // would not show a writer that hands the whole record on at once; this bound and the count
      // of pieces do.
      EXPECT_LT(piece.size(), std::size_t{128} << 10);
      joined += piece;
    }
    EXPECT_TRUE(veltrix::testing::same_text(joined, whole_text(record)));
    if (&c.target == &large) {
      EXPECT_GT(pieces.size(), 10u);
    }
  }
  // The first failure is the answer, and nothing more is handed on.
  int calls = 0;
  // The first call succeeds and the second fails, so the error comes in the middle of the record.
  // A final count of 2 shows that the writer neither tries the piece again nor flushes what it
  // still holds.
  const auto failed = put_target_record({"team", "t1", &large}, [&](std::string_view) -> std::expected<void, SystemError> {
    if (++calls == 2) return std::unexpected(SystemError{.code = ENOSPC, .operation = "write"});
    return {};
  });
  EXPECT_THAT(failed, FailsWith(::testing::Field(&SystemError::code, ENOSPC)));
  EXPECT_EQ(calls, 2);
}

TEST_F(StateFiles, AFirstReceiptCreatesTheJournal) {
  FileSyncSnapshot hung = snap("aa");
  // Both identities are present but all zero. They must be written out in full, since a zero
  // identity is a value and is not the same as an absent one, which is written as null.
  hung.parent = CopyParent{veltrix::platform::FilesystemIdentity{}, veltrix::platform::FilesystemIdentity{}};
  // The journal does not exist yet, and this call has to create it with its envelope. The effect
  // has no `before`, which the receipt states as null, and its path holds a backslash that must be
  // kept and escaped.
  ASSERT_TRUE(record_pending_effect(journal(), {"team", "skills/a\\b.md", Provider::codex, "t1", std::nullopt, hung}));
  auto receipts = read_pending_effects(journal());
  ASSERT_TRUE(receipts && receipts->size() == 1) << (receipts ? "" : receipts.error());
  const std::string& token = receipts->front().token;
  // read_uuid() giving back the same text shows that a fresh token is already in the form it
  // answers. Tokens that come from a file may have other spellings, as the journal checks show.
  EXPECT_EQ(veltrix::read_uuid(token), token);
  std::string zeros;
  // Builds the sixteen lines of a zero file id at the journal's indentation, with a comma after
  // each except the last. The token is not known beforehand, so it is spliced into the expected
  // text in the same way.
  for (int i = 0; i < 16; ++i) zeros += std::string("                0") + (i == 15 ? "\n" : ",\n");
  const std::string identity = "{\n              \"created\": 0,\n              \"file_id\": [\n" + zeros +
                               "              ],\n              \"volume\": 0\n            }";
  EXPECT_EQ(read_file(journal()),
            "{\n"
            "  \"_veltrix_store_version\": 1,\n"
            "  \"pending_effects\": {\n"
            "    \"receipts\": [\n"
            "      {\n"
            "        \"after\": {\n"
            "          \"data_hash\": \"aa\",\n"
            "          \"data_mtime\": \"2026-01-01T00:00:00Z\",\n"
            "          \"last_synced_at\": \"2026-01-02T03:04:05Z\",\n"
            "          \"parent\": {\n"
            "            \"claude_alias\": " + identity + ",\n"
            "            \"directory\": " + identity + "\n"
            "          },\n"
            "          \"target_hash\": \"aa\",\n"
            "          \"target_mtime\": \"2026-01-01T00:00:01Z\"\n"
            "        },\n"
            "        \"before\": null,\n"
            "        \"context\": \"team\",\n"
            "        \"provider\": \"codex\",\n"
            "        \"source_relative\": \"skills/a\\\\b.md\",\n"
            "        \"target_id\": \"t1\",\n"
            "        \"token\": \"" + token + "\"\n"
            "      }\n"
            "    ],\n"
            "    \"version\": 1\n"
            "  }\n"
            "}");
}

// Records may also be read from arrays that list the fields in their declared order instead of
// naming them. These cases fix which trailing fields such an array may leave out.
TEST_F(StateFiles, PositionalForms) {
  struct Case {
    const char* name;
    std::string state;
    bool reads;
  };
  // Last sync, data time, data hash, target time and target hash, with the bracket left open so
  // that a case can close it at once or add a parent as the sixth element.
  const std::string five = "[\"t\",\"t\",\"h\",\"t\",\"h\"";
  const std::string in_file = "{\"contexts\":{\"c\":{\"targets\":{\"t\":{\"files\":{\"k\":";
  // A snapshot may leave its parent out, but a parent may not leave its alias out: [identity,
  // null] reads and [identity] does not. The identity is itself positional, with the volume, the
  // sixteen bytes and the creation value.
  const Case cases[] = {
      {"a five-element snapshot", in_file + five + "]}}}}}}", true},
      {"a two-element parent", in_file + five + ",[[0,[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0],0],null]]}}}}}}", true},
      {"a one-element parent", in_file + five + ",[[0,[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0],0]]]}}}}}}", false},
  };
  for (const auto& [name, state, reads] : cases) {
    SCOPED_TRACE(name);
    write_state(state);
    auto loaded = load_sync_state(state_file());
    EXPECT_EQ(loaded.has_value(), reads) << (loaded ? "" : loaded.error());
  }
  // Six elements end at `before` and lack `after`, so the receipt is refused. With the seventh
  // added below it reads, although both sides are null: the absence of an element counts, not the
  // null in it.
  write_journal("[[\"" + std::string(kToken1) + "\",\"c\",\"t\",\"k\",\"claude\",null]]");
  EXPECT_THAT(read_pending_effects(journal()), FailsWith("Invalid pending distribution effects"));
  write_journal("[[\"" + std::string(kToken1) + "\",\"c\",\"t\",\"k\",\"claude\",null,null]]");
  EXPECT_TRUE(read_pending_effects(journal()));
}

TEST_F(StateFiles, VersionRulesRefuseWithoutRewriting) {
  struct Case {
    std::string state;
    std::string error;
  };
  // The rules these messages stand for: a version above 6 is newer; a version that is no positive
  // whole number is invalid; version 3, or a member such as "clones" or "legacy_claim", means
  // unmigrated; a version 4 state without an object of contexts is incomplete.
  const std::string newer = "sync-state.json is newer than this binary; refusing to overwrite its data";
  const std::string invalid = "Invalid sync-state version";
  const std::string unmigrated = "The profile of 1.8 has not been migrated yet";
  const std::string incomplete = "Saved comparisons are incomplete";
  // 4294967296 is one more than 32 bits can hold: cut down to them it would be 0 and get the
  // message for an invalid version. 5.0 is refused although it equals 5, because the version must
  // be written as a whole number. A null "legacy_claim" counts as well, since its presence
  // decides.
  const Case cases[] = {
      {"{\"schema_version\":7,\"contexts\":{}}", newer},
      {"{\"schema_version\":4294967296,\"contexts\":{}}", newer},
      {"{\"schema_version\":3,\"contexts\":{}}", unmigrated},
      {"{\"schema_version\":0}", invalid},
      {"{\"schema_version\":-1}", invalid},
      {"{\"schema_version\":4.5}", invalid},
      {"{\"schema_version\":5.0,\"contexts\":{}}", invalid},
      {"{\"schema_version\":\"5\"}", invalid},
      {"{\"schema_version\":5,\"contexts\":{},\"clones\":[]}", unmigrated},
      {"{\"contexts\":{},\"legacy_claim\":null}", unmigrated},
      {"{\"schema_version\":4}", incomplete},
      {"{\"schema_version\":4,\"contexts\":[]}", incomplete},
      {"{\"schema_version\":5,\"contexts\":{\"c\":7}}", "Saved state is invalid; its original file was preserved"},
  };
  // A waiting receipt gives the load something to fold and so a reason to write. Without it, an
  // unchanged state file would say little about the refusal.
  write_journal("[" + receipt(kToken1, "null", snapshot_json("aa")) + "]");
  for (const auto& [state, error] : cases) {
    SCOPED_TRACE(state);
    write_state(state);
    const std::string before = read_file(state_file());
    // The check of the parsed record, the load and the commit have to give the same message for
    // the same file, so a caller may use the check alone and still learn what the other two would
    // answer.
    EXPECT_THAT(check_sync_state_record(state_file(), *saved_state::read_saved_state_object_or_message(state_file())),
                FailsWith(error));
    EXPECT_THAT(load_sync_state(state_file()), FailsWith(error));
    // The state handed in is a valid empty one, so the refusal can come only from what the file
    // already holds. A commit reads the file before it replaces it.
    EXPECT_THAT(commit_sync_state(state_file(), SyncState{}), FailsWith(error));
    EXPECT_EQ(read_file(state_file()), before);
  }
  // An envelope without "state" is an error, while a file that does not exist reads as the empty
  // state, as the next test shows. The two must not be treated alike.
  write_file(state_file(), "{\"_veltrix_store_version\":1}");
  EXPECT_THAT(load_sync_state(state_file()), FailsWith("Saved state is missing a required record"));
}

TEST_F(StateFiles, MissingEmptyAndForeignStates) {
  // A missing file is the normal first start: the answer is the empty state, and reading it must
  // not create the file.
  auto missing = load_sync_state(state_file());
  ASSERT_THAT(missing, Succeeds());
  EXPECT_EQ(*missing, SyncState::empty());
  EXPECT_FALSE(fs::exists(state_file()));

  // A state without "schema_version" reads as version 1, and here it needs no "contexts" either,
  // unlike the version 4 cases above. The member "kept" is unknown to the model and has to come
  // through the load and the commit.
  write_state("{\"kept\":{\"x\":1}}");
  auto empty = load_sync_state(state_file());
  ASSERT_THAT(empty, Succeeds());
  EXPECT_EQ(empty->schema_version, 1u);
  // The commit raises the version from 1 to 6 and adds an empty "contexts". There is no target, so
  // the state file names no record either.
  ASSERT_TRUE(commit_sync_state(state_file(), *empty));
  EXPECT_EQ(read_file(state_file()),
            "{\n  \"_veltrix_store_version\": 1,\n  \"state\": {\n    \"contexts\": {},\n    \"kept\": {\n"
            "      \"x\": 1\n    },\n    \"schema_version\": 6\n  }\n}");
  EXPECT_EQ(load_sync_state(state_file())->schema_version, 6u);

  saved_state::StoreObject store;
  // The state is a text where an object belongs. The encoding must report that instead of
  // replacing the member, which would destroy what stood there.
  store.insert_or_assign("state", veltrix::json::Value("text"));
  RecordWrites writes;
  EXPECT_THAT(encode_sync_state(state_file(), store, SyncState{}, writes), FailsWith("Saved comparisons are invalid"));
}

TEST_F(StateFiles, JournalChecks) {
  struct Case {
    std::string journal;
    std::optional<std::string> error;
  };
  const std::string invalid = "Invalid pending distribution effects";
  const std::string upper = "0F1E2D3C-4B5A-4978-8A6B-5C4D3E2F1A0B";
  // Builds a journal of one receipt with null on both sides, so that nothing but the token, path,
  // provider or context under test can be the reason for a refusal.
  auto one = [&](std::string_view token, std::string_view relative = "skills/a/SKILL.md",
                 std::string_view provider = "claude", std::string_view context = "team") {
    return "{\"_veltrix_store_version\":1,\"pending_effects\":{\"version\":1,\"receipts\":[" +
           receipt(token, "null", "null", relative, provider, context) + "]}}";
  };
  // Paths are refused when they are empty, absolute, begin with "./" or hold "..", while an inner
  // ".", a doubled slash and a trailing slash pass. Provider names are case-sensitive. Tokens are
  // accepted with or without hyphens, in upper case, in braces and with the "urn:uuid:" prefix.
  const Case cases[] = {
      {"{\"_veltrix_store_version\":1}", "Missing pending distribution effects"},
      {"{\"_veltrix_store_version\":1,\"pending_effects\":{\"version\":2,\"receipts\":[]}}",
       "Unsupported pending distribution effects"},
      {"{\"_veltrix_store_version\":1,\"pending_effects\":{\"version\":1}}", invalid},
      {one(kToken1, "skills/a/SKILL.md", "Claude"), invalid},
      {one(kToken1, "skills/a/SKILL.md", "claude", ""), invalid},
      {one("not-a-uuid"), invalid},
      {one(kToken1, "../x"), invalid},
      {one(kToken1, "/x"), invalid},
      {one(kToken1, "./x"), invalid},
      {one(kToken1, "a/../b"), invalid},
      {one(kToken1, ""), invalid},
      {one(kToken1, "a/./b"), std::nullopt},
      {one(kToken1, "a//b"), std::nullopt},
      {one(kToken1, "a/b/"), std::nullopt},
      {one("00000000-0000-0000-0000-000000000000"), std::nullopt},
      {one("0f1e2d3c4b5a49788a6b5c4d3e2f1a0b"), std::nullopt},
      {one(upper), std::nullopt},
      {one("{" + upper + "}"), std::nullopt},
      {one("urn:uuid:0f1e2d3c-4b5a-4978-8a6b-5c4d3e2f1a0b"), std::nullopt},
  };
  for (const auto& [journal_text, error] : cases) {
    SCOPED_TRACE(journal_text);
    write_file(journal(), journal_text);
    auto read = read_pending_effects(journal());
    // Both outcomes become an optional message, with nothing standing for a successful read, so a
    // single comparison covers the accepted and the refused journals.
    EXPECT_EQ(read ? std::nullopt : std::optional(read.error()), error);
    // A load has to pass the journal's error on even though no state file exists here. Answering
    // an empty state would hide effects that are still waiting.
    if (error) {
      EXPECT_THAT(load_sync_state(state_file()), FailsWith(*error));
    }
  }
  // Tokens compare as stored: the upper-case one stays so.
  write_file(journal(), one(upper));
  // Tokens are checked for their form but not normalised. Consumed tokens and drops are matched as
  // text, so rewriting one on reading would make it miss its own receipt.
  EXPECT_EQ(read_pending_effects(journal())->front().token, upper);
}

TEST_F(StateFiles, RecordingRefusesWithoutWriting) {
  struct Case {
    const char* name;
    PendingEffect effect;
    std::string error;
  };
  // An empty target has a message of its own, while an empty context and a path that climbs out
  // share the journal's general one. All of them must be found before anything is written.
  const Case cases[] = {
      {"no target", {"team", "a.md", Provider::claude, "", std::nullopt, snap("a")},
       "A distribution effect requires a target id"},
      {"no context", {"", "a.md", Provider::claude, "t1", std::nullopt, snap("a")},
       "Invalid pending distribution effects"},
      {"a parent path", {"team", "../a.md", Provider::claude, "t1", std::nullopt, snap("a")},
       "Invalid pending distribution effects"},
  };
  for (const auto& [name, effect, error] : cases) {
    SCOPED_TRACE(name);
    EXPECT_THAT(record_pending_effect(journal(), effect), FailsWith(error));
    EXPECT_FALSE(fs::exists(journal()));
    const PendingEffect good{"team", "a.md", Provider::claude, "t1", std::nullopt, snap("a")};
    // The refused effect stands between two valid ones, so a writer that went one by one would
    // already have recorded the first. The missing journal shows that a batch is recorded whole or
    // not at all.
    EXPECT_THAT(record_pending_effects(journal(), {good, effect, good}), FailsWith(error));
    EXPECT_FALSE(fs::exists(journal()));
  }
  const PendingEffect good{"team", "a.md", Provider::antigravity, "t1", snap("a"), std::nullopt};
  // Equal effects are not merged: two in one batch and a third by itself make three receipts, each
  // with its own token. This effect has a `before` and no `after`, which is how a removal is
  // recorded.
  ASSERT_TRUE(record_pending_effects(journal(), {good, good}));
  ASSERT_TRUE(record_pending_effect(journal(), good));
  auto receipts = read_pending_effects(journal());
  ASSERT_THAT(receipts, Succeeds());
  ASSERT_EQ(receipts->size(), 3u);
  EXPECT_NE(receipts->at(0).token, receipts->at(1).token);
  EXPECT_EQ(receipts->at(2).provider, "antigravity");
  write_journal("[]", 2);
  const std::string before = read_file(journal());
  EXPECT_THAT(record_pending_effect(journal(), good), FailsWith("Unsupported pending distribution effects"));
  EXPECT_EQ(read_file(journal()), before);
}

// A reading shares the receipts the process keeps of the journal instead of copying
// them: a change of the journal made while a reader holds them leaves that reading as it
// was, and the next reading answers what the file holds, below and past the kept length.
TEST_F(StateFiles, ASharedReadingKeepsWhatItReadWhileTheJournalChanges) {
  const PendingEffect write{"team", "skills/a/SKILL.md", Provider::claude, "t1", std::nullopt, snap("aa")};
  const auto tokens_of_receipts = [](const std::vector<Receipt>& receipts) {
    std::vector<std::string> tokens;
    for (const Receipt& receipt : receipts) tokens.push_back(receipt.token);
    return tokens;
  };
  // 3 receipts lie below the length the process keeps in memory and 1500 above it, so both ways of
  // answering a reading are covered by the same checks.
  for (const std::size_t count : {std::size_t{3}, std::size_t{1500}}) {
    SCOPED_TRACE(count);
    fs::remove(journal());
    auto recorded = record_pending_effects(journal(), std::vector<PendingEffect>(count, write));
    ASSERT_THAT(recorded, Succeeds());
    auto shared = read_shared_pending_effects(journal());
    ASSERT_THAT(shared, Succeeds());
    // The tokens are copied out before the journal changes and serve below as the record of what
    // the shared reading first answered.
    const std::vector<std::string> read = tokens_of_receipts((*shared)->whole());
    ASSERT_EQ(read.size(), count);

    // One receipt is added and the first one dropped while `shared` is still held. From [a, b, c]
    // the file goes to [b, c, d], whereas the held reading must still answer [a, b, c]. Changing
    // the shared receipts in place would break that.
    ASSERT_THAT(record_pending_effect(journal(), write), Succeeds());
    ASSERT_THAT(drop_consumed_effects(journal(), {read.front()}), Succeeds());
    EXPECT_EQ(tokens_of_receipts((*shared)->whole()), read);

    auto now = read_pending_effects(journal());
    ASSERT_THAT(now, Succeeds());
    const std::vector<std::string> after = tokens_of_receipts(*now);
    ASSERT_EQ(after.size(), count);
    // The length is the same before and after, so the contents have to be compared: all but the
    // first of the old tokens must equal all but the last of the new ones.
    EXPECT_EQ(std::vector<std::string>(read.begin() + 1, read.end()),
              std::vector<std::string>(after.begin(), after.end() - 1));
    auto store = saved_state::parse_saved_state_object_or_message(read_file(journal()));
    ASSERT_THAT(store, Succeeds());
    // Decoding the file's bytes anew goes round whatever the process keeps, so a kept list that
    // had drifted from the file would be caught here.
    EXPECT_EQ(now, decode_pending_effects(*store));
  }
}

// Waiting receipts as a batch holds them, counting each one made.
class CountedReceipts final : public ReceiptSource {
 public:
  explicit CountedReceipts(std::vector<Receipt> receipts) : receipts_(std::move(receipts)) {}
  std::size_t size() const override { return receipts_.size(); }
  // The key comes from the stored receipt without raising the count, so look-ups by key stay apart
  // from the making of whole receipts.
  ReceiptKey key(std::size_t i) const override {
    const Receipt& r = receipts_[i];
    return {r.context, r.target_id, r.provider, r.source_relative};
  }
  Receipt receipt(std::size_t i) const override {
    made.fetch_add(1);
    return receipts_[i];
  }
  // Mutable because receipt() is const, and atomic so that the count stays right if receipts are
  // made on more than one thread.
  mutable std::atomic<std::size_t> made{0};

 private:
  std::vector<Receipt> receipts_;
};

// A write batch keeps its effects as waiting receipts, and recorded, the batch is the
// journal's own source of them: each receipt is made once, for its text, and a reading
// or a drop of the batch's tokens makes none; the drop lets go of the batch. Onto a
// journal holding receipts, the batch's follow those in their order.
TEST_F(StateFiles, ABatchsWaitingReceiptsAreMadeOnceAsTheJournalWritesThem) {
  // A waiting receipt has its provider as text already but no token yet. Tokens are given when the
  // batch is recorded, and that call hands them back.
  const Receipt waiting =
      waiting_receipt({"team", "skills/a/SKILL.md", Provider::codex, "t1", std::nullopt, snap("aa")});
  EXPECT_TRUE(waiting.token.empty());
  EXPECT_EQ(waiting.provider, "codex");
  for (const std::size_t before : {std::size_t{0}, std::size_t{2}}) {
    SCOPED_TRACE(before);
    fs::remove(journal());
    std::vector<std::string> earlier;
    if (before != 0) {
      const PendingEffect other{"team", "b.md", Provider::claude, "t1", std::nullopt, snap("b")};
      auto recorded = record_pending_effects(journal(), std::vector<PendingEffect>(before, other));
      ASSERT_THAT(recorded, Succeeds());
      auto read = read_pending_effects(journal());
      ASSERT_THAT(read, Succeeds());
      for (const Receipt& receipt : *read) earlier.push_back(receipt.token);
    }
    auto batch = std::make_shared<CountedReceipts>(std::vector<Receipt>(1500, waiting));
    auto tokens = record_waiting_receipts(journal(), batch);
    ASSERT_THAT(tokens, Succeeds());
    // 1500 receipts and 1500 makings: writing the text needs each one once. A separate pass to
    // check or measure them that made them again would double this number.
    EXPECT_EQ(batch->made.load(), 1500u);
    // The test holds one reference itself, so a count above 1 means the journal's kept state
    // shares the batch instead of having copied its receipts.
    EXPECT_GT(batch.use_count(), 1);
    {
      // The inner block matters: the shared reading must be gone before the count of owners is
      // checked further down, as it may keep the batch alive by itself.
      auto shared = read_shared_pending_effects(journal());
      ASSERT_THAT(shared, Succeeds());
      const JournalReceipts& receipts = **shared;
      ASSERT_EQ(receipts.size(), before + 1500);
      for (std::size_t i = 0; i < receipts.size(); ++i) {
        // Positions below `before` belong to the receipts recorded earlier and must keep their
        // tokens and order; the batch begins right after them, at index 0 or 2.
        if (i < before) {
          EXPECT_EQ(receipts.token(i), earlier[i]);
          continue;
        }
        ASSERT_TRUE(tokens->contains(receipts.token(i))) << i;
        EXPECT_EQ(receipts.key(i).provider, "codex");
      }
      EXPECT_EQ(batch->made.load(), 1500u);
      auto store = saved_state::parse_saved_state_object_or_message(read_file(journal()));
      ASSERT_THAT(store, Succeeds());
      const auto file = decode_pending_effects(*store);
      ASSERT_THAT(file, Succeeds());
      // whole() may have to make the batch's receipts, which is why the count is asserted before
      // this line and read afresh after the block.
      EXPECT_TRUE(receipts.whole() == *file);
    }
    EXPECT_EQ(tokens->size(), 1500u);
    const std::size_t made = batch->made.load();
    ASSERT_THAT(drop_consumed_effects(journal(), *tokens), Succeeds());
    EXPECT_EQ(batch->made.load(), made);
    // Once all its tokens are dropped, the journal has no use for the batch, and the test's
    // pointer must be its one owner again. A kept reference would hold 1500 receipts in memory for
    // nothing.
    EXPECT_EQ(batch.use_count(), 1);
    auto left = read_pending_effects(journal());
    ASSERT_THAT(left, Succeeds());
    std::vector<std::string> left_tokens;
    for (const Receipt& receipt : *left) left_tokens.push_back(receipt.token);
    EXPECT_EQ(left_tokens, earlier);
  }
}

// The journal this process wrote is appended to and cut from its kept text: every text
// written is the store's own writing of it, and a reading answers what the file holds,
// also after another writer changed it, by as little as two tokens of the same length.
TEST_F(StateFiles, KeptJournalTextsAreTheStoresAndAnOutsideChangeIsRead) {
  // Reads the bytes from disk, past anything the process keeps, and checks that they are exactly
  // what the store's writer would give for them. It uses EXPECT, since the ASSERT macros cannot be
  // used in a function that returns a value.
  const auto from_file = [&] {
    const std::string text = read_file(journal());
    auto store = saved_state::parse_saved_state_object_or_message(text);
    EXPECT_THAT(store, Succeeds());
    EXPECT_EQ(text, saved_state::write_saved_state_pretty(**store));
    return decode_pending_effects(*store);
  };
  CopyParent parent{veltrix::platform::FilesystemIdentity{7, {}, 9}, std::nullopt};
  FileSyncSnapshot placed = snap("bb");
  placed.parent = parent;
  const PendingEffect write{"team", "skills/a/SKILL.md", Provider::claude, "t1", std::nullopt, placed};
  const PendingEffect removal{"team", "agents/\"q\".md", Provider::codex, "t2", snap("cc"), std::nullopt};
  auto first = record_pending_effects(journal(), {write, removal, write});
  ASSERT_THAT(first, Succeeds());
  ASSERT_THAT(record_pending_effect(journal(), removal), Succeeds());
  EXPECT_EQ(read_pending_effects(journal()), from_file());
  // The set is sorted by token, so begin() is the smallest token and not necessarily the first
  // receipt. Which of the three goes varies from run to run, and so just the count is fixed: 3 + 1
  // - 1 = 3.
  ASSERT_THAT(drop_consumed_effects(journal(), {*first->begin()}), Succeeds());
  auto left = read_pending_effects(journal());
  ASSERT_THAT(left, Succeeds());
  EXPECT_EQ(left->size(), 3u);
  EXPECT_EQ(left, from_file());

  // Another writer swaps two tokens: same length, other receipts.
  std::string text = read_file(journal());
  const std::string a = left->at(0).token;
  const std::string b = left->at(1).token;
  // The swap goes through a run of '#'. Writing b over a directly would leave b in the text twice,
  // and the next find() could hit the wrong place. All three texts have the same length, so the
  // size of the file does not tell of the change.
  text.replace(text.find(a), a.size(), std::string(a.size(), '#'));
  text.replace(text.find(b), b.size(), a);
  text.replace(text.find(std::string(a.size(), '#')), a.size(), b);
  write_file(journal(), text);
  auto swapped = read_pending_effects(journal());
  ASSERT_THAT(swapped, Succeeds());
  EXPECT_EQ(swapped->at(0).token, b);
  EXPECT_EQ(swapped->at(1).token, a);
  // After the swap, token a belongs to the second receipt. A drop that trusted the kept text would
  // cut the first one instead; b must be left at the front.
  ASSERT_THAT(drop_consumed_effects(journal(), {a}), Succeeds());
  EXPECT_EQ(from_file(), read_pending_effects(journal()));
  EXPECT_EQ(read_pending_effects(journal())->front().token, b);

  // A compact journal from outside is read, kept and rewritten in the store's form.
  write_journal("[" + receipt(kToken1, "null", snapshot_json("dd")) + "]");
  // Appending has to bring the compact text into the store's form, not add pretty lines to it.
  // from_file() checks that form, and the outside receipt must still come first.
  ASSERT_THAT(record_pending_effect(journal(), write), Succeeds());
  auto appended = from_file();
  ASSERT_THAT(appended, Succeeds());
  ASSERT_EQ(appended->size(), 2u);
  EXPECT_EQ(appended->front().token, kToken1);

  // Past the length the process keeps, the same texts and readings.
  auto many = record_pending_effects(journal(), std::vector<PendingEffect>(1000, removal));
  ASSERT_THAT(many, Succeeds());
  EXPECT_EQ(read_pending_effects(journal()), from_file());
  ASSERT_THAT(record_pending_effect(journal(), write), Succeeds());
  EXPECT_EQ(read_pending_effects(journal()), from_file());
  ASSERT_THAT(drop_consumed_effects(journal(), *many), Succeeds());
  EXPECT_THAT(read_pending_effects(journal()), veltrix::testing::SucceedsWith(::testing::SizeIs(3)));
  EXPECT_EQ(read_pending_effects(journal()), from_file());

  // A damaged one is refused and left as it is.
  write_journal("[]", 2);
  const std::string damaged = read_file(journal());
  EXPECT_THAT(read_pending_effects(journal()), FailsWith("Unsupported pending distribution effects"));
  EXPECT_THAT(record_pending_effect(journal(), write), FailsWith("Unsupported pending distribution effects"));
  EXPECT_EQ(read_file(journal()), damaged);
}

// A journal's text is made receipt by receipt, never as one tree: each text written is
// the store's writing of what it holds, past the kept length too, with every character
// a name may hold, beside members of other writers, and from a legacy file.
TEST_F(StateFiles, JournalTextsMadeReceiptByReceiptAreTheStoresText) {
  FileSyncSnapshot placed = snap("h\"\\\x01\t\xC3\xA9\xE2\x80\xA8");
  placed.parent = CopyParent{veltrix::platform::FilesystemIdentity{7, {}, 9}, veltrix::platform::FilesystemIdentity{}};
  const PendingEffect odd{"t\xC3\xA9\"am", "skills/\"q\"\\x/\x7F\x1F\n.md", Provider::codex, "t\\1", std::nullopt, placed};
  const PendingEffect removal{"team", "agents/a.md", Provider::antigravity, "t2", snap("cc"), std::nullopt};
  // The member "other" belongs to another writer. Its keys are out of order and it holds an
  // escaped control character, so copying its raw text would not give the store's form, and
  // leaving it out would lose data.
  const std::string foreign = "{\"_veltrix_store_version\":1,\"other\":{\"b\":[1,\"\\u0002\"],\"a\":null},"
                              "\"pending_effects\":{\"version\":1,\"receipts\":[]}}";
  struct Case {
    const char* name;
    std::size_t count;          // effects recorded, `odd` and `removal` in turn
    std::string start;          // the journal before, or none
    std::vector<std::size_t> batches;  // the recording's batch sizes
  };
  // The batch sizes of a case must add up to its count, as in 1000 + 1 = 1001 or 3 + 1197 = 1200,
  // because they are walked as ranges over one list of effects. An empty `start` means that no
  // journal exists, not that it is an empty file.
  const Case cases[] = {
      {"none yet, one receipt", 1, "", {1}},
      {"an empty journal, odd names in one batch", 2, "{\"_veltrix_store_version\":1,\"pending_effects\":"
                                                     "{\"version\":1,\"receipts\":[]}}", {2}},
      {"at the kept length, then past it", 1001, "", {1000, 1}},
      {"past the kept length at once", 2500, "", {2500}},
      {"beside another writer's member", 1200, foreign, {3, 1197}},
      {"a legacy journal", 3, "{\"pending_effects\":{\"version\":1,\"receipts\":[]}}", {2, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(journal());
    // The cases share one folder, so a copy left by an earlier case would upset the check below on
    // which start makes one.
    fs::remove(fs::path(journal()) += ".legacy-v0");
    if (!c.start.empty()) write_file(journal(), c.start);
    std::vector<PendingEffect> effects;
    // The two kinds alternate, so receipts with and without a parent, and with the null on either
    // side, stand next to each other in the text.
    for (std::size_t i = 0; i < c.count; ++i) effects.push_back(i % 2 == 0 ? odd : removal);
    TokenSet tokens;
    std::size_t from = 0;
    for (const std::size_t size : c.batches) {
      auto recorded = record_pending_effects(
          journal(), {effects.begin() + static_cast<std::ptrdiff_t>(from),
                      effects.begin() + static_cast<std::ptrdiff_t>(from + size)});
      ASSERT_THAT(recorded, Succeeds());
      tokens.insert(*recorded);
      from += size;
    }
    // Checks what is on disk against the store's writing of it and gives the parsed object back,
    // so the later steps decode the file itself and not the process's memory of it.
    const auto written = [&] {
      const std::string text = read_file(journal());
      auto store = saved_state::parse_saved_state_object_or_message(text);
      EXPECT_THAT(store, Succeeds());
      EXPECT_EQ(text, saved_state::write_saved_state_pretty(**store));
      if (c.start == foreign) {
        EXPECT_NE(text.find("\"\\u0002\""), std::string::npos);
      }
      return *store;
    };
    auto receipts = decode_pending_effects(written());
    ASSERT_THAT(receipts, Succeeds());
    ASSERT_EQ(receipts->size(), c.count);
    for (std::size_t i = 0; i < c.count; ++i) {
      const PendingEffect& effect = effects[i];
      const Receipt& receipt = receipts->at(i);
      ASSERT_EQ(std::tie(receipt.context, receipt.source_relative, receipt.target_id, receipt.before, receipt.after),
                std::tie(effect.context, effect.source_relative, effect.target_id, effect.before, effect.after));
      // The provider is compared apart from the other fields because the effect holds an
      // enumerator and the receipt its text.
      EXPECT_EQ(receipt.provider, veltrix::sync::provider_id(effect.provider));
      EXPECT_TRUE(tokens.contains(receipt.token));
    }
    EXPECT_EQ(read_pending_effects(journal()), receipts);
    // Only the journal that began without a store version gets a ".legacy-v0" file beside it. The
    // other starts are empty or open with the version member, so the comparison expects false for
    // them.
    EXPECT_EQ(fs::exists(fs::path(journal()) += ".legacy-v0"), c.start.starts_with("{\"pending"));

    // Dropping all but the last leaves its text; dropping that, an empty list.
    TokenSet all_but_last = tokens;
    all_but_last.erase(receipts->back().token);
    ASSERT_THAT(drop_consumed_effects(journal(), all_but_last), Succeeds());
    EXPECT_EQ(decode_pending_effects(written()), std::vector<Receipt>{receipts->back()});
    // `tokens` still holds those dropped a moment ago. Tokens that are no longer in the journal
    // must be passed over without an error, so that a clean-up can be repeated.
    ASSERT_THAT(drop_consumed_effects(journal(), tokens), Succeeds());
    const auto empty = written();
    EXPECT_THAT(decode_pending_effects(empty), veltrix::testing::SucceedsWith(::testing::IsEmpty()));
    EXPECT_EQ(empty && empty->contains("other"), c.start == foreign);
  }
}

// A long journal cut anywhere is refused by every reader and writer, and left as it is.
TEST_F(StateFiles, ACutLongJournalIsRefusedAndLeftAsItIs) {
  const PendingEffect write{"team", "skills/a/SKILL.md", Provider::claude, "t1", std::nullopt, snap("aa")};
  ASSERT_THAT(record_pending_effects(journal(), std::vector<PendingEffect>(1500, write)), Succeeds());
  const std::string whole = read_file(journal());
  const std::string invalid(saved_state::kInvalid);
  // The cuts start at 0, so an empty file is refused too and not taken for a missing journal. The
  // bound leaves at least two characters off, which means the closing brace is always gone and no
  // cut is a complete text.
  for (std::size_t cut = 0; cut < whole.size() - 1; cut += 9973) {
    SCOPED_TRACE(cut);
    write_file(journal(), whole.substr(0, cut));
    EXPECT_THAT(read_pending_effects(journal()), FailsWith(invalid));
    EXPECT_THAT(record_pending_effect(journal(), write), FailsWith(invalid));
    // The drop asks for nothing to be removed and still has to fail: the journal is read and
    // checked before the tokens are looked at.
    EXPECT_THAT(drop_consumed_effects(journal(), {}), FailsWith(invalid));
    EXPECT_THAT(load_sync_state(state_file()), FailsWith(invalid));
    EXPECT_EQ(read_file(journal()), whole.substr(0, cut));
  }
}

TEST_F(StateFiles, FoldAndCommitRules) {
  const std::string a = snapshot_json("a");
  const std::string b = snapshot_json("b");
  struct Case {
    const char* name;
    std::optional<std::string> held;  // the state's snapshot hash before
    std::string before, after;
    std::optional<std::string> folded;  // after the load
    bool pending_after_commit_of_held;
  };
  // With a receipt from a to b, a held "a" becomes "b", while a held "c" or "b" stays. A null
  // `before` means that no snapshot may stand there, and a null `after` takes the snapshot away.
  const Case cases[] = {
      {"before matches", "a", a, b, "b", true},
      {"neither matches", "c", a, b, "c", false},
      {"after already held", "b", a, b, "b", false},
      {"a null before folds only where none stands", std::nullopt, "null", b, "b", true},
      {"a null before does not replace a snapshot", "a", "null", b, "a", false},
      {"a null after removes", "a", a, "null", std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case uses kToken1 again. A state file still listing it as consumed would have the
    // receipt dropped instead of folded, so every case begins without one.
    fs::remove(state_file());
    SyncState held;
    if (c.held) held.put_file_snapshot("team", "t1", std::nullopt, "skills/a/SKILL.md", snap(*c.held));
    ASSERT_TRUE(commit_sync_state(state_file(), held));
    // A commit of the state as it was keeps a receipt whose `before` it still holds.
    write_journal("[" + receipt(kToken1, c.before, c.after) + "]");
    // A commit keeps a receipt while the committed state still holds its `before`, since the
    // effect is then not in the state yet. Held "a" with a to b stays waiting; held "b" or "c"
    // does not, and the commit clears it.
    ASSERT_TRUE(commit_sync_state(state_file(), held));
    EXPECT_EQ(read_pending_effects(journal())->size(), c.pending_after_commit_of_held ? 1u : 0u);

    // The commit above may have cleared the journal, so the receipt is written again to give the
    // load the same start in every case.
    write_journal("[" + receipt(kToken1, c.before, c.after) + "]");
    auto loaded = load_sync_state(state_file());
    ASSERT_TRUE(loaded) << loaded.error();
    const auto* snapshot = loaded->file_snapshot("team", "t1", std::nullopt, "skills/a/SKILL.md");
    EXPECT_EQ(snapshot ? std::optional(snapshot->data_hash) : std::nullopt, c.folded);
    // A load leaves no receipt behind, whether it applied it or passed it over.
    EXPECT_TRUE(read_pending_effects(journal())->empty());
  }
}

TEST(TokenSets, HoldEachTokenOnceInOrderThroughEveryChange) {
  using Tokens = std::vector<std::string>;
  const auto listed = [](const TokenSet& set) { return Tokens(set.begin(), set.end()); };
  TokenSet set{"c", "a", "c", "b"};
  EXPECT_EQ(listed(set), (Tokens{"a", "b", "c"}));
  const TokenSet more{"d", "b", "0"};
  // Merging must drop what both sets hold: "b" is in each and appears once, while "0" goes to the
  // front and "d" to the end.
  set.insert(more);
  EXPECT_EQ(listed(set), (Tokens{"0", "a", "b", "c", "d"}));
  set.insert("bb");
  // Inserting a token that is there and erasing one that is not ("zz") change nothing; "bb" has to
  // land between "b" and "d" to keep the order.
  set.insert("a");
  set.erase("c");
  set.erase("zz");
  EXPECT_EQ(listed(set), (Tokens{"0", "a", "b", "bb", "d"}));
  EXPECT_TRUE(set.contains("bb"));
  EXPECT_FALSE(set.contains("c"));
  EXPECT_FALSE(TokenSet().contains(""));
  // Two sets are equal when they hold the same tokens, whatever the order they were given in.
  EXPECT_EQ(set, (TokenSet{"d", "bb", "b", "a", "0"}));
}

TEST_F(StateFiles, ALoadConsumesEveryReceiptOnce) {
  write_journal("[" + receipt(kToken2, "null", snapshot_json("a")) + "," +
                receipt(kToken1, "null", snapshot_json("m"), "memories/AGENTS.md") + "]");
  auto loaded = load_sync_state(state_file());
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(loaded->file_snapshot("team", "t1", std::nullopt, "memories/AGENTS.md")->data_hash, "m");
  // The receipt names "claude" as its provider, but the memory is filed under "claude_link", the
  // same place a direct put without a layout gives it.
  EXPECT_EQ(loaded->contexts["team"].targets["t1"].provider_files.at("claude_link").size(), 1u);
  auto store = saved_state::read_saved_state_object_or_message(state_file());
  // There was no state file before, so the load itself wrote one. It records the tokens beside the
  // folded state, and that is what keeps a receipt from being applied twice if the journal cannot
  // be cleaned afterwards.
  EXPECT_EQ(decode_consumed_effects(*store), (TokenSet{std::string(kToken1), std::string(kToken2)}));
  EXPECT_TRUE(read_pending_effects(journal())->empty());

  // A consumed token left in the journal (a crash before the clean-up) is dropped, not
  // applied again, even over a state that moved on.
  SyncState moved = *loaded;
  moved.put_file_snapshot("team", "t1", std::nullopt, "skills/a/SKILL.md", snap("z"));
  write_journal("[" + receipt(kToken2, "null", snapshot_json("a")) + "]");
  RecordWrites writes;
  // Writes the state file alone, where a commit would clean the journal too. That leaves what a
  // stop between the two files leaves: the newer state, its consumed tokens and the receipt still
  // waiting.
  ASSERT_TRUE(saved_state::update_saved_state(
      state_file(), [&](std::optional<saved_state::StoreObject> current)
                        -> std::expected<saved_state::StoreObject, std::string> {
        if (!current) return std::unexpected("no state file");
        if (auto encoded = encode_sync_state(state_file(), *current, moved, writes); !encoded) {
          return std::unexpected(encoded.error());
        }
        return std::move(*current);
      }));
  // The encoding collects its record files in `writes`, and the state file names them. They are
  // settled after the update has returned, when that file is in place.
  settle_record_writes(state_file(), writes, true);
  auto again = load_sync_state(state_file());
  ASSERT_THAT(again, Succeeds());
  EXPECT_EQ(again->file_snapshot("team", "t1", std::nullopt, "skills/a/SKILL.md")->data_hash, "z");
  EXPECT_TRUE(read_pending_effects(journal())->empty());
  // The journal is empty now, so no receipt could be applied a second time and the tokens need not
  // be remembered. The commit drops the member "consumed_effects" altogether instead of writing an
  // empty list.
  ASSERT_TRUE(commit_sync_state(state_file(), *again));
  EXPECT_EQ(decode_consumed_effects(*saved_state::read_saved_state_object_or_message(state_file())), TokenSet{});
  EXPECT_EQ(read_file(state_file()).find("consumed_effects"), std::string::npos);
}

TEST_F(StateFiles, OldKeysReadCurrentAndTheSameEachTime) {
  // Version 4 keeps memories in "files" under CLAUDE.md names. Reading turns the name into
  // AGENTS.md and moves the team's copy out of "files", so that the usual look-up without a layout
  // finds it.
  write_state("{\"schema_version\":4,\"contexts\":{\"team\":{\"targets\":{\"t1\":{\"files\":{"
              "\"memories/a/CLAUDE.md\":" + snapshot_json("x") + "}}}},\"global\":{\"targets\":{\"g\":{\"files\":{"
              "\"memories/CLAUDE.md\":" + snapshot_json("g") + "}}}}}}");
  auto first = load_sync_state(state_file());
  auto second = load_sync_state(state_file());
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, *second);
  EXPECT_TRUE(first->contexts["team"].targets["t1"].files.empty());
  EXPECT_EQ(first->file_snapshot("team", "t1", std::nullopt, "memories/a/AGENTS.md")->data_hash, "x");
  EXPECT_EQ(first->file_snapshot("global", "g", std::nullopt, "memories/AGENTS.md")->data_hash, "g");
  // In a version 5 state the same old name is changed to AGENTS.md, but the copy stays in "files".
  // The move to the other layout must not be done for this version.
  write_state("{\"schema_version\":5,\"contexts\":{\"team\":{\"targets\":{\"t1\":{\"files\":{"
              "\"memories/a/CLAUDE.md\":" + snapshot_json("x") + "}}}}}}");
  auto current = load_sync_state(state_file());
  ASSERT_THAT(current, Succeeds());
  EXPECT_TRUE(current->contexts["team"].targets["t1"].files.contains("memories/a/AGENTS.md"));
}

// A child that records a receipt and dies before committing, or dies between the
// state write and the clean-up: the next load holds the receipt's snapshot once.
TEST_F(StateFiles, CrashesBetweenTheTwoFilesLoseNothing) {
  for (bool after_state_write : {false, true}) {
    SCOPED_TRACE(after_state_write ? "between the state write and the clean-up" : "before the commit");
    fs::remove(state_file());
    fs::remove(journal());
    // The child works on the same folder but has its own memory, so the hook it sets does not
    // reach the parent. It leaves through _exit(), which runs no destructors and no exit handlers,
    // so the fixture stays the parent's to clean up.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The exit codes tell the failures apart: 3 when recording failed, 4 when the commit came
      // back without reaching the hook, 0 for the stop that was meant.
      if (!record_pending_effect(journal(), {"team", "skills/a/SKILL.md", Provider::claude, "t1", std::nullopt,
                                             snap("new")})) {
        ::_exit(3);
      }
      if (after_state_write) {
        testing::after_state_write = [] { ::_exit(0); };
        (void)commit_sync_state(state_file(), SyncState{});
        ::_exit(4);
      }
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    // The receipt is still waiting in both cases. The child committed an empty state, which still
    // matches the receipt's null `before`, so that commit had no ground to count it as consumed.
    ASSERT_EQ(read_pending_effects(journal())->size(), 1u);
    auto loaded = load_sync_state(state_file());
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(loaded->file_snapshot("team", "t1", std::nullopt, "skills/a/SKILL.md")->data_hash, "new");
    EXPECT_TRUE(read_pending_effects(journal())->empty());
    EXPECT_EQ(decode_consumed_effects(*saved_state::read_saved_state_object_or_message(state_file()))->size(), 1u);
    // The second load starts from a state that lists the token as consumed and must answer the
    // same; a receipt applied again or lost in between would show here.
    auto again = load_sync_state(state_file());
    ASSERT_THAT(again, Succeeds());
    EXPECT_EQ(*again, *loaded);
  }
}

// "sync-state.json" as the binaries that kept the whole state in one file wrote it:
// members the state model does not know, receipts consumed, copies not yet placed, an
// empty context and a memory in "claude_link".
std::string whole_state_text(std::string_view version) {
  // `indent` is that of the line on which the snapshot opens: its fields go two spaces deeper and
  // its closing brace back to it. The text must match the joined text exactly, since it serves as
  // input and as expectation.
  const auto snapshot = [&](std::string_view hash, std::string_view indent) {
    const std::string in(indent);
    return "{\n" + in + "  \"data_hash\": \"" + std::string(hash) + "\",\n" + in +
           "  \"data_mtime\": \"2026-01-01T00:00:00Z\",\n" + in + "  \"last_synced_at\": \"2026-01-02T03:04:05Z\",\n" +
           in + "  \"target_hash\": \"" + std::string(hash) + "\",\n" + in +
           "  \"target_mtime\": \"2026-01-01T00:00:01Z\"\n" + in + "}";
  };
  // The version is a parameter so that one text describes both sides of the migration: "5" is the
  // file before it and "6" the joined text after it, with nothing else changed.
  return "{\n"
         "  \"_veltrix_store_version\": 1,\n"
         "  \"consumed_effects\": [\n    \"" + std::string(kToken1) + "\"\n  ],\n"
         "  \"kept_profile_records\": {\n    \"sync-owned-copies.json\": true\n  },\n"
         "  \"state\": {\n"
         "    \"contexts\": {\n"
         "      \"global\": {\n        \"targets\": {\n          \"global-auto\": {\n            \"files\": {\n"
         "              \"memories/AGENTS.md\": " + snapshot("g", "              ") + "\n"
         "            }\n          }\n        }\n      },\n"
         "      \"idle\": {\n        \"targets\": {}\n      },\n"
         "      \"team\": {\n        \"targets\": {\n"
         "          \"t1\": {\n            \"files\": {\n"
         "              \"skills/a/SKILL.md\": " + snapshot("aa", "              ") + "\n"
         "            },\n            \"provider_files\": {\n              \"claude_link\": {\n"
         "                \"memories/AGENTS.md\": " + snapshot("bb", "                ") + "\n"
         "              }\n            }\n          },\n"
         "          \"t2\": {\n            \"files\": {}\n          }\n"
         "        }\n      }\n"
         "    },\n"
         "    \"note\": \"kept\",\n"
         "    \"schema_version\": " + std::string(version) + "\n"
         "  },\n"
         "  \"unreached_copies\": []\n"
         "}";
}

std::set<std::string> record_files(const fs::path& state_file) {
  std::set<std::string> names;
  std::error_code error;
  // The error code keeps a missing folder from throwing; it gives an empty set.
  for (const auto& entry : fs::directory_iterator(target_records_folder(state_file), error)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

std::set<std::string> named_records(const fs::path& state_file) {
  std::set<std::string> names;
  // The names the state file itself refers to. Compared with record_files(), they show whether a
  // record is missing or left over.
  for (const auto& [key, name] : record_names(*saved_state::read_saved_state_object_or_message(state_file))) {
    names.insert(name);
  }
  return names;
}

TEST_F(StateFiles, TheWholeStateFileMovesToOneRecordPerTargetOnce) {
  write_file(state_file(), whole_state_text("5"));
  auto before = load_sync_state(state_file());
  ASSERT_THAT(before, Succeeds());
  // A load reads the whole-file form but does not convert it. The record folder appears only with
  // the migration, apart from the files placed by hand below.
  EXPECT_FALSE(fs::exists(target_records_folder(state_file())));

  // A stray record of a stopped commit goes; a file of no record's name stays.
  const std::string stray = "33333333-3333-4333-8333-333333333333.json";
  write_file(target_records_folder(state_file()) / stray, "{}");
  write_file(target_records_folder(state_file()) / "notes.txt", "mine");
  ASSERT_THAT(migrate_to_target_records(state_file()), Succeeds());
  // The joined text must be the old one with nothing but the version changed. That covers the
  // unknown members, the consumed token, the empty context "idle" and the target "t2" without
  // copies.
  EXPECT_EQ(sync_state_text(state_file()), whole_state_text("6"));
  const std::set<std::string> named = named_records(state_file());
  // Three records for global-auto, t1 and t2. A target without copies gets one as well, while the
  // context "idle" has no target and so none.
  EXPECT_EQ(named.size(), 3u);
  std::set<std::string> expected_files = named;
  expected_files.insert("notes.txt");
  EXPECT_EQ(record_files(state_file()), expected_files);
  SyncState moved = *before;
  moved.schema_version = veltrix::sync::kSyncStateVersion;
  EXPECT_EQ(load_sync_state(state_file()), moved);

  // Once moved, nothing is written again.
  const std::string manifest = read_file(state_file());
  ASSERT_THAT(migrate_to_target_records(state_file()), Succeeds());
  EXPECT_EQ(read_file(state_file()), manifest);
  EXPECT_EQ(record_files(state_file()), expected_files);

  // A commit writes only the target that changed and removes the record it replaced.
  SyncState changed = moved;
  changed.put_file_snapshot("team", "t2", std::nullopt, "agents/b.md", snap("cc"));
  const RecordNames names_before = record_names(*saved_state::read_saved_state_object_or_message(state_file()));
  ASSERT_THAT(commit_sync_state(state_file(), changed), Succeeds());
  const RecordNames names_after = record_names(*saved_state::read_saved_state_object_or_message(state_file()));
  EXPECT_EQ(names_after.at({"team", "t1"}), names_before.at({"team", "t1"}));
  EXPECT_EQ(names_after.at({"global", "global-auto"}), names_before.at({"global", "global-auto"}));
  // A changed target gets a record under a new name instead of having its file overwritten. Until
  // the state file is replaced, the old one still names files that exist unchanged, which is what
  // makes a stop in between harmless.
  EXPECT_NE(names_after.at({"team", "t2"}), names_before.at({"team", "t2"}));
  // The replaced record goes only once the new state file no longer names it; the unchanged
  // targets keep their names and their files.
  EXPECT_FALSE(fs::exists(target_records_folder(state_file()) / names_before.at({"team", "t2"})));
  EXPECT_EQ(load_sync_state(state_file()), changed);

  // A file that does not read, or is not migrated, is left as it is.
  for (const std::string& text : {std::string("{"), std::string(R"({"_veltrix_store_version":1,"state":{"schema_version":3}})")}) {
    write_file(state_file(), text);
    // One text is broken JSON and the other a version 3 state. The migration has to report a
    // failure for both and must not write its own form over them.
    EXPECT_FALSE(migrate_to_target_records(state_file()));
    EXPECT_EQ(read_file(state_file()), text);
  }
}

// A state file whose record files are missing, of another target or named outside the
// folder is refused by every load and commit and left as it is.
TEST_F(StateFiles, ARecordThatIsMissingForeignOrOutsideIsRefused) {
  SyncState state;
  state.put_file_snapshot("team", "t1", std::nullopt, "skills/a/SKILL.md", snap("aa"));
  state.put_file_snapshot("team", "t2", std::nullopt, "agents/b.md", snap("bb"));
  struct Case {
    const char* label;
    // A case may change the files on disk, the text of the state file or both; the loop writes the
    // text back afterwards, unchanged for the case that removes a record.
    std::function<void(std::string& manifest, const RecordNames& names)> damage;
    std::string error;
  };
  const auto replace = [](std::string& text, const std::string& from, const std::string& to) {
    // `from` must be in the text: find() would otherwise give npos, and replace() throws for a
    // position past the end.
    text.replace(text.find(from), from.size(), to);
  };
  const Case cases[] = {
      {"a record file removed",
       [&](std::string&, const RecordNames& names) {
         fs::remove(target_records_folder(state_file()) / names.at({"team", "t1"}));
       },
       "Saved comparisons are incomplete"},
      {"the other target's record named",
       [&](std::string& manifest, const RecordNames& names) {
         // Both targets now name t2's record. The file exists and reads well, so the refusal has
         // to come from the context and target written inside it.
         replace(manifest, names.at({"team", "t1"}), names.at({"team", "t2"}));
       },
       "Saved comparisons are incomplete"},
      {"a name outside the folder",
       [&](std::string& manifest, const RecordNames& names) {
         // The error differs from that of a missing record: the name itself is refused as invalid,
         // instead of being looked up one folder above the records.
         replace(manifest, names.at({"team", "t1"}), "../sync-pending-effects.json");
       },
       "Saved comparisons are invalid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The start is cleared for each case because the damaged state left by the one before would
    // make this commit fail.
    fs::remove_all(target_records_folder(state_file()));
    fs::remove(state_file());
    ASSERT_THAT(commit_sync_state(state_file(), state), Succeeds());
    std::string manifest = read_file(state_file());
    c.damage(manifest, record_names(*saved_state::read_saved_state_object_or_message(state_file())));
    write_file(state_file(), manifest);
    EXPECT_THAT(load_sync_state(state_file()), FailsWith(c.error));
    // Even a commit of an empty state, which needs none of the old records, must refuse: writing
    // it would replace a state file whose contents could not be read in full.
    EXPECT_THAT(commit_sync_state(state_file(), SyncState{}), FailsWith(c.error));
    EXPECT_EQ(read_file(state_file()), manifest);
  }
}

// The migration stopped after each record file it writes, and after the state file:
// the next start finds the old state whole or the new one, never less.
TEST_F(StateFiles, AStopAtAnyStepOfTheMigrationLosesNothing) {
  // One record each for global-auto, t1 and t2 of the whole state text. The migration has one more
  // step, the write of the state file, so the loop runs from 1 to 4.
  constexpr int kRecords = 3;
  for (int step = 1; step <= kRecords + 1; ++step) {
    SCOPED_TRACE("stopped at step " + std::to_string(step));
    fs::remove_all(target_records_folder(state_file()));
    write_file(state_file(), whole_state_text("5"));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Both hooks raise the same counter, so the steps are numbered across the record writes and
      // the state write. The child stops inside the hook, right after the step in question;
      // reaching the end gives exit code 4.
      static std::atomic<int> steps{0};
      const auto stop_at = [step] {
        if (++steps == step) ::_exit(0);
      };
      testing::after_record_write = stop_at;
      testing::after_state_write = stop_at;
      (void)migrate_to_target_records(state_file());
      ::_exit(4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    // Stopped at step 2, the folder holds two records and the state file is still the whole
    // version 5 text. At step 4 all three records exist and the state file names them. The state
    // file goes last, so it never names a record that is not there yet.
    const bool moved = step > kRecords;
    EXPECT_EQ(sync_state_text(state_file()), whole_state_text(moved ? "6" : "5"));
    EXPECT_EQ(record_files(state_file()).size(), static_cast<std::size_t>(moved ? kRecords : step));

    // The restart moves what is left and keeps only the records the state names.
    ASSERT_THAT(migrate_to_target_records(state_file()), Succeeds());
    EXPECT_EQ(sync_state_text(state_file()), whole_state_text("6"));
    // The records of the stopped run are not named by the old state file, so the restart has to
    // clear them away or take them over; either way the folder must hold just what the new state
    // names.
    EXPECT_EQ(record_files(state_file()), named_records(state_file()));
  }
}

TEST(PruneState, TheKeepTestDecides) {
  SyncState state;
  state.put_file_snapshot("team", "gone", std::nullopt, "a", FileSyncSnapshot{});
  state.put_file_snapshot("team", "kept", std::nullopt, "a", FileSyncSnapshot{});
  state.put_file_snapshot("global", "global-auto", std::nullopt, "a", FileSyncSnapshot{});
  auto keep = [](std::string_view, std::map<std::string, veltrix::sync::TargetSyncState>& targets, bool& changed) {
    // The flag is combined with its earlier value because the callback runs for more than one
    // context. A plain assignment would let a context without "gone" reset what an earlier one had
    // reported.
    changed = targets.erase("gone") > 0 || changed;
  };
  EXPECT_TRUE(polling::prune_state(state, keep));
  // The second run finds nothing to remove and must answer false, so a caller can tell from the
  // answer whether the state needs to be written.
  EXPECT_FALSE(polling::prune_state(state, keep));
  EXPECT_EQ(state.contexts["team"].targets.size(), 1u);
  EXPECT_EQ(state.contexts["global"].targets.size(), 1u);
}

}  // namespace
}  // namespace veltrix_lib::sync::storage
