// The sync records as written: the compact texts of the target rows, the add-target
// outcomes, the status, import, collision and pending-delete records and the conflict,
// delete and import kinds; the value forms the activity log stores; the participants'
// debug text; the divergence class's conversion.
#include "app/ipc/dto/sync.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "app/ipc/dto/sync_events.hpp"
#include "core/json/writer.hpp"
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

// One artifact id serves all the tests in two spellings. The text form keeps the declared order
// with kind first, and the value form sorts by name, which moves context in front of kind. Change
// all three constants together.
const ArtifactIdDto kSkill{ArtifactIdDto::Skill{ContextScopeDto{ContextScopeDto::Named{"ops"}}, "foo"}};
constexpr std::string_view kSkillText = R"({"kind":"skill","context":{"kind":"named","slug":"ops"},"slug":"foo"})";
constexpr std::string_view kSkillValue = R"({"context":{"kind":"named","slug":"ops"},"kind":"skill","slug":"foo"})";

// The initializer goes by position, so its thirteen values have to follow the declaration order of
// the record. root_missing is the only true flag here, which makes a swap with the neighbouring
// is_reparse_point visible in the text.
SyncTargetDto stored_row() {
  return SyncTargetDto{"8c1e4f5a-2b3d-4e6f-8a9b-0c1d2e3f4a5b",
                       "ops",
                       "/home/u/work/repo",
                       std::nullopt,
                       "2024-05-01T10:00:00Z",
                       false,
                       false,
                       std::nullopt,
                       false,
                       true,
                       std::nullopt,
                       {},
                       {}};
}

// This is the written form of stored_row without the outer braces. A test can wrap it as a plain
// row or put it behind a status member; it has to change whenever stored_row does.
constexpr std::string_view kStoredRowMembers =
    R"("id":"8c1e4f5a-2b3d-4e6f-8a9b-0c1d2e3f4a5b","context":"ops","path":"/home/u/work/repo","label":null,)"
    R"("added_at":"2024-05-01T10:00:00Z","paused":false,"read_only":false,"canonical_path":null,)"
    R"("is_reparse_point":false,"root_missing":true,"repository_error":null,"repository_published":[],)"
    R"("repository_leftovers":[])";

// The participant list and the numbers 7 and 9 are the internal part of the conflict. They are
// filled in so that a test comparing the whole text fails if any of them gets written. The label
// of the first side and the data side are empty, to show how missing values are written.
SyncConflictDto conflict_with_internals() {
  return SyncConflictDto{"ops",
                         "skills/foo/SKILL.md",
                         kSkill,
                         std::nullopt,
                         {ConflictTargetSideDto{"global-auto", std::nullopt, "h1", "a\nb",
                                                FileDivergenceDto::InboundNew},
                          ConflictTargetSideDto{"t2", "Work", "h2", "c", FileDivergenceDto::OutboundOnly}},
                         {ConflictParticipant{"global-auto", "h1", FileDivergenceDto::InboundNew}},
                         7,
                         9};
}

