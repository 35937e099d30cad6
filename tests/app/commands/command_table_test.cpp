// The application's command table: every row is selectable by its name, admitted as
// its row says, and described for the interface's bindings from the same row.
#include "app/commands/command_table.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/ipc/channel.hpp"
#include "app/ipc/described_command.hpp"
#include "app/ipc/dto/artifacts.hpp"
#include "app/ipc/dto/pr.hpp"
#include "app/ipc/dto/root_sidecars.hpp"
#include "app/ipc/dto/save.hpp"
#include "app/ipc/dto/summaries.hpp"
#include "app/ipc/dto/workspace.hpp"
#include "app/lib/repository_context.hpp"

namespace veltrix_lib::ipc {
namespace {

using veltrix::record::TypeCollection;
namespace sidecars = dto::root_sidecars;

// The command list of the typed-binding export: all 147 commands in their order, with
// the mode, the admission, the interface arguments (declared name, type) and the result,
// in the notation of the descriptions. The table holds the commands that exist, in this
// order and as listed; later commands take their rows at their own positions.
struct Listed {
  // This view, like the others in the struct, points at a string literal in `command_list`, so it
  // stays valid for the whole run. A row built from a temporary string would leave it dangling.
  std::string_view name;
  // This is checked twice: against the mode of the table entry, and against `is_async` of the
  // description. Both must agree with the row.
  Mode mode;
  // This is compared with the table entry alone; the descriptions are not checked for it.
  Admission admission;
  // The arguments stand in parameter order, since the comparison is between whole vectors. Only
  // what the caller sends is listed. State that the application injects into a command has no
  // entry, so a command with injected state only has an empty list.
  std::vector<std::pair<std::string_view, std::string_view>> arguments;
  // A command that can fail reads `success X or failure Y`, and one that answers a bare value has
  // just its type, such as `String`. The text must equal what `notation` produces, character for
  // character, blanks included.
  std::string_view result;
};

// The rows are in a fixed order that the command table has to follow, so a new command needs its
// row at the matching position in both. The totals asserted in `FollowsTheCommandList` change with
// it.
const std::vector<Listed>& command_list() {
  // The list is built on the first call and then shared, so repeated calls cost nothing and
  // references or iterators into it remain valid after the call.
  static const std::vector<Listed> list = {
    {"install_app_update", Mode::async, Admission::request, {{"rid", "u32"}, {"on_progress", "progress channel of UpdateInstallProgress"}}, "success nothing or failure UpdateInstallFailure"},
    {"repository_context", Mode::direct, Admission::none, {}, "String"},
    {"data_folder_boot", Mode::direct, Admission::inspection, {}, "DataFolderBootDto"},
    {"prepare_repository_change", Mode::async, Admission::inspection, {{"path", "String"}}, "success RepositoryChangePreviewDto or failure RepositoryChangeFailureDto"},
    {"confirm_repository_change", Mode::async, Admission::request, {{"id", "String"}}, "success RepositoryChangeResultDto or failure RepositoryChangeFailureDto"},
    {"recover_repository_change", Mode::async, Admission::request, {}, "success RepositoryChangeResultDto or failure RepositoryChangeFailureDto"},
    {"pending_repository_change", Mode::direct, Admission::inspection, {}, "success nullable String or failure RepositoryChangeFailureDto"},
    {"repository_change_outcome", Mode::direct, Admission::none, {{"id", "String"}}, "success RepositoryChangeOutcomeDto or failure RepositoryChangeFailureDto"},
    {"check_ui_preferences_file", Mode::async, Admission::inspection, {}, "success bool or failure String"},
    {"get_navigation_preferences", Mode::async, Admission::repository, {}, "success nullable NavigationPreferencesDto or failure String"},
    {"save_navigation_preferences", Mode::async, Admission::repository, {{"preferences", "NavigationPreferencesDto"}}, "success nothing or failure String"},
    {"list", Mode::async, Admission::repository, {}, "success list of ArtifactSummary or failure String"},
    {"configure_git_identity", Mode::async, Admission::admission, {{"context", "GitIdentityContext"}, {"name", "String"}, {"email", "String"}}, "GitIdentitySaveResult"},
    {"pr_publication_status", Mode::direct, Admission::repository, {}, "PrPublicationReview"},
    {"pr_reconcile_publication", Mode::async, Admission::repository, {}, "PrPublicationReview"},
    {"list_artifacts_last_modified", Mode::async, Admission::repository, {}, "success list of ArtifactLastModifiedDto or failure String"},
    {"load", Mode::direct, Admission::repository, {{"id", "ArtifactIdDto"}}, "success LoadedArtifact or failure String"},
    {"read_front_matter", Mode::async, Admission::none, {{"id", "ArtifactIdDto"}, {"text", "String"}}, "success FrontMatterReadingDto or failure String"},
    {"patch_front_matter", Mode::async, Admission::none, {{"id", "ArtifactIdDto"}, {"text", "String"}, {"edits", "list of FrontMatterEditDto"}}, "success FrontMatterPatchDto or failure String"},
    {"save", Mode::async, Admission::repository, {{"id", "ArtifactIdDto"}, {"text", "String"}, {"expected_mtime_ms", "nullable f64"}, {"expected_disk_text", "nullable String"}}, "success SaveOutcome or failure String"},
    {"create_artifact", Mode::async, Admission::repository, {{"spec", "NewArtifactSpec"}}, "success ArtifactIdDto or failure String"},
    {"rename", Mode::async, Admission::repository, {{"id", "ArtifactIdDto"}, {"new_slug", "String"}}, "success BatchResult or failure String"},
    {"delete", Mode::async, Admission::repository, {{"id", "ArtifactIdDto"}, {"delete_from_targets", "bool"}}, "success DeleteResult or failure String"},
    {"open_in_explorer", Mode::direct, Admission::none, {{"id", "ArtifactIdDto"}}, "success nothing or failure String"},
    {"copy_file", Mode::direct, Admission::repository, {{"id", "ArtifactIdDto"}}, "success nothing or failure String"},
    {"open_url", Mode::direct, Admission::none, {{"url", "String"}}, "success nothing or failure String"},
    {"reload_workspace", Mode::async, Admission::repository, {}, "success nothing or failure String"},
    {"remount_workspace", Mode::async, Admission::request, {{"repo_root", "String"}}, "success nothing or failure String"},
    {"search_index", Mode::async, Admission::repository, {}, "success list of SearchEntryDto or failure String"},
    {"segment_content", Mode::direct, Admission::none, {{"body", "String"}}, "list of ContentSegmentDto"},
    {"segment_content_tree", Mode::direct, Admission::none, {{"body", "String"}}, "list of XmlTagNodeDto"},
    {"filter_content_xml", Mode::direct, Admission::none, {{"body", "String"}, {"paths", "list of String"}}, "XmlFilterResultDto"},
    {"referrers", Mode::direct, Admission::repository, {{"id", "ArtifactIdDto"}}, "success list of ReferrerDto or failure String"},
    {"dependency_closure", Mode::direct, Admission::repository, {{"id", "ArtifactIdDto"}}, "success list of ArtifactIdDto or failure String"},
    {"convert_context_value", Mode::direct, Admission::repository, {{"value", "ContextValueKindDto"}, {"target", "ContextValueTypeDto"}}, "success ConversionResultDto or failure String"},
    {"context_key_usage", Mode::direct, Admission::repository, {{"id", "ArtifactIdDto"}}, "success list of ContextKeyUsageDto or failure String"},
    {"render_prompt", Mode::direct, Admission::repository, {{"text", "String"}}, "success RenderOutputDto or failure String"},
    {"render_flow", Mode::direct, Admission::repository, {{"text", "String"}, {"inputs", "map from String to InputValueDto"}}, "success RenderOutputDto or failure String"},
    {"categories_registry", Mode::direct, Admission::repository, {}, "success CategoriesDto or failure String"},
    {"save_categories_registry", Mode::direct, Admission::repository, {{"entries", "list of CategoryEntryDto"}, {"expected_hash", "nullable String"}}, "success SaveCategoriesOutcome or failure String"},
    {"categories_registry_status", Mode::async, Admission::repository, {}, "success CategoriesRegistryStatusDto or failure String"},
    {"memory_meta", Mode::direct, Admission::repository, {}, "success MemoryMetaDto or failure String"},
    {"save_memory_meta", Mode::async, Admission::repository, {{"entries", "list of MemoryMetaEntryDto"}, {"expected_hash", "nullable String"}}, "success SaveMemoryMetaOutcome or failure String"},
    {"memory_meta_status", Mode::async, Admission::repository, {}, "success CategoriesRegistryStatusDto or failure String"},
    {"list_skill_assets", Mode::direct, Admission::repository, {{"id", "ArtifactIdDto"}}, "success list of String or failure String"},
    {"read_skill_asset", Mode::direct, Admission::repository, {{"id", "ArtifactIdDto"}, {"rel", "String"}}, "success String or failure String"},
    {"read_working_file_by_path", Mode::direct, Admission::repository, {{"path", "String"}}, "success WorkingFileDto or failure String"},
    {"create_skill_asset", Mode::async, Admission::repository, {{"id", "ArtifactIdDto"}, {"rel", "String"}}, "success nothing or failure String"},
    {"save_skill_asset", Mode::async, Admission::repository, {{"id", "ArtifactIdDto"}, {"rel", "String"}, {"text", "String"}}, "success nothing or failure String"},
    {"delete_skill_asset", Mode::async, Admission::repository, {{"id", "ArtifactIdDto"}, {"rel", "String"}}, "success nothing or failure String"},
    {"rename_skill_asset", Mode::async, Admission::repository, {{"id", "ArtifactIdDto"}, {"from", "String"}, {"to", "String"}}, "success nothing or failure String"},
    {"merge_three_way", Mode::async, Admission::none, {{"base", "String"}, {"disk", "String"}, {"mine", "String"}}, "success String or failure String"},
    {"reveal_skill_file", Mode::direct, Admission::repository, {{"id", "ArtifactIdDto"}, {"rel", "String"}}, "success nothing or failure String"},
    {"list_targets", Mode::direct, Admission::repository, {{"context", "String"}}, "success list of SyncTargetDto or failure String"},
    {"add_target", Mode::async, Admission::repository, {{"context", "String"}, {"path", "String"}, {"label", "nullable String"}, {"data_folder_path", "nullable String"}}, "success AddTargetOutcomeDto or failure String"},
    {"remove_target", Mode::async, Admission::repository, {{"target_id", "String"}, {"data_folder_path", "nullable String"}}, "success nothing or failure String"},
    {"reconfigure_target", Mode::async, Admission::repository, {{"target_id", "String"}, {"new_path", "nullable String"}, {"new_label", "nullable String"}}, "success SyncTargetDto or failure String"},
    {"pause_target", Mode::async, Admission::repository, {{"target_id", "String"}}, "success nothing or failure String"},
    {"resume_target", Mode::async, Admission::repository, {{"target_id", "String"}}, "success nothing or failure String"},
    {"pause_all", Mode::async, Admission::repository, {}, "success nothing or failure String"},
    {"resume_all", Mode::async, Admission::repository, {}, "success nothing or failure String"},
    {"record_target_auto_added", Mode::async, Admission::repository, {{"target_id", "String"}, {"context", "String"}}, "success nothing or failure String"},
    {"sync_push_artifact", Mode::async, Admission::repository, {{"id", "ArtifactIdDto"}}, "success nothing or failure String"},
    {"sync_target", Mode::async, Admission::repository, {{"target_id", "String"}}, "success SyncTargetReportDto or failure String"},
    {"sync_status", Mode::direct, Admission::repository, {{"context", "nullable String"}}, "success list of SyncStatusDto or failure String"},
    {"list_synced_files", Mode::direct, Admission::repository, {{"context", "String"}}, "success list of String or failure String"},
    {"sync_pending_conflicts", Mode::direct, Admission::repository, {{"keys", "nullable list of SyncConflictKeyDto"}}, "success list of SyncConflictDto or failure String"},
    {"sync_conflict_index", Mode::direct, Admission::repository, {}, "success list of SyncConflictIndexDto or failure String"},
    {"sync_eclipsed_provider_copies", Mode::direct, Admission::repository, {}, "success list of EclipsedProviderCopyDto or failure String"},
    {"get_sync_log", Mode::direct, Admission::repository, {{"context", "nullable String"}}, "success list of SyncLogEntryDto or failure String"},
    {"clear_sync_log", Mode::direct, Admission::repository, {}, "success nothing or failure String"},
    {"confirm_sync_delete", Mode::direct, Admission::repository, {{"context", "String"}, {"relative_path", "String"}, {"target_id", "nullable String"}, {"provider", "nullable String"}}, "success nothing or failure String"},
    {"decline_sync_delete", Mode::direct, Admission::repository, {{"context", "String"}, {"relative_path", "String"}, {"provider", "nullable String"}}, "success nothing or failure String"},
    {"fix_import_format", Mode::async, Admission::repository, {{"id", "ArtifactIdDto"}}, "success bool or failure String"},
    {"list_invalid_imports", Mode::async, Admission::repository, {}, "success list of ImportInvalidDto or failure String"},
    {"get_data_folder_path", Mode::async, Admission::repository, {}, "success nullable String or failure String"},
    {"set_data_folder_path", Mode::async, Admission::repository, {{"path", "String"}}, "success nothing or failure String"},
    {"validate_data_folder", Mode::async, Admission::inspection, {{"path", "String"}}, "success DataFolderValidationDto or failure String"},
    {"data_folder_present", Mode::direct, Admission::inspection, {}, "success bool or failure String"},
    {"data_folder_candidate_present", Mode::direct, Admission::repository, {{"path", "String"}}, "success bool or failure String"},
    {"list_named_contexts", Mode::async, Admission::repository, {{"repo_root", "String"}}, "success list of String or failure String"},
    {"check_version_drift", Mode::async, Admission::repository, {{"repo_root", "String"}}, "success VersionDriftDto or failure String"},
    {"scan_for_target_candidates", Mode::async, Admission::repository, {{"data_folder_path", "nullable String"}}, "success ScanCandidatesDto or failure String"},
    {"validate_target_path", Mode::async, Admission::repository, {{"path", "String"}, {"context_slug", "String"}, {"data_folder_path", "nullable String"}}, "success TargetPathValidationDto or failure String"},
    {"list_unconfigured_candidates", Mode::async, Admission::repository, {}, "success list of TargetCandidateDto or failure String"},
    {"dismiss_candidate", Mode::async, Admission::repository, {{"context_slug", "String"}, {"path", "String"}}, "success nothing or failure String"},
    {"context_origins", Mode::direct, Admission::repository, {{"context", "String"}}, "success ContextOriginsFileDto or failure String"},
    {"save_context_origins", Mode::async, Admission::repository, {{"context", "String"}, {"origin_urls", "list of String"}, {"expected_hash", "nullable String"}}, "success SaveContextOriginsOutcome or failure String"},
    {"list_context_origins", Mode::async, Admission::repository, {{"data_folder_path", "nullable String"}}, "success list of ContextOriginsSummaryDto or failure String"},
    {"read_folder_origin", Mode::direct, Admission::repository, {{"path", "String"}, {"context", "nullable String"}}, "success nullable FolderOriginDto or failure String"},
    {"normalize_origin_preview", Mode::direct, Admission::none, {{"url", "String"}}, "NormalizeOriginPreviewDto"},
    {"origins_pr_status", Mode::async, Admission::repository, {}, "success list of OriginsPrStatusDto or failure String"},
    {"setup_pat", Mode::async, Admission::admission, {{"pat", "String"}}, "success GhUserDto or failure GithubSignInFailure"},
    {"begin_azure_sign_in", Mode::direct, Admission::admission, {{"expected_url", "String"}, {"expected_directory", "String"}}, "success String or failure AzureAuthFailure"},
    {"connect_azure", Mode::async, Admission::admission, {{"attempt_id", "String"}}, "AzureConnectionResult"},
    {"cancel_azure_sign_in", Mode::direct, Admission::none, {{"attempt_id", "String"}}, "bool"},
    {"peek_pat_status", Mode::async, Admission::repository, {}, "success PatProbeDto or failure String"},
    {"get_repository_session_snapshot", Mode::direct, Admission::repository, {}, "success nullable PatProbeDto or failure String"},
    {"resume_repository_session", Mode::async, Admission::repository, {}, "success PatProbeDto or failure String"},
    {"detect_origin", Mode::async, Admission::admission, {}, "success RepoOriginDto or failure DetectOriginError"},
    {"logout_github", Mode::async, Admission::repository, {}, "success nothing or failure String"},
    {"pr_list_mine", Mode::async, Admission::repository, {}, "success list of PrSummaryDto or failure String"},
    {"pr_attribution_choices", Mode::direct, Admission::repository, {}, "success PrAttributionSnapshotDto or failure String"},
    {"pr_select_attribution", Mode::async, Admission::admission, {{"selection", "PrAttributionSelectionDto"}}, "PrAttributionSelectionResultDto"},
    {"pr_files_in_others_prs", Mode::direct, Admission::repository, {}, "success list of String or failure String"},
    {"pr_refresh", Mode::direct, Admission::repository, {}, "success nothing or failure String"},
    {"pr_refresh_now", Mode::async, Admission::repository, {}, "success list of PrSummaryDto or failure String"},
    {"pr_create", Mode::async, Admission::admission, {{"spec", "PrCreateSpec"}}, "success PrCreateOutcomeDto or failure PrPublicationFailure"},
    {"pr_update", Mode::async, Admission::admission, {{"spec", "PrUpdateSpec"}}, "success PrUpdateOutcomeDto or failure PrPublicationFailure"},
    {"pr_close", Mode::async, Admission::admission, {{"pr_number", "u32"}}, "success PrPublicationReview or failure PrPublicationFailure"},
    {"revert_to_main", Mode::async, Admission::repository, {{"artifact_id", "ArtifactIdDto"}}, "success nothing or failure String"},
    {"pr_pull_main", Mode::async, Admission::repository, {{"spec", "PrPullMainSpec"}}, "success PrPullOutcomeDto or failure String"},
    {"pr_save_resolution", Mode::async, Admission::repository, {{"id", "ArtifactIdDto"}, {"text", "String"}, {"expected_mtime_ms", "nullable f64"}, {"expected_disk_text", "nullable String"}}, "success SaveOutcome or failure String"},
    {"pr_unfinished_pull", Mode::direct, Admission::repository, {}, "success nullable PrKeptEditsDto or failure String"},
    {"pr_restore_kept_edits", Mode::async, Admission::repository, {}, "success PrKeptRestoreDto or failure String"},
    {"pr_behind_main", Mode::direct, Admission::repository, {}, "success PrBehindMainDto or failure String"},
    {"pr_check_for_updates", Mode::async, Admission::repository, {}, "success PrBehindMainDto or failure String"},
    {"pr_pull_preview", Mode::async, Admission::repository, {}, "success PrPullPreviewDto or failure String"},
    {"list_files_ahead_of_main", Mode::async, Admission::repository, {}, "success list of String or failure String"},
    {"git_probe", Mode::async, Admission::none, {}, "success nothing or failure String"},
    {"list_publishable_ids", Mode::async, Admission::repository, {}, "success list of ArtifactIdDto or failure String"},
    {"pr_list_renames", Mode::async, Admission::repository, {}, "success list of RenamePairDto or failure String"},
    {"pr_revert_file_to_main", Mode::async, Admission::repository, {{"path", "String"}}, "success nothing or failure String"},
    {"pr_revert_to_main_batch", Mode::async, Admission::repository, {{"paths", "list of String"}}, "success RevertBatchOutcomeDto or failure String"},
    {"pr_origin_main_resolves", Mode::async, Admission::repository, {}, "success bool or failure String"},
    {"pr_legacy_memories_on_main", Mode::async, Admission::repository, {}, "success list of ArtifactIdDto or failure String"},
    {"pr_list_divergent_invalid_files", Mode::async, Admission::repository, {}, "success list of PrPullBlockedFileDto or failure String"},
    {"load_upstream_artifact", Mode::async, Admission::admission, {{"artifact_id", "ArtifactIdDto"}}, "success String or failure UpstreamLoadFailure"},
    {"load_upstream_file_by_path", Mode::async, Admission::admission, {{"path", "String"}}, "success UpstreamFileDto or failure UpstreamLoadFailure"},
    {"load_branch_file_by_path", Mode::async, Admission::admission, {{"branch", "String"}, {"path", "String"}}, "success UpstreamFileDto or failure UpstreamLoadFailure"},
    {"skill_pr_files", Mode::async, Admission::repository, {{"artifact_id", "ArtifactIdDto"}}, "success list of SkillFileChangeDto or failure String"},
    {"classify_dirty_ops", Mode::async, Admission::repository, {{"artifact_ids", "list of ArtifactIdDto"}}, "success list of DirtyClassificationDto or failure String"},
    {"get_pr_log", Mode::direct, Admission::repository, {}, "success list of PrLogEntryDto or failure String"},
    {"clear_pr_log", Mode::direct, Admission::repository, {}, "success nothing or failure String"},
    {"workflow_type_status", Mode::direct, Admission::repository, {{"context", "String"}}, "success WorkflowTypeStatusDto or failure String"},
    {"scaffold_workflow_type", Mode::async, Admission::repository, {{"context", "String"}}, "success WorkflowTypeStatusDto or failure String"},
    {"reveal_workflow_type", Mode::direct, Admission::repository, {{"context", "String"}}, "success nothing or failure String"},
    {"read_workflow_type", Mode::direct, Admission::repository, {{"context", "String"}}, "success WorkflowTypeFileDto or failure String"},
    {"update_workflow_type", Mode::async, Admission::repository, {{"context", "String"}, {"patch", "WorkflowTypeUpdate"}}, "success WorkflowTypeStatusDto or failure String"},
    {"disable_workflow_type", Mode::async, Admission::repository, {{"context", "String"}}, "success WorkflowTypeStatusDto or failure String"},
    {"known_origin_urls", Mode::async, Admission::repository, {}, "success list of KnownOrigin or failure String"},
    {"workflow_types_pr_status", Mode::async, Admission::repository, {}, "success list of WorkflowTypePrStatusDto or failure String"},
    {"workflow_denylist", Mode::direct, Admission::repository, {}, "success WorkflowDenylistDto or failure String"},
    {"save_workflow_denylist", Mode::direct, Admission::repository, {{"blocked", "list of String"}, {"expected_hash", "nullable String"}}, "success SaveWorkflowDenylistOutcome or failure String"},
    {"workflow_denylist_status", Mode::async, Admission::repository, {}, "success CategoriesRegistryStatusDto or failure String"},
    {"integration_flags", Mode::direct, Admission::repository, {}, "success IntegrationFlagsDto or failure String"},
    {"set_corvane_integration", Mode::async, Admission::repository, {{"enabled", "bool"}}, "success IntegrationFlagsDto or failure String"},
    {"ownership_notice", Mode::direct, Admission::repository, {}, "success OwnershipNoticeDto or failure String"},
    {"accept_ownership_notice", Mode::async, Admission::repository, {}, "success OwnershipNoticeDto or failure String"},
    {"triage_inbox", Mode::direct, Admission::none, {}, "success String or failure String"},
    {"start_triage", Mode::async, Admission::none, {{"inbox", "String"}, {"report", "nullable TriageReportDto"}}, "success TriageOutcomeDto or failure String"},
  };
  return list;
}

// The commands whose description has no documentation text; every other one has one.
const std::set<std::string_view> kUndocumented = {
    "prepare_repository_change",  "confirm_repository_change",  "recover_repository_change",
    "pending_repository_change",  "get_navigation_preferences", "save_navigation_preferences",
    "configure_git_identity",     "pr_publication_status",      "pr_reconcile_publication",
    "begin_azure_sign_in",        "cancel_azure_sign_in",       "get_repository_session_snapshot"};

// A data type in the descriptions' notation: `String`, `bool`, nullable X, list of X, map
// from K to V, nothing, success X or failure Y, records by name.
std::string notation(const veltrix::record::TypeDesc& type) {
  namespace record = veltrix::record;
  // The result is built from the inside out, one level for each recursive call. For a nullable
  // list of strings, the innermost call gives `String`, the list puts `list of ` before it, and
  // the outer level makes `nullable list of String`. Kinds the list does not use still return some
  // text, so an unexpected type shows up as a readable mismatch and not as a crash.
  return std::visit(
      [](const auto& kind) -> std::string {
        using K = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<K, record::PrimitiveType>) {
          // The switch has no default on purpose of coverage: a compiler that warns about
          // unhandled enumerators can point here when a primitive is added. A new command that
          // uses one of the grouped kinds below needs a case of its own here before its row can
          // match.
          switch (kind.kind) {
            case record::Primitive::boolean: return "bool";
            case record::Primitive::string: return "String";
            case record::Primitive::u8: return "u8";
            case record::Primitive::u32: return "u32";
            case record::Primitive::i32: return "i32";
            case record::Primitive::f64: return "f64";
            case record::Primitive::i8:
            case record::Primitive::i16:
            case record::Primitive::i64:
            case record::Primitive::i128:
            case record::Primitive::isize:
            case record::Primitive::u16:
            case record::Primitive::u64:
            case record::Primitive::u128:
            case record::Primitive::usize:
            case record::Primitive::f16:
            case record::Primitive::f32:
            case record::Primitive::f128:
            case record::Primitive::character: break;  // no command uses them yet
          }
          // The primitives without a notation end here. The number is the enumerator's value, and
          // as no row contains such text, the comparison fails and shows which kind was met.
          return "primitive " + std::to_string(static_cast<int>(kind.kind));
        } else if constexpr (std::is_same_v<K, record::ListType>) {
          return "list of " + notation(*kind.element);
        } else if constexpr (std::is_same_v<K, record::MapType>) {
          // The key comes first. The `inputs` argument of `render_flow` reads `map from String to
          // InputValueDto`: the key is text and the value is a record, shortened to its last name.
          return "map from " + notation(*kind.key) + " to " + notation(*kind.value);
        } else if constexpr (std::is_same_v<K, record::TupleType>) {
          // An empty tuple stands for no value, which is how a `std::monostate` success comes to
          // read `success nothing`. A tuple with elements gives only the word `tuple`, without its
          // element types, so listing such a command would need more detail here.
          return kind.elements.empty() ? "nothing" : "tuple";
        } else if constexpr (std::is_same_v<K, record::NullableType>) {
          // The word applies to what follows it. `nullable list of SyncConflictKeyDto` means that
          // the list itself may be absent, not that its elements may be.
          return "nullable " + notation(*kind.inner);
        } else if constexpr (std::is_same_v<K, record::ReferenceType>) {
          // An inline reference is written out as the type it holds, so this test has to precede
          // the ones that look at the path. The two stars go through the optional and then through
          // the pointer inside it. With no definition there is nothing to expand, and the fixed
          // text returned matches no row.
          if (kind.is_inline) return kind.definition ? notation(**kind.definition) : "inline without definition";
          // Results must be recognised before the general case at the end, which keeps only the
          // last part of the path and would lose both type arguments. The first argument is the
          // success type and the second the failure type.
          if (kind.path == record::kResultPath && kind.args.size() == 2) {
            return "success " + notation(*kind.args[0].type) + " or failure " + notation(*kind.args[1].type);
          }
          // As with results, the carried type is in the argument and would be lost in the general
          // case. The `on_progress` argument of `install_app_update` becomes `progress channel of
          // UpdateInstallProgress`.
          if (kind.path == kChannelPath && kind.args.size() == 1) return "progress channel of " + notation(*kind.args[0].type);
          // What remains is a named record, shown without its namespaces:
          // `veltrix_lib::ipc::dto::pr::WorkingFileDto` becomes `WorkingFileDto`. The path has to
          // contain `::` for this. Records with the same last name in different namespaces read
          // alike, so this notation alone does not tell them apart.
          return kind.path.substr(kind.path.rfind("::") + 2);
        } else {
          // Definitions that appear directly, and not through a reference, have no name to show.
          // The text matches no row, so a command described this way fails its comparison.
          return "a definition in place";
        }
      },
      type.kind);
}

TEST(CommandTable, FollowsTheCommandList) {
  const std::vector<Listed>& list = command_list();
  // The totals guard the list itself. The loop further down starts from the table's entries, so a
  // row dropped from the list by accident is noticed here even when the table has no such command.
  ASSERT_EQ(list.size(), 151u);
  // `&Listed::mode` is a projection: the count compares the mode of a row, not the whole row, with
  // `Mode::async`.
  EXPECT_EQ(std::ranges::count(list, Mode::async, &Listed::mode), 93);
  // These are the commands that answer a bare value, for example `segment_content` with its list
  // or `cancel_azure_sign_in` with its `bool`. The blank after `success` belongs to the prefix, so
  // a type whose name merely began with that word would not be taken for a result.
  EXPECT_EQ(std::ranges::count_if(list, [](const Listed& l) { return !l.result.starts_with("success "); }), 12);

  const CommandIndex& table = command_table();
  // Describing the commands fills this collection with the named types they use, so it has to
  // exist first and be passed along.
  TypeCollection collection;
  const std::vector<CommandDescription> described = collect_command_types(collection);
  // The loop reads `described[i]` next to `table.entries[i]`. A difference in length has to stop
  // the test here, before an index can run past the end.
  ASSERT_EQ(described.size(), table.entries.size());
  std::size_t next = 0;  // the first list position the next table entry may take
  for (std::size_t i = 0; i < table.entries.size(); ++i) {
    const CommandEntry& entry = table.entries[i];
    SCOPED_TRACE(entry.name);
    auto listed = std::ranges::find(list, entry.name, &Listed::name);
    // This one is fatal because `listed` is dereferenced below. A table entry without a row in the
    // list ends the test at this point.
    ASSERT_NE(listed, list.end()) << "not in the command list";
    const auto position = static_cast<std::size_t>(listed - list.begin());
    // Positions have to rise, but gaps are allowed. After `repository_context` at position 1,
    // `next` is 2: `check_ui_preferences_file` at position 8 passes, and the rows skipped between
    // them are taken as commands not in the table. A second `repository_context` would give 1
    // against 2 and fail, so duplicates are caught as well.
    EXPECT_GE(position, next) << "out of the command list's order";
    next = position + 1;
    // Addresses are compared, not contents. The lookup by name must lead to this very entry, so if
    // two entries shared a name, at least one of them would fail here.
    EXPECT_EQ(table.find(entry.name), &entry);
    EXPECT_EQ(entry.mode, listed->mode);
    EXPECT_EQ(entry.admission, listed->admission);

    // The descriptions have to come in the same order as the table entries. The name check that
    // follows confirms the pairing before the other fields are compared.
    const CommandDescription& command = described[i];
    EXPECT_EQ(command.name, entry.name);
    EXPECT_EQ(command.is_async, listed->mode == Mode::async);
    // Both sides are brought to the same vector type, with owned strings for the types because
    // `notation` returns a new string. A single comparison then covers the number of arguments,
    // their order, their names and their types, and a failure prints both lists in full.
    std::vector<std::pair<std::string_view, std::string>> arguments;
    for (const auto& [name, type] : command.arguments) arguments.emplace_back(name, notation(type));
    std::vector<std::pair<std::string_view, std::string>> expected;
    for (const auto& [name, type] : listed->arguments) expected.emplace_back(name, std::string(type));
    EXPECT_EQ(arguments, expected);
    // The result is optional in a description, and the next line dereferences it, so a missing one
    // has to end the test here.
    ASSERT_TRUE(command.result.has_value());
    EXPECT_EQ(notation(*command.result), listed->result);

    // Each line keeps its one leading blank; no line feed ends the text.
    if (kUndocumented.contains(command.name)) {
      // An undocumented command must have exactly empty text. The `continue` also keeps it away
      // from the line checks below, which need at least one character. A command that gains
      // documentation has to leave `kUndocumented`, or this fails.
      EXPECT_EQ(command.doc, "");
      continue;
    }
    // This is fatal because `back` and the first `doc[start]` need a character to read.
    ASSERT_FALSE(command.doc.empty());
    // This also supports the walk below: when the text does not end in a line feed, each line feed
    // found has a character after it, so `start` stays inside the text.
    EXPECT_NE(command.doc.back(), '\n');
    std::size_t start = 0;
    // One pass handles one line. For the text ` a\n\n b`, `start` is first 0, on a blank; the line
    // feed at 2 moves it to 3, where another line feed marks an empty line that needs no blank;
    // then it moves to 4, again on a blank, and no further line feed is found.
    while (true) {
      // An empty comment line is an empty line.
      if (command.doc[start] != '\n') {
        EXPECT_EQ(command.doc[start], ' ') << "the line at " << start;
      }
      const std::size_t end = command.doc.find('\n', start);
      // The end has to be tested before the step forward. `npos + 1` wraps around to 0, which
      // would send the walk back to the first line for ever.
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
}

TEST(CommandTable, DescriptionsFollowTheBodies) {
  TypeCollection collection;
  std::vector<CommandDescription> commands = collect_command_types(collection);
  ASSERT_EQ(commands.size(), command_table().entries.size());
  // The return type is written out because a lambda without one would return a copy. The
  // references point into `commands`, which therefore must not change while they are in use. A
  // missing name throws, since there is no reference to return, and the test framework reports the
  // exception as a failure of this test.
  auto described = [&](std::string_view name) -> const CommandDescription& {
    auto found = std::ranges::find(commands, name, &CommandDescription::name);
    if (found == commands.end()) throw std::logic_error("no description of " + std::string(name));
    return *found;
  };

  const CommandDescription& context = described("repository_context");
  EXPECT_FALSE(context.is_async);
  EXPECT_TRUE(context.arguments.empty());
  // The expected types in this test are built as descriptors against the same collection and
  // compared whole. That is stricter than the shortened notation above, which drops namespaces. An
  // empty optional result compares unequal to a descriptor, so no separate check for its presence
  // is needed.
  EXPECT_EQ(context.result, veltrix::record::text_type(collection));

  const CommandDescription& open_url = described("open_url");
  // Where arguments are indexed, their count is asserted first and fatally, so a command that lost
  // one is reported and not read out of range.
  ASSERT_EQ(open_url.arguments.size(), 1u);
  EXPECT_EQ(open_url.arguments[0].first, "url");
  EXPECT_EQ(open_url.arguments[0].second, veltrix::record::text_type(collection));
  // `std::monostate` as the success type means that the command answers no value. Over the channel
  // that is the JSON `null`, as the answers of `reload_workspace` show.
  EXPECT_EQ(open_url.result, (veltrix::record::describe_result<std::monostate, std::string>(collection)));

  // The probe takes nothing at all, not even injected state, and runs as a task.
  const CommandDescription& probe = described("git_probe");
  EXPECT_TRUE(probe.is_async);
  EXPECT_TRUE(probe.arguments.empty());
  EXPECT_EQ(probe.result, (veltrix::record::describe_result<std::monostate, std::string>(collection)));

  // The save's four arguments in parameter order; the injected state leaves no trace.
  const CommandDescription& save = described("save");
  ASSERT_EQ(save.arguments.size(), 4u);
  EXPECT_EQ(save.arguments[0].first, "id");
  EXPECT_EQ(save.arguments[1].first, "text");
  EXPECT_EQ(save.arguments[2].first, "expected_mtime_ms");
  // The C++ type `std::optional<double>` is what the list writes as `nullable f64`. A caller
  // without a known time can therefore send null in its place.
  EXPECT_EQ(save.arguments[2].second, veltrix::record::describe<std::optional<double>>(collection));
  EXPECT_EQ(save.arguments[3].first, "expected_disk_text");
  EXPECT_EQ(save.arguments[3].second, veltrix::record::describe<std::optional<std::string>>(collection));
  EXPECT_EQ(save.result, (veltrix::record::describe_result<dto::SaveOutcome, std::string>(collection)));
  // The reveal takes the identity alone: its one injected state leaves no trace.
  const CommandDescription& reveal = described("open_in_explorer");
  ASSERT_EQ(reveal.arguments.size(), 1u);
  EXPECT_EQ(reveal.arguments[0].first, "id");
  // The identity is a record of its own and not plain text. It is the same `ArtifactIdDto` that
  // `save` and `load` take under the name `id`.
  EXPECT_EQ(reveal.arguments[0].second, veltrix::record::describe<dto::ArtifactIdDto>(collection));
  EXPECT_EQ(reveal.result, (veltrix::record::describe_result<std::monostate, std::string>(collection)));
  // The flow's input values: a map from text to the input record.
  const CommandDescription& flow = described("render_flow");
  ASSERT_EQ(flow.arguments.size(), 2u);
  EXPECT_EQ(flow.arguments[0].first, "text");
  EXPECT_EQ(flow.arguments[1].first, "inputs");
  // `map_of` takes the key type before the value type, and both are described against the
  // collection that the command's own types came from.
  EXPECT_EQ(flow.arguments[1].second,
            veltrix::record::map_of(collection, veltrix::record::text_type(collection),
                                    veltrix::record::describe<dto::workspace::InputValueDto>(collection)));
  EXPECT_TRUE(described("list").arguments.empty());
  EXPECT_EQ(described("read_working_file_by_path").result,
            (veltrix::record::describe_result<dto::pr::WorkingFileDto, std::string>(collection)));
  // The collection is searched by full path, namespaces included, whereas `notation` keeps only
  // the last part.
  EXPECT_TRUE(collection.find("veltrix_lib::ipc::dto::pr::WorkingFileDto"));

  const CommandDescription& corvane = described("set_corvane_integration");
  ASSERT_EQ(corvane.arguments.size(), 1u);
  EXPECT_EQ(corvane.arguments[0].first, "enabled");
  // The flag is a plain boolean and not a nullable one, so the caller has to state whether the
  // integration is on.
  EXPECT_EQ(corvane.arguments[0].second, veltrix::record::primitive(veltrix::record::Primitive::boolean));
  EXPECT_EQ(corvane.result,
            (veltrix::record::describe_result<sidecars::IntegrationFlagsDto, std::string>(collection)));

  const CommandDescription& accept = described("accept_ownership_notice");
  EXPECT_TRUE(accept.arguments.empty());
  EXPECT_EQ(accept.result,
            (veltrix::record::describe_result<sidecars::OwnershipNoticeDto, std::string>(collection)));

  const auto* notice = collection.find("veltrix_lib::ipc::dto::root_sidecars::OwnershipNoticeDto");
  // The pointer is followed on the next line, so a record missing from the collection has to stop
  // the test here.
  ASSERT_TRUE(notice);
  // Two variants are opened in turn: the definition has to be a struct, and its fields have to be
  // named ones. If either holds another kind, `std::get` throws and the test fails. The reference
  // points into the collection, which is not given new types before the field checks are done.
  const auto& fields = std::get<std::vector<veltrix::record::NamedField>>(
      std::get<veltrix::record::StructType>(notice->definition->kind).fields);
  // The order of the fields matters as well as their names. The wire form checked in
  // `RecordsTravelInTheirWireForms` writes `seen` before `removed_link_memories`.
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields[0].name, "seen");
  EXPECT_EQ(fields[1].name, "removed_link_memories");
  // The field holds its type through a pointer, so it is dereferenced to compare the types
  // themselves and not their addresses.
  EXPECT_EQ(*fields[1].field.type, veltrix::record::primitive(veltrix::record::Primitive::u32));
  EXPECT_TRUE(collection.find("veltrix_lib::ipc::dto::root_sidecars::IntegrationFlagsDto"));
}

TEST(CommandTable, PublishingSignalsAreDescribed) {
  TypeCollection collection;
  std::vector<CommandDescription> commands = collect_command_types(collection);
  // The expected result is described once and used for three commands. They all answer the same
  // status record, so a change to one command's result type shows up as a difference from this
  // value.
  const auto status = veltrix::record::describe_result<sidecars::CategoriesRegistryStatusDto, std::string>(collection);
  for (std::string_view name : {"categories_registry_status", "memory_meta_status", "workflow_denylist_status"}) {
    SCOPED_TRACE(name);
    const CommandDescription& found = testing::described(commands, name);
    EXPECT_TRUE(found.is_async);
    // The three commands take nothing from the caller, so their names alone tell which registry is
    // meant.
    EXPECT_TRUE(found.arguments.empty());
    EXPECT_EQ(found.result, status);
  }
  const CommandDescription& last = testing::described(commands, "list_artifacts_last_modified");
  EXPECT_TRUE(last.is_async);
  EXPECT_TRUE(last.arguments.empty());
  // The success type is a list of records with no nullable around it, so having nothing to report
  // has to be an empty list and not null.
  EXPECT_EQ(last.result,
            (veltrix::record::describe_result<std::vector<dto::ArtifactLastModifiedDto>, std::string>(collection)));
  // Only one phrase of the documentation is looked for, which leaves the rest of the text free to
  // change. It shows that the comment of this particular command reached its description.
  EXPECT_NE(last.doc.find("One batched `git log` walk"), std::string::npos);
  EXPECT_TRUE(collection.find("veltrix_lib::ipc::dto::root_sidecars::CategoriesRegistryStatusDto"));
  // `RegistryOpDto` is no argument or result in the command list. It can only get into the
  // collection as a part of another described type, so this shows that nested types are collected
  // too.
  EXPECT_TRUE(collection.find("veltrix_lib::ipc::dto::root_sidecars::RegistryOpDto"));
  EXPECT_TRUE(collection.find("veltrix_lib::ipc::dto::artifacts::ArtifactLastModifiedDto"));
}

TEST(CommandTable, AFrontDispatchesByNameBodyAndHeaders) {
  lib::App app;
  // Answers arrive through a callback. They are read right after the two calls without any
  // waiting, so both the direct command and the refusal have to answer before `dispatch` returns.
  std::vector<Answer> answers;
  // The empty body and headers are enough here: `repository_context` has no arguments to decode,
  // and its admission is `none`. The default application has had no workspace loaded by the test.
  dispatch(app, "repository_context", "", {}, [&](Answer a) { answers.push_back(std::move(a)); });
  dispatch(app, "Repository_context", "", {}, [&](Answer a) { answers.push_back(std::move(a)); });
  // Two calls must give two answers, neither lost nor doubled. The assertion is fatal because both
  // are indexed next.
  ASSERT_EQ(answers.size(), 2u);
  // The token is read from the same application, not written as a constant. The quotes around it
  // make the JSON string that a `String` result travels as.
  EXPECT_EQ(answers[0], (Answer{true, "\"" + repository_context::current_token(app) + "\""}));
  // One capital letter is enough to miss, since names are matched with regard to case. The refusal
  // is an ordinary failed answer whose JSON string repeats the name as it was sent.
  EXPECT_EQ(answers[1], (Answer{false, "\"Command Repository_context not found\""}));
}

TEST(CommandTable, RecordsTravelInTheirWireForms) {
  // The compared text fixes the field names, their order and the absence of blanks. Renaming or
  // moving a member in the record would change what the interface receives, and this line would
  // show it.
  EXPECT_EQ(veltrix::record::to_json_text(sidecars::OwnershipNoticeDto{true, 4}),
            R"({"seen":true,"removed_link_memories":4})");
  // A false flag is written out and not left away, so the reader of this record can count on the
  // key being present.
  EXPECT_EQ(veltrix::record::to_json_text(sidecars::IntegrationFlagsDto{false}), R"({"corvane_integration":false})");
}

}  // namespace
}  // namespace veltrix_lib::ipc
