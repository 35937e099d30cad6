/*
 * Answers read-only questions about the loaded workspace and about content passed in by the
 * interface. The workspace queries hold the lock from the first read until their answer is built,
 * because the index, corpus and entries they walk belong to the workspace; what they return is
 * made of transfer objects filled in under that lock. A poisoned lock ends such a query with an
 * error before anything is read. The last three functions work on their arguments alone and need
 * neither lock nor admission.
 */
#include "app/commands/queries.hpp"

#include <utility>
#include <variant>

#include "app/commands/referrers.hpp"
#include "app/data/artifact_ids.hpp"
#include "core/convert.hpp"
#include "core/xml/elements.hpp"
#include "core/xml/tag_tree.hpp"

namespace veltrix_lib::commands {

std::expected<std::vector<wire::ReferrerDto>, std::string> referrers(repository_access::RepositoryGuard,
                                                                    lib::State<ManagedWorkspace> workspace,
                                                                    ipc::dto::ArtifactIdDto id) {
  auto held = workspace->lock();
  if (!held) return std::unexpected(std::string(kWorkspacePoisoned));
  std::vector<wire::ReferrerDto> out;
  // Looks up the workspace's reference index instead of going through the corpus, so the answer is
  // as current as that index.
  for (const auto& referrer :
       veltrix::resolve::Corpus::referrers((*held)->reference_index(), artifact_id_from_dto(id))) {
    out.push_back(referrer_to_dto(referrer));
  }
  return out;
}

std::expected<std::vector<ipc::dto::ArtifactIdDto>, std::string> dependency_closure(
    repository_access::RepositoryGuard, lib::State<ManagedWorkspace> workspace, ipc::dto::ArtifactIdDto id) {
  auto held = workspace->lock();
  if (!held) return std::unexpected(std::string(kWorkspacePoisoned));
  std::vector<ipc::dto::ArtifactIdDto> out;
  for (const auto& reached : (*held)->corpus().dependency_closure(artifact_id_from_dto(id))) {
    out.push_back(artifact_id_to_dto(reached));
  }
  return out;
}

std::expected<std::vector<wire::SearchEntryDto>, std::string> search_index(repository_access::RepositoryGuard,
                                                                          lib::State<ManagedWorkspace> workspace) {
  auto held = workspace->lock();
  if (!held) return std::unexpected(std::string(kWorkspacePoisoned));
  std::vector<wire::SearchEntryDto> out;
  out.reserve((*held)->entries().size());
  // The text is copied, since the entry may be used by others once the lock is released.
  for (const auto& [id, entry] : (*held)->entries()) out.push_back(wire::SearchEntryDto{artifact_id_to_dto(id), entry.text});
  return out;
}

std::expected<std::vector<wire::ContextKeyUsageDto>, std::string> context_key_usage(
    repository_access::RepositoryGuard, lib::State<ManagedWorkspace> workspace, ipc::dto::ArtifactIdDto id) {
  auto held = workspace->lock();
  if (!held) return std::unexpected(std::string(kWorkspacePoisoned));
  // The id's kind is checked after the lock, so a poisoned workspace is reported first. Any id
  // other than a context is an error here, not an empty list.
  const auto* context = std::get_if<ipc::dto::ArtifactIdDto::Context>(&id.value);
  if (!context) return std::unexpected(std::string("context_key_usage expects a context id"));
  std::vector<wire::ContextKeyUsageDto> out;
  for (const auto& [key, users] : (*held)->corpus().context_key_usage(context->slug)) {
    wire::ContextKeyUsageDto usage;
    usage.key = key;
    // Each user adds one flow reference and nothing is merged here: a key with users in flows A
    // and B gets two references and a `flow_count` of 2.
    for (const auto& user : users) {
      usage.flows.push_back(wire::ContextFlowRefDto{
          artifact_id_to_dto(veltrix::model::ArtifactId{veltrix::model::ArtifactId::Flow{user.flow_slug}}),
          user.flow_title});
    }
    // Must be counted before `usage` is moved into `out`, which takes the flows with it.
    usage.flow_count = static_cast<std::uint32_t>(usage.flows.size());
    out.push_back(std::move(usage));
  }
  return out;
}

std::expected<wire::ConversionResultDto, std::string> convert_context_value(repository_access::RepositoryGuard,
                                                                           lib::State<ManagedWorkspace> workspace,
                                                                           wire::ContextValueKindDto value,
                                                                           wire::ContextValueTypeDto target) {
  auto held = workspace->lock();
  if (!held) return std::unexpected(std::string(kWorkspacePoisoned));
  // A reference into the workspace, also used by the callback below, so `held` has to outlive the
  // conversion.
  const veltrix::resolve::Corpus& corpus = (*held)->corpus();
  // The conversion reaches the corpus only through this callback, which tells it whether a slug
  // has content. Its outcome is packed into the result object, so the error string of this command
  // is left for the poisoned lock.
  return wire::ConversionResultDto::from_result(veltrix::convert::convert_context_value(
      value.to_kind(), wire::to_value_type(target), [&](std::string_view slug) { return corpus.has_content(slug); }));
}

std::vector<ipc::dto::ContentSegmentDto> segment_content(std::string body) {
  // `body` is a by-value parameter and lives until the segments have been turned into transfer
  // objects.
  return ipc::dto::to_segment_dtos(veltrix::xml::segment_content(body));
}

ipc::dto::XmlFilterResultDto filter_content_xml(std::string body, std::vector<std::string> paths) {
  return ipc::dto::to_filter_result_dto(veltrix::xml::filter_by_paths(body, paths));
}

std::vector<ipc::dto::XmlTagNodeDto> segment_content_tree(std::string body) {
  return ipc::dto::to_tag_node_dtos(veltrix::xml::tag_tree(body));
}

}  // namespace veltrix_lib::commands