TEST(SyncTargetTexts, AllThirteenKeysInOrder) {
  EXPECT_EQ(record::to_json_text(stored_row()), "{" + std::string(kStoredRowMembers) + "}");
  // This row turns read_only on and has a canonical path equal to its path. The path is still
  // written in both places.
  SyncTargetDto global{"global-auto", "global", "/home/u/.claude", std::nullopt, "auto", false, true,
                       "/home/u/.claude", false, false, std::nullopt, {}, {}};
  EXPECT_EQ(record::to_json_text(global),
            R"({"id":"global-auto","context":"global","path":"/home/u/.claude","label":null,"added_at":"auto",)"
            R"("paused":false,"read_only":true,"canonical_path":"/home/u/.claude","is_reparse_point":false,)"
            R"("root_missing":false,"repository_error":null,"repository_published":[],"repository_leftovers":[]})");
  // The last row flips the flags not yet seen as true, paused and is_reparse_point, so the three
  // rows together show each of the four flags in both states. It also fills the label, the error
  // and both lists.
  SyncTargetDto listed{"t", "ops", "/r", "Repo", "2024-05-01T10:00:00Z", true, false, "/real/r", true, false,
                       "git failed in /r/.git", {"a.md", "b.md"}, {"skills/x/notes.md"}};
  EXPECT_EQ(record::to_json_text(listed),
            R"({"id":"t","context":"ops","path":"/r","label":"Repo","added_at":"2024-05-01T10:00:00Z","paused":true,)"
            R"("read_only":false,"canonical_path":"/real/r","is_reparse_point":true,"root_missing":false,)"
            R"("repository_error":"git failed in /r/.git","repository_published":["a.md","b.md"],)"
            R"("repository_leftovers":["skills/x/notes.md"]})");
  EXPECT_EQ(record::to_json_text(std::vector<SyncTargetDto>{}), "[]");
}

TEST(AddTargetOutcomeTexts, AddedIsOneFlatObjectDuplicateHasThreeKeys) {
  // The row isn't nested under a member of its own. Its thirteen members follow status directly in
  // the same object, so the expected text is the row's own text with one member put in front.
  EXPECT_EQ(record::to_json_text(AddTargetOutcomeDto{AddTargetOutcomeDto::Added{stored_row()}}),
            R"({"status":"added",)" + std::string(kStoredRowMembers) + "}");
  EXPECT_EQ(record::to_json_text(AddTargetOutcomeDto{AddTargetOutcomeDto::Duplicate{"global", "/home/u/repo"}}),
            R"({"status":"duplicate","context":"global","display":"/home/u/repo"})");
}

TEST(SyncStatusTexts, StatusAndImportInvalid) {
  // The fourth member isn't given here and has to come out as false, not be left out of the text.
  // The second record sets it to true.
  EXPECT_EQ(record::to_json_text(SyncStatusDto{"t", kSkill, SyncFileStateDto::NeverSynced}),
            R"({"target_id":"t","artifact_id":)" + std::string(kSkillText) +
                R"(,"state":"never_synced","copy_in_place":false})");
  EXPECT_EQ(record::to_json_text(SyncStatusDto{"t", kSkill, SyncFileStateDto::NotDeployable, true}),
            R"({"target_id":"t","artifact_id":)" + std::string(kSkillText) +
                R"(,"state":"not_deployable","copy_in_place":true})");
  EXPECT_EQ(record::to_json_text(ImportInvalidDto{"global", "skills/foo/SKILL.md", kSkill, "why"}),
            R"({"context":"global","relative_path":"skills/foo/SKILL.md","artifact_id":)" + std::string(kSkillText) +
                R"(,"reason":"why"})");
  struct Row {
    SyncFileStateDto state;
    std::string_view text;
  };
  // The sixth state, not_deployable, isn't in this list because the status record above already
  // shows its text.
  for (auto [state, text] : {Row{SyncFileStateDto::Failed, R"("failed")"}, Row{SyncFileStateDto::Synced, R"("synced")"},
                             Row{SyncFileStateDto::Pending, R"("pending")"},
                             Row{SyncFileStateDto::Conflict, R"("conflict")"},
                             Row{SyncFileStateDto::NeverSynced, R"("never_synced")"}}) {
    EXPECT_EQ(record::to_json_text(state), text);
  }
}

