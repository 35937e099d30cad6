#pragma once
// The read-only questions about the workspace or about a text the editor holds: who
// references an artifact, what it depends on, the searchable texts, which flows use a
// context's keys, how a context value converts, and how a content body splits into
// XML elements. None of them writes anything.
#include <expected>
#include <string>
#include <vector>

#include "app/data/workspace_state.hpp"
#include "app/ipc/dto/artifacts.hpp"
#include "app/ipc/dto/workspace.hpp"
#include "app/ipc/dto/xml.hpp"
#include "app/lib/app.hpp"
#include "app/lib/repository_lease.hpp"

namespace veltrix_lib::commands {

namespace wire = ipc::dto::workspace;

// One entry per reference site that names `id`, in the index's order.
std::expected<std::vector<wire::ReferrerDto>, std::string> referrers(repository_access::RepositoryGuard repository,
                                                                    lib::State<ManagedWorkspace> workspace,
                                                                    ipc::dto::ArtifactIdDto id);

// Everything `id` references, transitively, in no promised order.
std::expected<std::vector<ipc::dto::ArtifactIdDto>, std::string> dependency_closure(
    repository_access::RepositoryGuard repository, lib::State<ManagedWorkspace> workspace,
    ipc::dto::ArtifactIdDto id);

// Every loaded artifact's identity and raw text; files that are not UTF-8 are left out.
std::expected<std::vector<wire::SearchEntryDto>, std::string> search_index(
    repository_access::RepositoryGuard repository, lib::State<ManagedWorkspace> workspace);

// The context's used keys in byte order, each with its flows; "context_key_usage
// expects a context id" for another kind.
std::expected<std::vector<wire::ContextKeyUsageDto>, std::string> context_key_usage(
    repository_access::RepositoryGuard repository, lib::State<ManagedWorkspace> workspace,
    ipc::dto::ArtifactIdDto id);

// `value` converted to `target`, slug references resolved against the corpus.
std::expected<wire::ConversionResultDto, std::string> convert_context_value(
    repository_access::RepositoryGuard repository, lib::State<ManagedWorkspace> workspace,
    wire::ContextValueKindDto value, wire::ContextValueTypeDto target);

// The XML views of an unsaved body; no gate, no workspace, no failure.
std::vector<ipc::dto::ContentSegmentDto> segment_content(std::string body);
ipc::dto::XmlFilterResultDto filter_content_xml(std::string body, std::vector<std::string> paths);
std::vector<ipc::dto::XmlTagNodeDto> segment_content_tree(std::string body);

}  // namespace veltrix_lib::commands
