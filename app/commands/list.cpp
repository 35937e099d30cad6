/*
 * Turns the workspace's artifacts into sidebar summaries, either as a vector or already written
 * out as text. Both forms share one gathering step: it reads target counts and pull-request states
 * first, then takes the workspace lock, then the memo's mutex, and hands the helpers a context of
 * references that stays unchanged. Each helper builds whole slices, takes skills, commands and
 * agents from the memo when the text's digest matches, and notes what it read afresh. Those notes
 * enter the memo after the helpers are done. A background read can fill the same memo ahead of the
 * first list.
 */
#include "app/commands/list.hpp"

#include <algorithm>
#include <array>
#include <future>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <optional>
#include <utility>
#include <variant>

#include "app/side_files/memory_meta.hpp"
#include "app/data/artifact_ids.hpp"
#include "app/data/paths.hpp"
#include "app/pr/clone_scope.hpp"
#include "app/pr/memory_legacy.hpp"
#include "app/sync/runtime.hpp"
#include "app/sync/storage.hpp"
#include "core/content_hash.hpp"
#include "core/model/extra.hpp"
#include "core/model/flow.hpp"
#include "core/parallel.hpp"
#include "core/parser/context_values.hpp"
#include "core/parser/markdown.hpp"
#include "core/parser/prompt.hpp"
#include "core/validate/agent.hpp"
#include "core/validate/command.hpp"
#include "core/validate/content.hpp"
#include "core/validate/context.hpp"
#include "core/validate/flow.hpp"
#include "core/validate/memory.hpp"
#include "core/validate/prompt.hpp"
#include "core/validate/skill.hpp"