// Missing values stay in the text as null, both for the data side and for a target's label, so a
// reader finds the same keys in every conflict. The line break inside the first side's text has to
// be written as an escape: the fixture holds a real one, and the raw string here holds a backslash
// and an n.
TEST(SyncConflictTexts, NullDataGlobalSideAndNoInternalMember) {
  const std::string targets =
      R"([{"target_id":"global-auto","target_label":null,"hash":"h1","text":"a\nb","divergence":"inbound_new"},)"
      R"({"target_id":"t2","target_label":"Work","hash":"h2","text":"c","divergence":"outbound_only"}])";
  EXPECT_EQ(record::to_json_text(conflict_with_internals()),
            R"({"context":"ops","relative_path":"skills/foo/SKILL.md","artifact_id":)" + std::string(kSkillText) +
                R"(,"data":null,"targets":)" + targets + "}");
  // The opposite case has a data side and no targets. An emptied list is written as [] and its key
  // stays.
  SyncConflictDto with_data = conflict_with_internals();
  with_data.data = ConflictDataSideDto{"h0", "x"};
  with_data.targets.clear();
  EXPECT_EQ(record::to_json_text(with_data),
            R"({"context":"ops","relative_path":"skills/foo/SKILL.md","artifact_id":)" + std::string(kSkillText) +
                R"(,"data":{"hash":"h0","text":"x"},"targets":[]})");
}

TEST(SyncConflictTexts, IndexRowKeyAndDetectedRevisionInFull) {
  // The largest 64-bit value, 18446744073709551615, has to appear digit for digit. A detour
  // through a double, which is exact for whole numbers only up to 2 to the power of 53, would
  // round it.
  constexpr std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
  // The revision is 2 to the power of 31, one more than a signed 32-bit number holds, so a
  // narrowing to that type would show up as a negative number. The key stays a nested object and
  // isn't flattened into the row.
  const SyncConflictIndexDto row{{"ops", "skills/foo/SKILL.md"}, kSkill, {"t1", "t2"}, 2147483648u};
  EXPECT_EQ(record::to_json_text(row),
            R"({"key":{"context":"ops","relative_path":"skills/foo/SKILL.md"},"artifact_id":)" +
                std::string(kSkillText) + R"(,"target_ids":["t1","t2"],"revision":2147483648})");
  SyncConflictDto conflict = conflict_with_internals();
  // One target is enough here, and dropping the second keeps the expected text short.
  conflict.targets.resize(1);
  EXPECT_EQ(record::to_json_text(ConflictEvent{ConflictDetected{conflict, top}}),
            R"({"kind":"conflict_detected","conflict":{"context":"ops","relative_path":"skills/foo/SKILL.md",)"
            R"("artifact_id":)" +
                std::string(kSkillText) +
                R"(,"data":null,"targets":[{"target_id":"global-auto","target_label":null,"hash":"h1",)"
                R"("text":"a\nb","divergence":"inbound_new"}]},"revision":18446744073709551615})");
  // Of the three closing numbers only the first, 4, is written, as revision. The 3 and the 2 are
  // in-memory values, and they differ from 4 so that writing the wrong one would be noticed.
  const ConflictResolved resolved{"ops", "skills/foo/SKILL.md", kSkill,
                                  {{"t1", SyncFileStateDto::Synced}, {"t2", SyncFileStateDto::Pending}},
                                  false, 4, 3, 2};
  EXPECT_EQ(record::to_json_text(ConflictEvent{resolved}),
            R"({"kind":"conflict_resolved","context":"ops","relative_path":"skills/foo/SKILL.md","artifact_id":)" +
                std::string(kSkillText) +
                R"(,"target_states":[{"target_id":"t1","state":"synced"},{"target_id":"t2","state":"pending"}],)"
                R"("data_changed":false,"revision":4})");
}

