#pragma once
// The `list` command: one sidebar summary per artifact of the workspace, validated on
// every call, joined with the sync-target counts, memory-meta.yaml and the
// pull-request state of each file. Contents, prompts, flows and contexts come parsed
// from the workspace's corpus; what a skill's, command's or agent's text gave is kept
// for the next call while that text is unchanged, and nothing else is.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/data/workspace_state.hpp"
#include "app/ipc/dto/summaries.hpp"
#include "app/lib/app.hpp"
#include "app/lib/repository_lease.hpp"
#include "app/pr/runtime.hpp"
#include "core/model/artifact_id.hpp"
#include "core/resolve/corpus.hpp"
#include "core/validate/embedding.hpp"

namespace veltrix_lib::commands {

// Context slug to its number of sync targets; "global" counts its home target too.
using TargetCounts = std::map<std::string, std::uint32_t>;

// A memory's dashboard flags, from its memory-meta.yaml entry.
struct MemoryFlags {
  std::optional<std::string> category;
  bool featured = false;
  bool draft = false;
};

// (context slug, sub-path) to the flags; "global" for the built-in context.
using MemoryMetaIndex = std::map<std::pair<std::string, std::string>, MemoryFlags>;

// "global" at 1 plus its configured targets, every other context at its number of
// targets (paused ones included). A poisoned sync runtime or an unreadable targets
// file leaves only the built-in count.
TargetCounts target_counts(lib::App& app);

// The entries of memory-meta.yaml at `data_root`, the later of two for one memory
// winning; missing, unreadable or broken gives an empty index.
MemoryMetaIndex memory_meta_index(const std::filesystem::path& data_root);

// What every summary is joined with.
struct SummaryContext {
  const veltrix::resolve::Corpus& corpus;
  const TargetCounts& target_counts;
  const MemoryMetaIndex& memories;
  const std::optional<pr::FilePrStates>& pr_states;  // none: no state for any file
  const veltrix::validate::EmbeddingIndex& embeddings;  // built from `corpus`
};

// The state of the file at the identity's repository path, falling back to a memory's
// legacy CLAUDE.md path; none without states or without an entry.
std::optional<ipc::dto::pr::PrFileStateDto> pr_file_state_of(const std::optional<pr::FilePrStates>& states,
                                                              const veltrix::model::ArtifactId& id);

// The summary of one workspace entry: parsed with its kind's reader (the identity's
// slug replacing the one in the file), validated, its flags and counts joined. A text
// that does not parse gives the failure summary with the reader's message. A content,
// prompt, flow or context that `context.corpus` holds under the slug is taken from
// there unparsed: the workspace's corpus is parsed from these same texts.
ipc::dto::ArtifactSummary build_artifact_summaries(const veltrix::model::ArtifactId& id, std::string_view text,
                                                   const SummaryContext& context);

// The summary of a file that does not parse or is not UTF-8 text: no texts or flags,
// one error, `parse_error` set.
ipc::dto::ArtifactSummary summary_of_unparsable(const veltrix::model::ArtifactId& id, std::string parse_error,
                                                const SummaryContext& context);

// Every entry of the workspace, then every file that is not UTF-8 text ("The file is
// not valid UTF-8 text"). Fails only with "workspace lock poisoned".
std::expected<std::vector<ipc::dto::ArtifactSummary>, std::string> list(repository_access::RepositoryGuard repository,
                                                                        lib::App& app,
                                                                        lib::State<ManagedWorkspace> workspace);

// The same summaries as `list`, written as its answer (byte for byte what the vector
// writes): the command's body. Each helper thread writes its slice as it builds it.
std::expected<ipc::dto::WrittenSummaries, std::string> list_written(repository_access::RepositoryGuard repository,
                                                                    lib::App& app,
                                                                    lib::State<ManagedWorkspace> workspace);

// Reads what the texts of the workspace's skills, commands and agents give into the
// summaries the next list keeps, on a thread of its own: set-up starts it once the
// workspace is placed, so that the first list finds them read. A list asked meanwhile
// waits for it; a text changed since is read again by the list as before.
void read_text_summaries_ahead(lib::App& app);

}  // namespace veltrix_lib::commands