namespace veltrix_lib::commands {
namespace {

using veltrix::model::ArtifactId;
using veltrix::model::ArtifactKind;
using ipc::dto::ArtifactSummary;

// Saturates instead of wrapping: a size of 4294967296 gives 4294967295, where a plain cast would
// give 0 and show a huge count as none.
std::uint32_t clamp_u32(std::size_t n) {
  return n > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                        : static_cast<std::uint32_t>(n);
}

std::string slug_of(const ArtifactId& id) {
  return std::visit(
      [](const auto& v) -> std::string {
        // Chosen at compile time for each identity type: one with a `subpath` (a memory, for
        // instance) uses that as its slug, the others must have a `slug`. A new identity type with
        // neither does not compile.
        if constexpr (requires { v.subpath; }) {
          return v.subpath;
        } else {
          return v.slug;
        }
      },
      id.value);
}

// Identity, kind, slug, deletability, target count and pull-request state: what every
// summary carries, parsed or not.
ArtifactSummary base_summary(const ArtifactId& id, const SummaryContext& context) {
  ArtifactSummary summary;
  summary.id = artifact_id_to_dto(id);
  summary.kind = artifact_kind_dto(id.kind());
  summary.slug = slug_of(id);
  summary.deletable = protected_contexts::is_deletable(id);
  // Target counts are joined for contexts alone, and a context missing from the map has 0 targets.
  // Other kinds keep the summary's default.
  if (const auto* ctx = std::get_if<ArtifactId::Context>(&id.value)) {
    auto found = context.target_counts.find(ctx->slug);
    summary.target_count = found == context.target_counts.end() ? 0 : found->second;
  }
  summary.pr_state = pr_file_state_of(context.pr_states, id);
  return summary;
}

void take_flags(ArtifactSummary& summary, const veltrix::model::Extra& extra) {
  summary.featured = veltrix::model::extra_flag(extra, "featured");
  summary.draft = veltrix::model::extra_flag(extra, "draft");
  summary.category = veltrix::model::front_matter_category(extra);
}

void take_findings(ArtifactSummary& summary, const veltrix::validate::Findings& findings) {
  summary.errors = clamp_u32(veltrix::validate::count_hard(findings));
  summary.warnings = clamp_u32(veltrix::validate::count_soft(findings));
}

// The fields a content, a prompt and a flow name alike: title, description, context tag,
// tags and the front matter's flags.
template <typename Document>
void take_document(ArtifactSummary& summary, const Document& document) {
  summary.title = document.title;
  summary.description = document.description;
  summary.context_tag = document.context;
  summary.tags = document.tags;
  take_flags(summary, document.extra);
}

}  // namespace

// Starts from the built-in count, so each early return below still answers a usable map instead of
// an error.
TargetCounts target_counts(lib::App& app) {
  TargetCounts counts{{std::string(veltrix::model::context_scope::kGlobalSlug), 1}};
  auto runtime = app.state<sync::ManagedSyncRuntime>();
  if (!runtime) return counts;
  std::filesystem::path targets_path;
  {
    auto held = runtime->lock();
    if (!held) return counts;
    // The path is copied out so that the sync runtime's lock ends with this block and the targets
    // file is read without it.
    targets_path = (*held)->targets_path;
  }
  auto targets = sync::storage::load_targets(targets_path);
  if (!targets) return counts;
  for (const auto& [context, listed] : targets->by_context) {
    const std::uint32_t n = clamp_u32(listed.size());
    // The built-in context adds to its starting 1, so two configured targets give 3. Any other
    // context starts from nothing and takes its list's size as it is.
    if (context == veltrix::model::context_scope::kGlobalSlug) {
      counts[context] += n;
    } else {
      counts[context] = n;
    }
  }
  return counts;
}

MemoryMetaIndex memory_meta_index(const std::filesystem::path& data_root) {
  MemoryMetaIndex index;
  auto read = memory_meta::load_memory_meta(data_root);
  if (!read) return index;
  for (auto& entry : read->entries) {
    // Assigning through the index lets a later entry overwrite an earlier one with the same key;
    // an insert would keep the first.
    index[{entry.context, entry.subpath}] = MemoryFlags{entry.category, entry.featured, entry.draft};
  }
  return index;
}

std::optional<ipc::dto::pr::PrFileStateDto> pr_file_state_of(const std::optional<pr::FilePrStates>& states,
                                                              const ArtifactId& id) {
  // Most lists have no pull-request state at all: no path to build per artifact.
  if (!states || states->empty()) return std::nullopt;
  auto found = states->find(pr::clone_scope::repository_path(id));
  // A skill's own file with a pending pull request settles the matter. Otherwise its sibling files
  // are searched, even when its own file has a state.
  if (id.kind() == ArtifactKind::Skill && (found == states->end() || !found->second.pending_pr)) {
    // A skill is in a pull request as soon as any of its files is: an asset alone, too.
    const std::string folder = pr::clone_scope::repository_path(id);
    // Despite its name, `folder` holds the file's whole path; cutting after the last slash gives
    // the directory. A path "a/b/c.md" gives the prefix "a/b/", whose final slash keeps "a/bc/"
    // from matching.
    const std::string prefix = folder.substr(0, folder.rfind('/') + 1);
    // Keys that share a prefix stand next to each other in sorted order, so the walk starts at the
    // first possible one and ends at the first that does not match. With no pending sibling,
    // `found` stays what it was: the skill's own state or the end.
    for (auto it = states->lower_bound(prefix); it != states->end() && it->first.starts_with(prefix); ++it) {
      if (it->second.pending_pr) {
        found = it;
        break;
      }
    }
  }
  // The legacy path is tried only when the current path has no entry, so a state under the current
  // path wins over one under the old path.
  if (found == states->end()) {
    auto legacy = pr::memory_legacy::legacy_memory_path(id);
    if (!legacy) return std::nullopt;
    found = states->find(*legacy);
    if (found == states->end()) return std::nullopt;
  }
  const pr::FilePrState& state = found->second;
  return ipc::dto::pr::PrFileStateDto{state.pending_pr, state.last_pushed_sha, state.conflict};
}

ArtifactSummary build_artifact_summaries(const ArtifactId& id, std::string_view text, const SummaryContext& context) {
  ArtifactSummary summary = base_summary(id, context);
  const std::string slug = summary.slug;
  // A failure drops the summary begun above and builds a new one, so no half-filled fields can
  // reach the answer.
  auto failed = [&](std::string message) { return summary_of_unparsable(id, std::move(message), context); };
  switch (id.kind()) {
    case ArtifactKind::Content: {
      // `read` is declared outside the branch because `content` may point into it: a document
      // parsed here must live until validation is done. When the corpus has the document, `read`
      // stays empty and nothing is copied. The prompt, flow and context cases work the same way.
      std::optional<veltrix::model::Content> read;
      const veltrix::model::Content* content = context.corpus.content(slug);
      if (content == nullptr) {
        auto parsed = veltrix::read_content(text);
        if (!parsed) return failed(parsed.error().message());
        // Set before validation, so the validator sees the slug of the identity and not one taken
        // from the text.
        parsed->slug = slug;
        content = &read.emplace(std::move(*parsed));
      }
      take_document(summary, *content);
      take_findings(summary, veltrix::validate::validate_content(*content, context.corpus));
      return summary;
    }
    case ArtifactKind::Prompt: {
      std::optional<veltrix::model::Prompt> read;
      const veltrix::model::Prompt* prompt = context.corpus.prompt(slug);
      if (prompt == nullptr) {
        auto parsed = veltrix::parser::parse_prompt(text);
        if (!parsed) return failed(parsed.error().message());
        parsed->slug = slug;
        prompt = &read.emplace(std::move(*parsed));
      }
      take_document(summary, *prompt);
      take_findings(summary, veltrix::validate::validate_prompt(*prompt, context.corpus, context.embeddings));
      return summary;
    }
    case ArtifactKind::Flow: {
      std::optional<veltrix::model::Flow> read;
      const veltrix::model::Flow* flow = context.corpus.flow(slug);
      if (flow == nullptr) {
        auto parsed = veltrix::model::Flow::from_yaml_str(text);
        // The flow reader answers a bare YAML error; wrapping it gives the message the form that
        // front matter errors have.
        if (!parsed) return failed(veltrix::parser::FrontmatterError::yaml(parsed.error()).message());
        parsed->slug = slug;
        flow = &read.emplace(std::move(*parsed));
      }
      take_document(summary, *flow);
      take_findings(summary, veltrix::validate::validate_flow(*flow, context.corpus, context.embeddings));
      return summary;
    }
    case ArtifactKind::Context: {
      std::optional<veltrix::model::Context> read;
      const veltrix::model::Context* values = context.corpus.context(slug);
      if (values == nullptr) {
        auto parsed = veltrix::parser::parse_context_values(text);
        if (!parsed) return failed(parsed.error().message());
        parsed->slug = slug;
        values = &read.emplace(std::move(*parsed));
      }
      // A context fills fewer fields than the document kinds: its category is the one front matter
      // flag taken, and `value_count` is set for this kind alone.
      summary.title = values->title;
      summary.description = values->description;
      summary.category = veltrix::model::front_matter_category(values->extra);
      summary.value_count = clamp_u32(values->values.size());
      take_findings(summary, veltrix::validate::validate_context(*values, context.corpus));
      return summary;
    }
    case ArtifactKind::Skill: {
      // Skills, commands and agents are parsed from `text` on each call here and validated against
      // their identity alone, with nothing from `context`. The memo relies on that: a validator
      // that began to read the corpus would leave outdated findings in it.
      auto skill = veltrix::read_skill(text);
      if (!skill) return failed(skill.error().message());
      summary.title = skill->name;
      summary.description = skill->description;
      summary.tags = skill->tags;
      take_flags(summary, skill->extra);
      take_findings(summary, veltrix::validate::validate_skill(id, *skill));
      return summary;
    }
    case ArtifactKind::Command: {
      auto command = veltrix::read_command(text);
      if (!command) return failed(command.error().message());
      // The title is left as it was, since none is taken from a command; skills and agents use
      // their name for it.
      summary.description = command->description;
      summary.tags = command->tags;
      take_flags(summary, command->extra);
      take_findings(summary, veltrix::validate::validate_command(id, *command));
      return summary;
    }
    case ArtifactKind::Agent: {
      auto agent = veltrix::read_agent(text);
      if (!agent) return failed(agent.error().message());
      summary.title = agent->name;
      summary.description = agent->description;
      summary.tags = agent->tags;
      take_flags(summary, agent->extra);
      take_findings(summary, veltrix::validate::validate_agent(id, *agent));
      return summary;
    }
    case ArtifactKind::Memory: {
      const auto& memory = std::get<ArtifactId::Memory>(id.value);
      // The key must be built as the index builds it: context folder first, then sub-path. A
      // memory without an entry keeps the default flags.
      auto found = context.memories.find({std::string(memory.context.folder()), memory.subpath});
      if (found != context.memories.end()) {
        summary.category = found->second.category;
        summary.featured = found->second.featured;
        summary.draft = found->second.draft;
      }
      // A memory has no parse step and so no failure path: its text goes straight to the
      // validator, and its flags come from the side file.
      take_findings(summary, veltrix::validate::validate_memory(id, text));
      return summary;
    }
  }
  // Each case above returns, so only a kind without a case could arrive here, and that would be
  // undefined behaviour. A new kind needs its own case.
  std::unreachable();
}

ArtifactSummary summary_of_unparsable(const ArtifactId& id, std::string parse_error, const SummaryContext& context) {
  ArtifactSummary summary = base_summary(id, context);
  // One error is counted so that the file shows as failing although no validator has run on it.
  summary.errors = 1;
  summary.parse_error = std::move(parse_error);
  return summary;
}

namespace {

using Item = std::pair<const ArtifactId, veltrix::workspace::WorkspaceEntry>;

// A skill's, command's or agent's summary depends on its identity and text alone
// (nothing of the corpus, the targets or the side files): what the last list read
// from each such text is kept for the next, beside the text it was read from.
bool read_from_text_alone(ArtifactKind kind) {
  // Adding a kind here is right only if neither its reader nor its validator looks at the context.
  // Otherwise a change elsewhere would not reach its summary while its own text stays the same.
  return kind == ArtifactKind::Skill || kind == ArtifactKind::Command || kind == ArtifactKind::Agent;
}

// Kept beside the SHA-256 of the text it was read from, not the text: a copy of every
// text beside the workspace's own held the corpus twice.
using TextDigest = std::array<std::uint8_t, 32>;
// Only what the text gives is kept: the identity, the counts of targets and the pull
// request's state are joined afresh by every list.
struct ReadFields {
  // A new summary field that comes from the text has to be added here, in `of` and in `put_into`;
  // if one is missed, the field is right on the first list and lost on the next.
  std::string title;
  std::string description;
  std::optional<std::string> context_tag;
  std::vector<std::string> tags;
  std::optional<std::string> category;
  std::optional<std::string> parse_error;
  std::uint32_t value_count = 0;
  std::uint32_t errors = 0;
  std::uint32_t warnings = 0;
  bool featured = false;
  bool draft = false;

