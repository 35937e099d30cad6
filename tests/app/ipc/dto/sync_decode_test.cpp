// Reading collisions and deletes back as the activity log does: the two conflict
// kinds and the delete and import kinds through the sync event's tagged reader
// (buffered content), the collision and pending-delete records, lists and enumerated
// values nested in them, and the conflict key as a command argument.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/ipc/dto/sync.hpp"
#include "app/ipc/dto/sync_events.hpp"
#include "dto_test_support.hpp"
#include "sync_event_fixture.hpp"

namespace veltrix_lib::ipc::dto {
namespace {

namespace record = veltrix::record;
using namespace sync;
using sync_events::ConflictDetected;
using sync_events::ConflictResolved;
using testing::ConflictEvent;
using testing::DeleteAndProviderEvent;
using testing::parsed;

// A JSON object spliced unquoted into the builders below. It corresponds to ArtifactIdDto::Skill
// with the named scope "ops" and slug "foo", which later tests spell out as expected values, so
// the two must change together.
const std::string kSkill = R"({"kind":"skill","context":{"kind":"named","slug":"ops"},"slug":"foo"})";

// `divergence` is inserted as raw JSON, so a caller passes a string with its own quotes, or a map
// such as {"inbound_new":null}. This lets the same helper build both valid and malformed sides.
std::string side(std::string_view divergence) {
  return R"({"target_id":"t1","target_label":"Repo","hash":"h1","text":"b","divergence":)" + std::string(divergence) +
         "}";
}

// A stored collision with the given targets and further members.
std::string conflict(std::string_view targets, std::string_view more = "") {
  // `more` follows the targets value directly and must therefore start with its own comma, as in
  // `,"data":null`. An empty `more` leaves `data` out altogether, which is how the missing-member
  // row is made.
  return R"({"context":"ops","relative_path":"skills/foo/SKILL.md","artifact_id":)" + kSkill + R"(,"targets":)" +
         std::string(targets) + std::string(more) + "}";
}

// The tag `kind` is written last, so the reader meets `revision` and `conflict` before it knows
// which event they belong to. `revision` is text rather than a number so that rows can pass -1,
// 2.5 or the 64-bit maximum.
std::string detected(std::string_view conflict_json, std::string_view revision = "18") {
  return R"({"revision":)" + std::string(revision) + R"(,"conflict":)" + std::string(conflict_json) +
         R"(,"kind":"conflict_detected"})";
}

// Here the tag comes first, the opposite of `detected`. `more` lands after `data_changed` and
// `revision`, so passing `,"data_changed":"false"` produces a repeated key whose second value has
// the wrong type, and that row expects the second value to be the one reported.
std::string resolved(std::string_view states, std::string_view more = "") {
  return R"({"kind":"conflict_resolved","context":"ops","relative_path":"skills/foo/SKILL.md","artifact_id":)" +
         kSkill + R"(,"target_states":)" + std::string(states) + R"(,"data_changed":false,"revision":4)" +
         std::string(more) + "}";
}

// A one-row list whose state is raw JSON: `"synced"` needs its quotes, while 3 or a map goes in as
// it stands.
std::string state_row(std::string_view state) { return R"([{"target_id":"t1","state":)" + std::string(state) + "}]"; }

// std::get throws std::bad_variant_access when the event holds another kind, so a row that decodes
// to the wrong alternative fails the test instead of being read as something else.
const ConflictDetected& as_detected(const ConflictEvent& e) { return std::get<ConflictDetected>(e.value); }
const ConflictResolved& as_resolved(const ConflictEvent& e) { return std::get<ConflictResolved>(e.value); }

// at(0) throws on an empty list, where operator[] would be undefined behaviour; the checks using
// these two helpers need a row with at least one target or state.
FileDivergenceDto first_divergence(const ConflictEvent& e) { return as_detected(e).conflict->targets.at(0).divergence; }
SyncFileStateDto first_state(const ConflictEvent& e) { return as_resolved(e).target_states.at(0).state; }

// Each row is one JSON event with either an expected error or an optional check on the value read.
// The builders above keep the rest of the event valid, so a failure can be traced to the one
// member the row varies.
TEST(SyncConflictReading, EdgeCases) {
  using Check = std::function<void(const ConflictEvent&)>;
  struct Row {
    std::string name;
    std::string json;
    std::string error;  // empty: reads; otherwise the message holds this text
    // Left null when reading without an error is all that matters, or when the row expects an
    // error; the loop tests it before calling, since invoking an empty std::function throws.
    Check check = nullptr;
    bool exact = false;  // the message is exactly `error`
  };
  const Check no_data = [](const ConflictEvent& e) { EXPECT_FALSE(as_detected(e).conflict->data); };
  const Check inbound_new = [](const ConflictEvent& e) {
    EXPECT_EQ(first_divergence(e), FileDivergenceDto::InboundNew);
  };
  // Shared by both event kinds, hence the branch on the alternative held. The rows store values
  // such as 3, "x" and {} under these keys; zeros and an empty list afterwards show that they were
  // neither copied nor type-checked.
  const Check internals_empty = [](const ConflictEvent& e) {
    if (const auto* d = std::get_if<ConflictDetected>(&e.value)) {
      EXPECT_TRUE(d->conflict->participants.empty());
      EXPECT_EQ(d->conflict->target_config_revision, 0u);
      EXPECT_EQ(d->conflict->expected_revision, 0u);
    } else {
      EXPECT_EQ(as_resolved(e).expected_revision, 0u);
      EXPECT_EQ(as_resolved(e).target_config_revision, 0u);
    }
  };
  const std::string one_side = "[" + side(R"("outbound_only")") + "]";
  // Rows are filled by position, so one that sets `exact` must pass nullptr for the check to reach
  // the last member. Keyed and positional forms differ in strictness: `data` may be missing from a
  // keyed conflict, but in the five-element form (context, path, artifact, data, targets) its
  // place must be filled with null, and four elements are refused. A positional event starts with
  // its tag, then the conflict, then the revision.
  const std::vector<Row> rows = {
      // Enumerated values: exact names, or a one-entry map holding null or an empty map.
      {"state Synced", resolved(state_row(R"("Synced")")),
       "unknown variant `Synced`, expected one of `failed`, `synced`, `pending`, `conflict`, `never_synced`, "
       "`not_deployable`", nullptr,
       true},
      {"state never-synced", resolved(state_row(R"("never-synced")")), "unknown variant `never-synced`"},
      {"state never_synced", resolved(state_row(R"("never_synced")")), "",
       [](const ConflictEvent& e) { EXPECT_EQ(first_state(e), SyncFileStateDto::NeverSynced); }},
      {"state 3", resolved(state_row("3")), "invalid type: integer `3`, expected string or map", nullptr, true},
      {"state two-entry map", resolved(state_row(R"({"synced":null,"failed":null})")),
       "invalid value: map, expected map with a single key", nullptr, true},
      {"divergence map to null", detected(conflict("[" + side(R"({"inbound_new":null})") + "]")), "", inbound_new},
      {"divergence map to empty map", detected(conflict("[" + side(R"({"inbound_new":{}})") + "]")), "", inbound_new},
      {"divergence map to 1", detected(conflict("[" + side(R"({"inbound_new":1})") + "]")),
       "invalid type: integer `1`, expected unit", nullptr, true},
      {"divergence Conflict", detected(conflict("[" + side(R"("Conflict")") + "]")), "unknown variant `Conflict`"},
      // The optional data side.
      {"data missing", detected(conflict(one_side)), "", no_data},
      {"data null", detected(conflict(one_side, R"(,"data":null)")), "", no_data},
      {"data not a record", detected(conflict(one_side, R"(,"data":"x")")), "expected struct ConflictDataSideDto"},
      // Positional forms hold every element, optional ones as null.
      {"conflict of five, fourth null",
       detected(R"(["ops","skills/foo/SKILL.md",)" + kSkill + ",null," + one_side + "]"), "", no_data},
      {"conflict of four", detected(R"(["ops","skills/foo/SKILL.md",)" + kSkill + ",null]"),
       "invalid length 4, expected struct SyncConflictDto with 5 elements", nullptr, true},
      {"side of four", detected(conflict(R"([["t1",null,"h","b"]])")),
       "expected struct ConflictTargetSideDto with 5 elements"},
      {"event by position", R"(["conflict_detected",)" + conflict(one_side) + ",18]", "",
       [](const ConflictEvent& e) { EXPECT_EQ(as_detected(e).revision, 18u); }},
      // Internal members stored by an earlier version are skipped like unknown keys.
      {"stored participants and revisions",
       detected(conflict(one_side,
                         R"(,"participants":[{"target_id":"t1"}],"target_config_revision":3,"expected_revision":"x")")),
       "", internals_empty},
      {"resolved with both revisions", resolved("[]", R"(,"expected_revision":5,"target_config_revision":{})"), "",
       internals_empty},
      // Required lists.
      {"targets null", detected(conflict("null")), "invalid type: null, expected a sequence", nullptr, true},
      {"targets missing",
       detected(R"({"context":"ops","relative_path":"skills/foo/SKILL.md","artifact_id":)" + kSkill + "}"),
       "missing field `targets`", nullptr, true},
      {"targets empty", detected(conflict("[]")), "",
       [](const ConflictEvent& e) { EXPECT_TRUE(as_detected(e).conflict->targets.empty()); }},
      // The 64-bit revision.
      {"revision top", detected(conflict(one_side), "18446744073709551615"), "",
       [](const ConflictEvent& e) { EXPECT_EQ(as_detected(e).revision, 18446744073709551615u); }},
      {"revision -1", detected(conflict(one_side), "-1"), "invalid value: integer `-1`, expected u64"},
      {"revision 2.5", detected(conflict(one_side), "2.5"), "invalid type: floating point `2.5`, expected u64"},
      {"revision missing", R"({"kind":"conflict_detected","conflict":)" + conflict(one_side) + "}",
       "missing field `revision`"},
      // The first failing row of `target_states` is the event's error.
      {"second state row fails",
       resolved(R"([{"target_id":"t1","state":"synced"},{"target_id":"t2","state":"gone"}])"),
       "unknown variant `gone`"},
      {"second state row lacks its state", resolved(R"([{"target_id":"t1","state":"synced"},{"target_id":"t2"}])"),
       "missing field `state`", nullptr, true},
      {"data_changed repeated, the last as text", resolved("[]", R"(,"data_changed":"false")"),
       R"(invalid type: string "false", expected a boolean)"},
  };
  // An empty `error` means the row must decode. Otherwise decoding must fail, and the message is
  // compared whole or searched for the text, depending on `exact`.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto read = record::decode_buffered<ConflictEvent>(parsed(row.json));
    if (row.error.empty()) {
      // ASSERT leaves the whole test here, since the check below would dereference a failed
      // result; rows after this one are then not run. The other branches record a failure and
      // continue with the next row.
      ASSERT_TRUE(read) << read.error();
      if (row.check) row.check(*read);
    } else if (read) {
      // Without this branch, input that is wrongly accepted would pass unnoticed, as there is no
      // error message to compare.
      ADD_FAILURE() << "read although it should fail with " << row.error;
    } else if (row.exact) {
      EXPECT_EQ(read.error(), row.error);
    } else {
      EXPECT_NE(read.error().find(row.error), std::string::npos) << read.error();
    }
  }
}

// Compares the entire event instead of single members, so a value that lands in the wrong member
// is noticed. The target label is null in the text and must come back as an empty optional.
TEST(SyncConflictReading, AStoredConflictReadsBackWhole) {
  // `data` lists text before hash, while the expected record below is initialised with hash "h0"
  // first and text "d" second. Keys therefore have to be matched by name and not by order.
  const std::string text = detected(conflict(
      R"([{"target_id":"global-auto","target_label":null,"hash":"h","text":"t","divergence":"synced"}])",
      R"(,"data":{"text":"d","hash":"h0"})"));
  auto read = record::decode_buffered<ConflictEvent>(parsed(text));
  ASSERT_TRUE(read) << read.error();
  // The last three initialisers are the participant list and the two internal revisions. They stay
  // empty and zero because reading never fills them.
  const SyncConflictDto expected{
      "ops",
      "skills/foo/SKILL.md",
      ArtifactIdDto{ArtifactIdDto::Skill{ContextScopeDto{ContextScopeDto::Named{"ops"}}, "foo"}},
      ConflictDataSideDto{"h0", "d"},
      {ConflictTargetSideDto{"global-auto", std::nullopt, "h", "t", FileDivergenceDto::Synced}},
      {},
      0,
      0};
  // The extra parentheses keep the commas inside the braces from being taken as separators of
  // macro arguments.
  EXPECT_EQ(*read, (ConflictEvent{ConflictDetected{expected, 18}}));
  // Written and read back, whatever the internal members held.
  SyncConflictDto with_internals = expected;
  // Gives internal members non-default contents before writing, yet the comparison below is
  // against `expected`, where they are empty. Equality thus holds only if these members are lost
  // somewhere on the round trip.
  with_internals.participants = {ConflictParticipant{"t", "h", FileDivergenceDto::Conflict}};
  with_internals.expected_revision = 8;
  // to_value yields a value and not text, so it goes straight to the decoder without the `parsed`
  // step used elsewhere.
  const auto stored = record::to_value(ConflictEvent{ConflictDetected{with_internals, 18}});
  EXPECT_EQ(record::decode_buffered<ConflictEvent>(stored), (ConflictEvent{ConflictDetected{expected, 18}}));
}

// Reads the key with plain `decode`, as it is a record of its own and not content behind an event
// tag. It is then read again as a command argument, where the error text gains a prefix.
TEST(SyncConflictKeyReading, ObjectOrTwoElements) {
  struct Row {
    std::string_view json;
    std::string_view error;  // empty: reads as the key below
  };
  const SyncConflictKeyDto key{"global", "skills/foo/SKILL.md"};
  // The object form accepts any key order and skips the unknown `x`, but the positional form must
  // have exactly two elements: one is too short and a third is refused, not ignored.
  for (const Row& row : {Row{R"(["global","skills/foo/SKILL.md"])", ""},
                         Row{R"({"relative_path":"skills/foo/SKILL.md","context":"global","x":1})", ""},
                         Row{R"(["global"])", "invalid length 1, expected struct SyncConflictKeyDto with 2 elements"},
                         Row{R"(["global","skills/foo/SKILL.md","x"])", "invalid length 3"},
                         Row{R"({"context":"global"})", "missing field `relative_path`"},
                         Row{R"("global")", "expected struct SyncConflictKeyDto"}}) {
    SCOPED_TRACE(row.json);
    auto read = record::decode<SyncConflictKeyDto>(parsed(row.json));
    if (row.error.empty()) {
      EXPECT_EQ(read, key);
    } else {
      // error() may be consulted only on a failed result, so this must stop the test before the
      // next line if the key was read after all.
      ASSERT_FALSE(read);
      EXPECT_NE(read.error().find(row.error), std::string::npos) << read.error();
    }
  }
  // The `keys` argument of sync_pending_conflicts: a list of keys, or null.
  EXPECT_EQ(testing::argument_reply<std::optional<std::vector<SyncConflictKeyDto>>>(
                "sync_pending_conflicts", "keys", std::string_view(R"([["global","skills/foo/SKILL.md"]])")),
            "");
  // An empty reply means the argument was accepted. Null is valid here because the list itself is
  // optional, whereas a key inside the list must be complete.
  EXPECT_EQ(testing::argument_reply<std::optional<std::vector<SyncConflictKeyDto>>>("sync_pending_conflicts", "keys",
                                                                                   std::string_view("null")),
            "");
  // The fault sits in an element of the list, yet the reply names the argument and the command
  // first and then gives the element's own message, without saying which element failed.
  EXPECT_EQ(testing::argument_reply<std::optional<std::vector<SyncConflictKeyDto>>>("sync_pending_conflicts", "keys",
                                                                                   std::string_view(R"([["global"]])")),
            "invalid args `keys` for command `sync_pending_conflicts`: invalid length 1, expected struct "
            "SyncConflictKeyDto with 2 elements");
}

// Pending deletions and the delete and import kinds.

std::string pending_event(std::string_view pending) {
  // `pending` is raw JSON, so the same wrapper carries an object, a sequence or null.
  return R"({"kind":"delete_pending","pending":)" + std::string(pending) + "}";
}

// Writes the four required members only. `cause`, `provider` and `deployed_relative_path` appear
// when `more` supplies them, with a leading comma.
std::string pending_map(std::string_view targets, std::string_view more = "") {
  return R"({"context":"ops","relative_path":"skills/foo/SKILL.md","artifact_id":)" + kSkill + R"(,"targets":)" +
         std::string(targets) + std::string(more) + "}";
}

// Holds the target list to a single valid entry, so that `cause` is the one thing that varies
// between the rows using it.
std::string with_cause(std::string_view cause) {
  return pending_event(pending_map(R"([{"target_id":"t1"}])", R"(,"cause":)" + std::string(cause)));
}

// Wraps one target in a list; the target may be an object or a sequence such as ["t1",null].
std::string with_target(std::string_view target) { return pending_event(pending_map("[" + std::string(target) + "]")); }

// `pending` by position: its four required members, then `rest`.
std::string pending_seq(std::string_view rest) {
  // `rest` starts with a comma and adds elements after the empty target list: nothing gives four
  // elements, `,"drafted"` gives five with the cause in fifth place, and `,"deleted",null,null,1`
  // gives eight, one too many.
  return pending_event(R"(["ops","skills/foo/SKILL.md",)" + kSkill + ",[]" + std::string(rest) + "]");
}

// `provider` is absent unless `more` adds it, which separates the missing case from the null one.
std::string delete_resolved(std::string_view more) {
  return R"({"kind":"delete_resolved","context":"ops","relative_path":"skills/foo/SKILL.md","artifact_id":)" +
         kSkill + std::string(more) + "}";
}

// Throws if the event is of another kind, and dereferences `pending` without a test, so it suits
// only events that were read successfully. The reference leads into `e` and should not be kept
// beyond it.
const SyncDeletePendingDto& as_pending(const DeleteAndProviderEvent& e) {
  return *std::get<sync_events::DeletePending>(e.value).pending;
}

// Uses the shared row type and runner from the test support instead of a local loop. The small
// factories below turn an expected value into a check, which keeps most rows to a single
// statement.
TEST(DeleteAndImportReading, EdgeCases) {
  using Row = testing::ReadRow<DeleteAndProviderEvent>;
  using Check = std::function<void(const DeleteAndProviderEvent&)>;
  // The inner lambda captures by value because it runs long after this call has returned; a
  // reference to `cause` would dangle by then. The two factories further down do the same.
  const auto cause_is = [](DeletePendingCauseDto cause) -> Check {
    return [cause](const DeleteAndProviderEvent& e) { EXPECT_EQ(as_pending(e).cause, cause); };
  };
  // Applied to rows where the three optional members are missing as well as to one where
  // `provider` and the path are null, so both spellings must give the same result. The cause falls
  // back to Deleted.
  const Check defaults = [](const DeleteAndProviderEvent& e) {
    EXPECT_EQ(as_pending(e).cause, DeletePendingCauseDto::Deleted);
    EXPECT_FALSE(as_pending(e).provider);
    EXPECT_FALSE(as_pending(e).deployed_relative_path);
  };
  const auto target_is = [](DeletePendingTargetDto target) -> Check {
    return [target](const DeleteAndProviderEvent& e) {
      // Guards the index on the next line against an empty list. Inside a lambda ASSERT returns
      // from the lambda only, so the caller carries on with its own work.
      ASSERT_EQ(as_pending(e).targets.size(), 1u);
      EXPECT_EQ(as_pending(e).targets[0], target);
    };
  };
  // Compares optionals, so a row expecting std::nullopt would reject a provider that was read as
  // an empty string.
  const auto resolved_provider = [](std::optional<std::string> provider) -> Check {
    return [provider](const DeleteAndProviderEvent& e) {
      EXPECT_EQ(std::get<sync_events::DeleteResolved>(e.value).provider, provider);
    };
  };
  // What a target becomes when only its id is given: no label, an empty path and false for the
  // worktree flag. The label may also be null, but null is an error for the path and the flag,
  // which have defaults without being optional.
  const DeletePendingTargetDto bare_target{"t1", std::nullopt, "", false};
  // Length errors come in two wordings. Too few elements name the record, as in length 3 for
  // `pending`, which needs at least 4; too many say "expected 7 elements in sequence". The tag of
  // a positional event is not counted: ["delete_pending",{...},1] is reported as length 2 where 1
  // is expected. When several required members are missing, the first in declaration order is
  // named, so leaving out both `context` and `targets` reports `context`.
  const std::vector<Row> rows = {
      // `cause`: a stored name or a one-entry map; a present null is not absence.
      {"cause drafted", with_cause(R"("drafted")"), "", cause_is(DeletePendingCauseDto::Drafted)},
      {"cause missing", pending_event(pending_map(R"([{"target_id":"t1"}])")), "", defaults},
      {"cause Drafted", with_cause(R"("Drafted")"), "unknown variant `Drafted`, expected `deleted` or `drafted`",
       nullptr, true},
      {"cause draft", with_cause(R"("draft")"), "unknown variant `draft`"},
      {"cause null", with_cause("null"), "invalid type: null, expected string or map", nullptr, true},
      {"cause empty map", with_cause("{}"), "invalid value: map, expected map with a single key", nullptr, true},
      {"cause two-entry map", with_cause(R"({"deleted":null,"drafted":null})"), "expected map with a single key"},
      {"cause map to null", with_cause(R"({"drafted":null})"), "", cause_is(DeletePendingCauseDto::Drafted)},
      {"cause map to empty map", with_cause(R"({"drafted":{}})"), "", cause_is(DeletePendingCauseDto::Drafted)},
      {"cause map to 1", with_cause(R"({"deleted":1})"), "invalid type: integer `1`, expected unit", nullptr, true},
      {"cause unknown key names the key", with_cause(R"({"purged":[1,2]})"), "unknown variant `purged`"},
      // The optional members present as null.
      {"provider and path null",
       pending_event(pending_map("[]", R"(,"provider":null,"deployed_relative_path":null,"cause":"deleted")")), "",
       defaults},
      // `pending` by position: 4 to 7 elements, the last three defaulted.
      {"pending of four", pending_seq(""), "", defaults},
      {"pending of five", pending_seq(R"(,"drafted")"), "",
       [](const DeleteAndProviderEvent& e) {
         // The fifth element alone overrides the default cause, while the two after it stay unset.
         EXPECT_EQ(as_pending(e).cause, DeletePendingCauseDto::Drafted);
         EXPECT_FALSE(as_pending(e).provider);
       }},
      {"pending of seven", pending_seq(R"(,"drafted","codex","src/Api/AGENTS.md")"), "",
       [](const DeleteAndProviderEvent& e) {
         // Comparing the optional itself with the text makes an unset provider a plain mismatch,
         // with no dereference of an empty value.
         EXPECT_EQ(as_pending(e).provider, "codex");
         EXPECT_EQ(as_pending(e).deployed_relative_path, "src/Api/AGENTS.md");
       }},
      {"pending of three", pending_event(R"(["ops","skills/foo/SKILL.md",)" + kSkill + "]"),
       "invalid length 3, expected struct SyncDeletePendingDto with 7 elements", nullptr, true},
      {"pending of eight", pending_seq(R"(,"deleted",null,null,1)"),
       "invalid length 8, expected 7 elements in sequence", nullptr, true},
      {"pending null", pending_event("null"), "invalid type: null, expected struct SyncDeletePendingDto", nullptr,
       true},
      {"pending missing", R"({"kind":"delete_pending","pendings":{}})", "missing field `pending`", nullptr, true},
      {"event of two elements", R"(["delete_pending",)" + pending_map("[]") + ",1]",
       "invalid length 2, expected 1 element in sequence"},
      {"pending without targets and context",
       pending_event(R"({"relative_path":"skills/foo/SKILL.md","artifact_id":)" + kSkill + "}"),
       "missing field `context`"},
      {"pending without targets",
       pending_event(R"({"context":"ops","relative_path":"skills/foo/SKILL.md","artifact_id":)" + kSkill + "}"),
       "missing field `targets`"},
      // `targets`: a list of records, each a map or 2 to 4 elements.
      {"targets a map", pending_event(pending_map(R"({"target_id":"t1"})")), "invalid type: map, expected a sequence",
       nullptr, true},
      {"targets empty", pending_event(pending_map("[]")), "",
       [](const DeleteAndProviderEvent& e) { EXPECT_TRUE(as_pending(e).targets.empty()); }},
      {"target with only its id", with_target(R"({"target_id":"t1","later":{"x":[]}})"), "", target_is(bare_target)},
      {"target without its id", with_target(R"({"target_label":"Repo"})"), "missing field `target_id`"},
      {"target of one element", with_target(R"(["t1"])"),
       "invalid length 1, expected struct DeletePendingTargetDto with 4 elements", nullptr, true},
      {"target of two, label null", with_target(R"(["t1",null])"), "", target_is(bare_target)},
      {"target of four", with_target(R"(["t1","Repo","/home/u/repo",true])"), "",
       target_is({"t1", "Repo", "/home/u/repo", true})},
      {"target of five", with_target(R"(["t1","Repo","/r",true,1])"),
       "invalid length 5, expected 4 elements in sequence"},
      {"target worktree null", with_target(R"({"target_id":"t1","inside_git_worktree":null})"),
       "invalid type: null, expected a boolean", nullptr, true},
      {"target path null", with_target(R"({"target_id":"t1","target_path":null})"),
       "invalid type: null, expected a string"},
      // "delete_resolved": `provider` defaulted, free text.
      {"resolved without provider", delete_resolved(""), "", resolved_provider(std::nullopt)},
      {"resolved provider null", delete_resolved(R"(,"provider":null)"), "", resolved_provider(std::nullopt)},
      {"resolved provider codex", delete_resolved(R"(,"provider":"codex")"), "", resolved_provider("codex")},
      {"resolved provider 1", delete_resolved(R"(,"provider":1)"), "invalid type: integer `1`, expected a string",
       nullptr, true},
      {"resolved of three", R"(["delete_resolved","ops","p",)" + kSkill + "]", "", resolved_provider(std::nullopt)},
      {"resolved of two", R"(["delete_resolved","ops","p"])",
       "invalid length 2, expected struct variant SyncEvent::DeleteResolved with 4 elements", nullptr, true},
      {"resolved of five", R"(["delete_resolved","ops","p",)" + kSkill + R"(,null,null])",
       "invalid length 5, expected 4 elements in sequence"},
      // "imported_invalid" and the two-field kinds: every field required.
      {"imported without artifact", R"({"kind":"imported_invalid","context":"ops","relative_path":"p"})",
       "missing field `artifact_id`"},
      {"imported without context and artifact", R"({"kind":"imported_invalid","relative_path":"p"})",
       "missing field `context`", nullptr, true},
      {"imported of three", R"(["imported_invalid","ops","p",)" + kSkill + "]", "",
       [](const DeleteAndProviderEvent& e) {
         EXPECT_EQ(std::get<sync_events::ImportedInvalid>(e.value).relative_path, "p");
       }},
      {"divergent target of one", R"(["deleted_divergent_target","t1"])",
       "invalid length 1, expected struct variant SyncEvent::DeletedDivergentTarget with 2 elements"},
      {"draft with a text artifact", R"({"kind":"undeployed_draft","target_id":"t1","artifact_id":"foo"})",
       "expected internally tagged enum ArtifactIdDto"},
  };
  // Hands the finished table to the shared runner, so what `exact` and an empty error mean for
  // these rows is decided there.
  testing::expect_read_rows(rows);
}

// One event in four spellings must give the same value: canonical key order, reordered keys, an
// extra member and the positional form.
TEST(DeleteAndImportReading, KeysInAnyOrderBesideOthersReadLikeTheCanonicalForm) {
  const DeleteAndProviderEvent canonical{sync_events::PropagatedUpstreamDelete{
      "t1", ArtifactIdDto{ArtifactIdDto::Skill{ContextScopeDto{ContextScopeDto::Named{"ops"}}, "foo"}}}};
  // `Target_Id` holds a number, which would be a type error if keys were matched without regard to
  // case. The `kind` nested inside `x` must not be mistaken for the event's tag, although it comes
  // before the real one.
  for (const std::string& text :
       {R"({"kind":"propagated_upstream_delete","target_id":"t1","artifact_id":)" + kSkill + "}",
        R"({"artifact_id":)" + kSkill + R"(,"Target_Id":5,"target_id":"t1","kind":"propagated_upstream_delete"})",
        R"({"x":{"kind":1},"artifact_id":)" + kSkill + R"(,"kind":"propagated_upstream_delete","target_id":"t1"})",
        R"(["propagated_upstream_delete","t1",)" + kSkill + "]"}) {
    // The helper returns a plain bool, so the trace is what shows which spelling failed.
    SCOPED_TRACE(text);
    EXPECT_TRUE(testing::reads_back_as(parsed(text), canonical));
  }
}

// A field's index is also its place in the positional form: `cause` is at index 4 and is the fifth
// element of a `pending` sequence. Reordering the fields would therefore change how stored
// sequences are read, even if keyed objects still worked.
TEST(SyncDeletePendingFields, EachKeyItsPositionOtherSpellingsNone) {
  const auto& pending = record::record_of<SyncDeletePendingDto>;
  const std::vector<std::string_view> keys = {"context", "relative_path", "artifact_id", "targets",
                                              "cause",   "provider",      "deployed_relative_path"};
  for (std::size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(pending.field_position(keys[i]), i) << keys[i];
  // Lookup is by exact spelling: a capital, camel case, a leading space and the empty key all find
  // nothing. `kind` is also unknown here because it belongs to the enclosing event and not to this
  // record.
  for (std::string_view other : {"Cause", "relativePath", " context", "kind", ""}) {
    EXPECT_EQ(pending.field_position(other), std::nullopt) << other;
  }
}

}  // namespace
}  // namespace veltrix_lib::ipc::dto