TEST(SyncConflictValues, MembersInByteOrderWithoutInternals) {
  // The same conflict now goes through the value form. Sorting reaches into each target, where
  // divergence comes first and text last, and the participants and the numbers 7 and 9 have to be
  // absent here as well.
  SyncConflictDto conflict = conflict_with_internals();
  conflict.data = ConflictDataSideDto{"h0", "x"};
  conflict.targets.resize(1);
  EXPECT_EQ(veltrix::json::write_compact(record::to_value(conflict)),
            R"({"artifact_id":)" + std::string(kSkillValue) +
                R"(,"context":"ops","data":{"hash":"h0","text":"x"},"relative_path":"skills/foo/SKILL.md",)"
                R"("targets":[{"divergence":"inbound_new","hash":"h1","target_id":"global-auto","target_label":null,)"
                R"("text":"a\nb"}]})");
  EXPECT_EQ(veltrix::json::write_compact(record::to_value(ResolvedTargetStateDto{"t", SyncFileStateDto::Failed})),
            R"({"state":"failed","target_id":"t"})");
  // The values 11 and 12 mustn't appear; 5 is the revision. The tag has no special place in this
  // form and is sorted in between data_changed and relative_path.
  const ConflictResolved resolved{"ops", "p", kSkill, {}, true, 5, 11, 12};
  EXPECT_EQ(veltrix::json::write_compact(record::to_value(ConflictEvent{resolved})),
            R"({"artifact_id":)" + std::string(kSkillValue) +
                R"(,"context":"ops","data_changed":true,"kind":"conflict_resolved","relative_path":"p","revision":5,)"
                R"("target_states":[]})");
  // A conflict built from nothing but defaults is still written with all of its members. Its
  // artifact id falls back to the content kind, which has no context member.
  EXPECT_EQ(veltrix::json::write_compact(record::to_value(ConflictEvent{ConflictDetected{SyncConflictDto{}, 1}})),
            R"({"conflict":{"artifact_id":{"kind":"content","slug":""},"context":"","data":null,"relative_path":"",)"
            R"("targets":[]},"kind":"conflict_detected","revision":1})");
}

TEST(ConflictParticipantDebug, NamesEveryFieldAndListsInOrder) {
  // The debug form follows other rules than JSON: enum values appear under their variant names,
  // such as OutboundOnly instead of outbound_only, and an optional value is shown as Some or None.
  // A quote inside a string is escaped in the same way as in JSON.
  EXPECT_EQ(record::debug_text(ConflictParticipant{"t", "ab12", FileDivergenceDto::OutboundOnly}),
            R"(ConflictParticipant { target_id: "t", hash: Some("ab12"), divergence: OutboundOnly })");
  EXPECT_EQ(record::debug_text(std::vector<ConflictParticipant>{
                {"a\"b", std::nullopt, FileDivergenceDto::InboundDelete}, {"c", "h", FileDivergenceDto::Synced}}),
            R"([ConflictParticipant { target_id: "a\"b", hash: None, divergence: InboundDelete }, )"
            R"(ConflictParticipant { target_id: "c", hash: Some("h"), divergence: Synced }])");
}

TEST(FileDivergenceClass, ConvertsOneToOneWithTheCoreClass) {
  using veltrix::sync::FileDivergence;
  // The position in this list is the number expected in both enumerations, so OutboundDelete has
  // to be 6 in each. Reordering either one, or adding a class in the middle, fails here even if
  // the conversion still maps names correctly.
  const std::vector<std::pair<FileDivergence, std::string_view>> classes = {
      {FileDivergence::Synced, R"("synced")"},          {FileDivergence::OutboundOnly, R"("outbound_only")"},
      {FileDivergence::InboundOnly, R"("inbound_only")"}, {FileDivergence::Conflict, R"("conflict")"},
      {FileDivergence::OutboundNew, R"("outbound_new")"}, {FileDivergence::InboundNew, R"("inbound_new")"},
      {FileDivergence::OutboundDelete, R"("outbound_delete")"},
      {FileDivergence::InboundDelete, R"("inbound_delete")"}};
  for (std::size_t i = 0; i < classes.size(); ++i) {
    const auto [core, text] = classes[i];
    SCOPED_TRACE(text);
    EXPECT_EQ(static_cast<std::size_t>(core), i);
    const FileDivergenceDto dto = to_file_divergence_dto(core);
    // Comparing numbers on both sides checks more than the round trip at the end of the loop,
    // which two conversions with the same mix-up would also pass.
    EXPECT_EQ(static_cast<std::size_t>(dto), i);
    EXPECT_EQ(record::to_json_text(dto), text);
    EXPECT_EQ(to_file_divergence(dto), core);
  }
}

