/*
 * Supplies sample JSON texts, one for each kind of sync event, as a table that tests can loop
 * over. The texts are put together from two shared fragments, an artifact id and a conflict's
 * target side, so these look the same wherever they occur. Each row also tells whether writing the
 * event back should give the same text. The table is built once and handed out by constant
 * reference.
 */
#pragma once
// One stored event per sync event kind, in declaration order, for the tests of the
// event's forms and of the sync activity log.
#include <string>
#include <vector>

namespace veltrix_lib::ipc::dto::testing {

// A complete JSON object, not a string value, so it is spliced in without quotes right after
// "artifact_id":.
inline const std::string kSkill = R"({"kind":"skill","context":{"kind":"named","slug":"ops"},"slug":"foo"})";
// One element of a conflict's targets array; the row that uses it supplies the square brackets.
inline const std::string kSide =
    R"({"target_id":"t1","target_label":"Repo","hash":"h1","text":"b","divergence":"conflict"})";

// One stored text per kind, in declaration order; the flat ones in their written form.
struct KindRow {
  // The same word as the "kind" member inside the text, repeated so that a test can name or
  // compare the kind without parsing.
  std::string kind;
  // Compact JSON without spaces, because it may be compared as exact text.
  std::string json;
  // False for the four kinds that nest a record under conflict, pending, divergence or eclipsed.
  // The conflict text, for example, has no data member. For such rows a test should not compare
  // the written text with this one.
  bool written_as_given = true;  // the compact text is exactly `json`
};

// A function-local static, so the strings are joined on the first call and later calls return the
// same table. Being constant, it cannot be changed by one test for the next.
inline const std::vector<KindRow>& kind_rows() {
  // Some rows sit on edges. The conflict's revision is 18446744073709551615, the largest unsigned
  // 64-bit value, which a signed or floating type would not hold exactly, and the count of
  // context_targets_kept is 4294967295, the largest for 32 bits. The divergence is a positional
  // array of eleven values, one short of the record's twelve fields, so the defaulted adoptable is
  // absent. delete_resolved writes "provider":null, while propagated_upstream_delete leaves out
  // its empty file altogether, and both are marked as written exactly as given.
  static const std::vector<KindRow> rows = {
      {"output_removed", R"({"kind":"output_removed","target_id":"t1","artifact_id":)" + kSkill + R"(,"provider":null})"},
      {"pushed", R"({"kind":"pushed","target_id":"t1","artifact_id":)" + kSkill + R"(,"provider":null})"},
      {"push_failed", R"({"kind":"push_failed","target_id":"t1","artifact_id":)" + kSkill +
                          R"(,"error":"offline","transient":true,"provider":"codex","not_deployable":false})"},
      {"pulled", R"({"kind":"pulled","target_id":"t1","artifact_id":)" + kSkill + R"(,"provider":"antigravity"})"},
      {"pull_failed", R"({"kind":"pull_failed","target_id":"t1","artifact_id":)" + kSkill +
                          R"(,"error":"denied","transient":false,"provider":null})"},
      {"conflict_detected",
       R"({"kind":"conflict_detected","conflict":{"context":"ops","relative_path":"skills/foo/SKILL.md","artifact_id":)" +
           kSkill + R"(,"targets":[)" + kSide + R"(]},"revision":18446744073709551615})",
       false},
      {"conflict_resolved",
       R"({"kind":"conflict_resolved","context":"ops","relative_path":"skills/foo/SKILL.md","artifact_id":)" + kSkill +
           R"(,"target_states":[],"data_changed":false,"revision":7})"},
      {"target_paused", R"({"kind":"target_paused","target_id":"t1"})"},
      {"target_resumed", R"({"kind":"target_resumed","target_id":"t1"})"},
      {"global_pause_changed", R"({"kind":"global_pause_changed","paused":true})"},
      {"target_reconfigured", R"({"kind":"target_reconfigured","target_id":"t1"})"},
      {"target_repository_failed", R"({"kind":"target_repository_failed","target_id":"t1","error":"bad .git"})"},
      {"target_repository_recovered", R"({"kind":"target_repository_recovered","target_id":"t1"})"},
      {"profile_record_kept", R"({"kind":"profile_record_kept","file":"targets-1.8.json"})"},
      {"memory_migrated", R"({"kind":"memory_migrated","path":"contexts/a/memories/CLAUDE.md","outcome":"failed","error":"x"})"},
      {"initial_sync_completed", R"({"kind":"initial_sync_completed","target_id":"t1"})"},
      {"target_deduped", R"({"kind":"target_deduped","kept_target_id":"t1","dropped_target_id":"t2","canonical_path":null})"},
      {"delete_pending",
       R"({"kind":"delete_pending","pending":{"context":"ops","relative_path":"skills/foo/SKILL.md","artifact_id":)" +
           kSkill + R"(,"targets":[{"target_id":"t1"}]}})",
       false},
      {"delete_resolved", R"({"kind":"delete_resolved","context":"ops","relative_path":"skills/foo/SKILL.md","artifact_id":)" +
                              kSkill + R"(,"provider":null})"},
      {"context_targets_kept", R"({"kind":"context_targets_kept","context":"ops","count":4294967295})"},
      {"target_auto_paused", R"({"kind":"target_auto_paused","target_id":"t1","relative_path":"a.md","cycles":5})"},
      {"imported_invalid", R"({"kind":"imported_invalid","context":"ops","relative_path":"a.md","artifact_id":)" + kSkill + "}"},
      {"deleted_divergent_target", R"({"kind":"deleted_divergent_target","target_id":"t1","artifact_id":)" + kSkill + "}"},
      {"propagated_upstream_delete", R"({"kind":"propagated_upstream_delete","target_id":"t1","artifact_id":)" + kSkill + "}"},
      {"undeployed_draft", R"({"kind":"undeployed_draft","target_id":"t1","artifact_id":)" + kSkill + "}"},
      {"global_target_churning", R"({"kind":"global_target_churning","relative_path":"a.md","cycles":3})"},
      {"target_auto_added", R"({"kind":"target_auto_added","target_id":"t1","context":"ops"})"},
      {"target_auto_removed", R"({"kind":"target_auto_removed","target_id":"t1","context":"ops","path":"/w/r"})"},
      {"target_released", R"({"kind":"target_released","target_id":"t1","context":"ops","path":"/w/r","requested_by":"corvane"})"},
      {"target_registered", R"({"kind":"target_registered","target_id":"t1","context":"ops","path":"/w/r","requested_by":"corvane"})"},
      {"target_unregistered", R"({"kind":"target_unregistered","target_id":"t1","context":"ops","path":"/w/r","requested_by":"corvane"})"},
      {"origins_diagnostic", R"({"kind":"origins_diagnostic","diagnostic":"broken","context":"ops","owning_context":null,"detail":"bad yaml"})"},
      {"provider_divergence",
       R"({"kind":"provider_divergence","divergence":["codex","ops","memories/api/AGENTS.md","src/Api/AGENTS.md",)" +
           kSkill + R"(,"t1",null,"/home/u/repo",null,null,false]})",
       false},
      {"provider_divergence_resolved", R"({"kind":"provider_divergence_resolved","provider":"codex","context":"ops","relative_path":"m.md","deployed_relative_path":null,"target_id":"t1"})"},
      {"provider_copy_accepted", R"({"kind":"provider_copy_accepted","provider":"codex","context":"ops","relative_path":"m.md","target_id":"t1"})"},
      {"provider_copy_adopted", R"({"kind":"provider_copy_adopted","provider":"codex","context":"ops","relative_path":"m.md","target_id":"t1","artifact_id":)" +
                                    kSkill + R"(,"data_changed":true})"},
      {"provider_eclipsed",
       R"({"kind":"provider_eclipsed","eclipsed":{"provider":"codex","context":"ops","relative_path":"memories/api/AGENTS.md","deployed_relative_path":"src/Api/AGENTS.md","target_id":"t1","override_relative_path":"src/Api/AGENTS.override.md"}})",
       false},
      {"provider_eclipsed_resolved", R"({"kind":"provider_eclipsed_resolved","provider":"codex","context":"ops","relative_path":"m.md","deployed_relative_path":"src/AGENTS.md","target_id":"t1"})"},
      {"provider_doc_chain_large", R"({"kind":"provider_doc_chain_large","provider":"codex","context":"ops","target_id":"t1","total_bytes":30000,"limit_bytes":32768})"},
      {"provider_deploy_skipped", R"({"kind":"provider_deploy_skipped","provider":"codex","context":"ops","relative_path":"a.md","artifact_id":)" +
                                      kSkill + R"(,"reason":"reserved name"})"},
      {"cycle_completed", R"({"kind":"cycle_completed"})"},
  };
  // Returned by reference to the static table, so callers may keep references to rows or views of
  // their text. Keep the rows in declaration order when adding a kind, since a caller may match
  // them by position.
  return rows;
}

}  // namespace veltrix_lib::ipc::dto::testing