  static ReadFields of(ArtifactSummary&& read) {
    // The values are matched by position, so they must follow the order of the declarations.
    // Swapping two of the same type, such as errors and warnings, would still compile.
    return ReadFields{std::move(read.title),    std::move(read.description), std::move(read.context_tag),
                      std::move(read.tags),     std::move(read.category),    std::move(read.parse_error),
                      read.value_count,         read.errors,                 read.warnings,
                      read.featured,            read.draft};
  }
  // Copies and leaves the kept fields intact, because the same entry serves later lists. Identity,
  // target count and pull-request state are not touched, so `base_summary` has to supply them.
  void put_into(ArtifactSummary& summary) const {
    summary.title = title;
    summary.description = description;
    summary.context_tag = context_tag;
    summary.tags = tags;
    summary.featured = featured;
    summary.draft = draft;
    summary.category = category;
    summary.value_count = value_count;
    summary.errors = errors;
    summary.warnings = warnings;
    summary.parse_error = parse_error;
  }
};
struct KeptSummary {
  TextDigest text;
  ReadFields read;
};

// Shared by the lists and the read-ahead thread; `kept` is read or changed only with `mutex` held
// by the list or thread at work.
struct SummaryMemo {
  std::mutex mutex;  // held for a whole list: helpers read `kept` while it is
  std::unordered_map<ArtifactId, KeptSummary> kept;
};

SummaryMemo& summary_memo() {
  // The language makes this first initialisation happen once, even when several threads arrive
  // together.
  static auto* memo = new SummaryMemo();  // never destroyed: lists may run until exit
  return *memo;
}

// The summary of one entry, from the memo where its text is the kept one; a summary
// read afresh is added to `fresh` for the memo.
ArtifactSummary summary_of(const Item& item, const SummaryContext& context,
                           const std::unordered_map<ArtifactId, KeptSummary>& kept,
                           std::vector<std::pair<const Item*, ArtifactSummary>>& fresh) {
  const auto& [id, entry] = item;
  if (!read_from_text_alone(id.kind())) return build_artifact_summaries(id, entry.text, context);
  // The digest is computed only after the identity is found, so a new entry skips it at this
  // point. A kept parse failure counts as a match too, and its message is given again without
  // parsing.
  if (auto found = kept.find(id); found != kept.end() && found->second.text == veltrix::sha256_digest(entry.text)) {
    ArtifactSummary summary = base_summary(id, context);
    found->second.read.put_into(summary);
    return summary;
  }
  ArtifactSummary summary = build_artifact_summaries(id, entry.text, context);
  // A copy is noted for later and the map is left alone, because other helpers may be reading
  // `kept` at this moment.
  fresh.emplace_back(&item, summary);
  return summary;
}

// Adds what a list read afresh and forgets the entries the workspace no longer holds.
void keep(std::unordered_map<ArtifactId, KeptSummary>& kept,
          std::vector<std::vector<std::pair<const Item*, ArtifactSummary>>>& fresh,
          const veltrix::workspace::Workspace& loaded) {
  for (auto& slice : fresh) {
    // The item pointers still lead into the workspace, whose lock the caller holds. An edited text
    // replaces the summary kept for its identity, so there is at most one per artifact.
    for (auto& [item, summary] : slice) kept.insert_or_assign(item->first,
                            KeptSummary{veltrix::sha256_digest(item->second.text), ReadFields::of(std::move(summary))});
  }
  // Without this, summaries of deleted artifacts would pile up for as long as the process runs.
  std::erase_if(kept, [&](const auto& pair) { return loaded.get_entry(pair.first) == nullptr; });
}

// Gathers what every summary is joined with, under the workspace lock, and calls
// `use(items, non_utf8, context, kept, fresh)` while it is held; `fresh` (one vector per
// slice `use` makes) then goes into the memo.
template <class Use>
auto with_listing(lib::App& app, lib::State<ManagedWorkspace> workspace, const Use& use)
    -> std::expected<decltype(use(std::declval<const std::vector<const Item*>&>(),
                                  std::declval<const veltrix::workspace::IdSet&>(),
                                  std::declval<const SummaryContext&>(),
                                  std::declval<const std::unordered_map<ArtifactId, KeptSummary>&>(),
                                  std::declval<std::vector<std::vector<std::pair<const Item*, ArtifactSummary>>>&>())),
                     std::string> {
  // The sync and pull-request runtimes are only looked at before the workspace lock is
  // taken: neither is held with it (the lock order, app/lib/concurrency.hpp).
  const TargetCounts counts = target_counts(app);
  std::optional<pr::FilePrStates> pr_states;
  if (auto runtime = app.state<pr::ManagedPrRuntime>()) {
    // The states are copied so that the runtime's lock ends with this statement. A missing or
    // poisoned runtime leaves none, and the list goes on without pull-request states.
    if (auto pr = runtime->lock()) pr_states = (*pr)->files;
  }
  // Held until the function returns: the corpus, the item pointers and `non_utf8` all refer into
  // the workspace.
  auto held = workspace->lock();
  if (!held) return std::unexpected(std::string(kWorkspacePoisoned));
  const veltrix::workspace::Workspace& loaded = **held;
  const MemoryMetaIndex memories = memory_meta_index(loaded.root());

  // One walk of every prompt's embeddings for the whole list, not one per artifact.
  const veltrix::validate::EmbeddingIndex embeddings(loaded.corpus());
  // Holds references to the locals above, so an answer from `use` must not keep it or anything
  // that points into it.
  const SummaryContext context{loaded.corpus(), counts, memories, pr_states, embeddings};
  // Pointers in a vector let a helper reach the entries of its slice by index without copying
  // them.
  std::vector<const Item*> items;
  items.reserve(loaded.entries().size());
  for (const auto& item : loaded.entries()) items.push_back(&item);
  SummaryMemo& memo = summary_memo();
  // Taken after the workspace lock. Code that holds this mutex must not then ask for the
  // workspace, or the two could wait on each other.
  const std::lock_guard kept_lock(memo.mutex);
  std::vector<std::vector<std::pair<const Item*, ArtifactSummary>>> fresh;
  auto answer = use(items, loaded.non_utf8(), context, memo.kept, fresh);
  // Runs after `use` has returned, so the map changes only when its helpers no longer read it.
  keep(memo.kept, fresh, loaded);
  return answer;
}

constexpr std::string_view kNotUtf8 = "The file is not valid UTF-8 text";

}  // namespace

void read_text_summaries_ahead(lib::App& app) {
  auto workspace = app.state<ManagedWorkspace>();
  if (!workspace) return;
  // The texts are copied under the workspace lock and read after it is released, so the parsing
  // does not block other users of the workspace.
  std::vector<std::pair<ArtifactId, std::string>> texts;
  {
    auto held = workspace->lock();
    if (!held) return;
    for (const auto& [id, entry] : (*held)->entries()) {
      if (read_from_text_alone(id.kind())) texts.emplace_back(id, entry.text);
    }
  }
  if (texts.empty()) return;
  SummaryMemo& memo = summary_memo();
  // Signals that the new thread has the memo's mutex. Without it, a list could get there first and
  // parse the same texts itself.
  std::promise<void> holding;
  std::future<void> held = holding.get_future();
  try {
    std::thread([texts = std::move(texts), holding = std::move(holding), &memo]() mutable {
      // Held before set-up goes on, so that a list asked from then on waits for it.
      const std::lock_guard kept_lock(memo.mutex);
      holding.set_value();
      // Nothing of these summaries reads the corpus, the targets or the pull requests.
      // Never destroyed: the thread may still run when the process exits.
      static const auto* no_corpus = new veltrix::resolve::Corpus();
      static const auto* no_embeddings = new veltrix::validate::EmbeddingIndex(*no_corpus);
      const TargetCounts counts;
      const MemoryMetaIndex memories;
      const std::optional<pr::FilePrStates> pr_states;
      const SummaryContext context{*no_corpus, counts, memories, pr_states, *no_embeddings};
      // Sized beforehand so that each index writes its own element, with no lock among the
      // helpers.
      std::vector<KeptSummary> read(texts.size());
      veltrix::for_each_index(texts.size(), 128, [&](std::size_t i) {
        read[i] = KeptSummary{veltrix::sha256_digest(texts[i].second),
                              ReadFields::of(build_artifact_summaries(texts[i].first, texts[i].second, context))};
        // Frees each copied text as soon as its digest and fields are taken, so the copies shrink
        // as the work goes on.
        texts[i].second = std::string();
      });
      // The map is filled on this one thread after the parallel part, because inserting from
      // several at once would be a data race.
      for (std::size_t i = 0; i < texts.size(); ++i) {
        memo.kept.insert_or_assign(std::move(texts[i].first), std::move(read[i]));
      }
    }).detach();
  } catch (const std::system_error&) {
    return;  // no thread: the first list reads them itself
  }
  // Waits for the mutex to be taken, not for the texts to be read, so the caller is held up
  // briefly.
  held.wait();
}

std::expected<std::vector<ArtifactSummary>, std::string> list(repository_access::RepositoryGuard, lib::App& app,
                                                              lib::State<ManagedWorkspace> workspace) {
  return with_listing(app, workspace, [](const std::vector<const Item*>& items,
                                         const veltrix::workspace::IdSet& non_utf8, const SummaryContext& context,
                                         const auto& kept, auto& fresh) {
    // Created at full size so that helpers fill it by index, which also keeps the workspace's
    // order whichever slice ends first.
    std::vector<ArtifactSummary> summaries(items.size());
    // Each summary reads only the shared, unchanging context: built on a few threads.
    constexpr std::size_t kSlice = 128;
    // Rounds up: 300 items give (300 + 127) / 128 = 3 slices, the last one covering 256 to 299,
    // and no items give 0.
    const std::size_t slices = (items.size() + kSlice - 1) / kSlice;
    // Done before the helpers start, as each appends to the vector of its own slice without a
    // lock.
    fresh.resize(slices);
    veltrix::for_each_index(slices, 4, [&](std::size_t slice) {
      for (std::size_t i = slice * kSlice; i < std::min(items.size(), (slice + 1) * kSlice); ++i) {
        summaries[i] = summary_of(*items[i], context, kept, fresh[slice]);
      }
    });
    summaries.reserve(items.size() + non_utf8.size());
    for (const auto& id : non_utf8) summaries.push_back(summary_of_unparsable(id, std::string(kNotUtf8), context));
    return summaries;
  });
}

std::expected<ipc::dto::WrittenSummaries, std::string> list_written(repository_access::RepositoryGuard, lib::App& app,
                                                                    lib::State<ManagedWorkspace> workspace) {
  return with_listing(app, workspace, [](const std::vector<const Item*>& items,
                                         const veltrix::workspace::IdSet& non_utf8, const SummaryContext& context,
                                         const auto& kept, auto& fresh) {
    // Slices of 128 summaries, several per thread so that uneven ones even out.
    constexpr std::size_t kSlice = 128;
    constexpr std::size_t kTypicalBytes = 360;  // one summary's text, about
    const std::size_t slices = (items.size() + kSlice - 1) / kSlice;
    std::vector<std::string> parts(slices);
    fresh.resize(slices);
    veltrix::for_each_index(slices, 4, [&](std::size_t slice) {
      const std::size_t first = slice * kSlice;
      const std::size_t last = std::min(items.size(), first + kSlice);
      std::string& part = parts[slice];
      // A guess that saves regrowth: a full slice reserves 128 * 360 = 46080 bytes, and a longer
      // one still grows.
      part.reserve((last - first) * kTypicalBytes);
      for (std::size_t i = first; i < last; ++i) {
        // Commas stand only between summaries of one slice, so a part neither begins nor ends with
        // one.
        if (i > first) part += ',';
        veltrix::record::Codec<ArtifactSummary>::write(summary_of(*items[i], context, kept, fresh[slice]), part);
      }
    });
    // Added after the helpers are done, because growing `parts` could move the strings they write
    // to. It is added even when there are no such files, and then stays empty.
    std::string& tail = parts.emplace_back();
    for (const auto& id : non_utf8) {
      if (!tail.empty()) tail += ',';
      veltrix::record::Codec<ArtifactSummary>::write(summary_of_unparsable(id, std::string(kNotUtf8), context), tail);
    }
    ipc::dto::WrittenSummaries written;
    written.slices = std::move(parts);
    return written;
  });
}

}  // namespace veltrix_lib::commands