TEST(SyncDeletePendingTexts, FourMembersReadBackWithAllSevenInBothForms) {
  // The stored event has only four members of the pending record, in reverse order, and each
  // target holds nothing but its id. It has to read all the same, with the rest filled from
  // defaults.
  const std::string stored = R"({"kind":"delete_pending","pending":{"targets":[{"target_id":"t1"},)"
                             R"({"target_id":"global-auto"}],"artifact_id":)" +
                             std::string(kSkillText) + R"(,"relative_path":"skills/foo/SKILL.md","context":"ops"}})";
  auto read = record::decode_buffered<DeleteAndProviderEvent>(testing::parsed(stored));
  // The test has to stop here on a refusal, since the result is dereferenced below.
  ASSERT_TRUE(read) << read.error();
  // These are the targets after the defaults are filled in. A missing label becomes null, but a
  // missing path becomes an empty text, and the worktree flag becomes false.
  const std::string bare_targets =
      R"([{"target_id":"t1","target_label":null,"target_path":"","inside_git_worktree":false},)"
      R"({"target_id":"global-auto","target_label":null,"target_path":"","inside_git_worktree":false}])";
  // Writing gives back more than was read. The three absent members appear as cause deleted and
  // two nulls, and the members return to their declared order with context first.
  EXPECT_EQ(record::to_json_text(*read),
            R"({"kind":"delete_pending","pending":{"context":"ops","relative_path":"skills/foo/SKILL.md",)"
            R"("artifact_id":)" +
                std::string(kSkillText) + R"(,"targets":)" + bare_targets +
                R"(,"cause":"deleted","provider":null,"deployed_relative_path":null}})");
  // Both the pending record and its targets are sorted here, so inside_git_worktree leads each
  // target. The tag stays in front only because kind sorts before pending. The positional reading
  // below has to produce this same event, with one target given as an array and the other as an
  // object inside the same list.
  EXPECT_EQ(veltrix::json::write_compact(record::to_value(*read)),
            R"({"kind":"delete_pending","pending":{"artifact_id":)" + std::string(kSkillValue) +
                R"(,"cause":"deleted","context":"ops","deployed_relative_path":null,"provider":null,)"
                R"("relative_path":"skills/foo/SKILL.md","targets":[)"
                R"({"inside_git_worktree":false,"target_id":"t1","target_label":null,"target_path":""},)"
                R"({"inside_git_worktree":false,"target_id":"global-auto","target_label":null,"target_path":""}]}})");
  // The same four members by position read the same.
  EXPECT_TRUE(testing::reads_back_as(testing::parsed(R"(["delete_pending",["ops","skills/foo/SKILL.md",)" +
                                                     std::string(kSkillText) +
                                                     R"(,[["t1",null],{"target_id":"global-auto"}]]])"),
                                     *read));
}

TEST(SyncDeletePendingTexts, EveryMemberHeldDraftedAndAnEmptyTargetList) {
  // No member is left at its default: the cause is drafted instead of deleted, and both optional
  // members are set. Any member lost in writing or reading would therefore break the comparison.
  const SyncDeletePendingDto held{"ops",
                                  "memories/api/AGENTS.md",
                                  kSkill,
                                  {DeletePendingTargetDto{"t1", "Work", "/home/u/work", true}},
                                  DeletePendingCauseDto::Drafted,
                                  "codex",
                                  "src/Api/AGENTS.md"};
  EXPECT_EQ(record::to_json_text(held),
            R"({"context":"ops","relative_path":"memories/api/AGENTS.md","artifact_id":)" + std::string(kSkillText) +
                R"(,"targets":[{"target_id":"t1","target_label":"Work","target_path":"/home/u/work",)"
                R"("inside_git_worktree":true}],"cause":"drafted","provider":"codex",)"
                R"("deployed_relative_path":"src/Api/AGENTS.md"})");
  EXPECT_TRUE(testing::reads_back_as(record::to_value(held), held));
  // A copy with an emptied target list has to keep targets as [] directly in front of cause, and
  // it has to read back as an empty list.
  SyncDeletePendingDto empty = held;
  empty.targets.clear();
  EXPECT_NE(record::to_json_text(empty).find(R"("targets":[],"cause":"drafted")"), std::string::npos);
  EXPECT_TRUE(testing::reads_back_as(record::to_value(empty), empty));
  EXPECT_EQ(record::to_json_text(DeletePendingCauseDto::Deleted), R"("deleted")");
  EXPECT_EQ(record::to_json_text(DeletePendingCauseDto::Drafted), R"("drafted")");
}

TEST(DeleteAndImportKindTexts, TagFirstInTextNullProviderInBothForms) {
  // Each row pairs one event with both of its written forms. The text has the tag first and the
  // members in declared order, and the value form sorts the tag in with them.
  struct Row {
    DeleteAndProviderEvent event;
    std::string text;
    std::string value;
  };
  const std::string skill(kSkillText);
  const std::string skill_value(kSkillValue);
  // Two ways of writing nothing meet here. The empty provider of delete_resolved is written as
  // null, while the empty file of propagated_upstream_delete is left out, because its field is
  // marked to be skipped when empty. Adding an optional member to one of these kinds changes these
  // texts unless it carries that mark.
  const std::vector<Row> rows = {
      {{sync_events::DeleteResolved{"ops", "skills/foo/SKILL.md", kSkill, std::nullopt}},
       R"({"kind":"delete_resolved","context":"ops","relative_path":"skills/foo/SKILL.md","artifact_id":)" + skill +
           R"(,"provider":null})",
       R"({"artifact_id":)" + skill_value +
           R"(,"context":"ops","kind":"delete_resolved","provider":null,"relative_path":"skills/foo/SKILL.md"})"},
      {{sync_events::ImportedInvalid{"ops", "p", kSkill}},
       R"({"kind":"imported_invalid","context":"ops","relative_path":"p","artifact_id":)" + skill + "}",
       R"({"artifact_id":)" + skill_value + R"(,"context":"ops","kind":"imported_invalid","relative_path":"p"})"},
      {{sync_events::DeletedDivergentTarget{"t1", kSkill}},
       R"({"kind":"deleted_divergent_target","target_id":"t1","artifact_id":)" + skill + "}",
       R"({"artifact_id":)" + skill_value + R"(,"kind":"deleted_divergent_target","target_id":"t1"})"},
      {{sync_events::PropagatedUpstreamDelete{"t1", kSkill}},
       R"({"kind":"propagated_upstream_delete","target_id":"t1","artifact_id":)" + skill + "}",
       R"({"artifact_id":)" + skill_value + R"(,"kind":"propagated_upstream_delete","target_id":"t1"})"},
      {{sync_events::UndeployedDraft{"t1", kSkill}},
       R"({"kind":"undeployed_draft","target_id":"t1","artifact_id":)" + skill + "}",
       R"({"artifact_id":)" + skill_value + R"(,"kind":"undeployed_draft","target_id":"t1"})"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(record::to_json_text(row.event), row.text);
    EXPECT_EQ(veltrix::json::write_compact(record::to_value(row.event)), row.value);
    // Reading back starts from the value form, where the tag stands behind artifact_id, so the
    // reader has to find the kind without relying on its position.
    EXPECT_TRUE(testing::reads_back_as(record::to_value(row.event), row.event));
  }
}

}  // namespace
}  // namespace veltrix_lib::ipc::dto
