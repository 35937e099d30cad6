/*
 * Turns the specification of a new artifact into an identity and a starting text, then saves it as
 * a new file in the data folder. `plan` does the conversion without touching the disk;
 * `create_artifact` refuses bad or taken identities, hands the text to `save_checked`, and
 * afterwards adds what the kind needs besides its file: folders for a context, a metadata record
 * for a flagged memory. The caller must hold the workspace lock throughout, as
 * `create_artifact_invoke` does.
 */
#include "app/commands/create.hpp"

#include <cerrno>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "app/side_files/memory_meta.hpp"
#include "app/commands/save.hpp"
#include "app/data/artifact_ids.hpp"
#include "app/data/data_files.hpp"
#include "core/model/extra.hpp"
#include "core/model/flow.hpp"
#include "core/parser/context_values.hpp"
#include "core/parser/markdown.hpp"
#include "core/parser/prompt.hpp"
#include "platform/beneath.hpp"
#include "platform/file_descriptor.hpp"

namespace veltrix_lib::commands {
namespace {

namespace dto = ipc::dto;
using veltrix::model::ArtifactId;
using veltrix::model::Extra;
using Spec = dto::NewArtifactSpec;

// featured, category and draft, in that order; false flags and no category write
// nothing.
Extra new_extra(bool featured, const std::optional<std::string>& category, bool draft) {
  Extra extra = veltrix::model::new_extra_with_flag("featured", featured);
  extra = veltrix::model::extra_with_string(std::move(extra), "category", category);
  return veltrix::model::extra_with_flag(std::move(extra), "draft", draft);
}

// Brings the formatters' two error styles to plain text. A bare string error is wrapped as a YAML
// front matter error to get that type's wording; an error object supplies its own message.
template <class T>
std::expected<std::string, std::string> written(std::expected<std::string, T> text) {
  if (!text) {
    if constexpr (std::is_same_v<T, std::string>) {
      return std::unexpected(veltrix::parser::FrontmatterError::yaml(std::move(text.error())).message());
    } else {
      return std::unexpected(text.error().message());
    }
  }
  return std::move(*text);
}

// The result of planning: where the artifact will live and the full text of its first version.
struct Planned {
  ArtifactId id;
  std::string text;
};

// Picks the branch by the type of the specification at compile time. The `static_assert` in the
// last branch turns a newly added kind into a build error, where it would otherwise be treated as
// a memory.
std::expected<Planned, std::string> plan(const Spec& spec) {
  return std::visit(
      [](const auto& s) -> std::expected<Planned, std::string> {
        using S = std::decay_t<decltype(s)>;
        // Starts as a success holding an empty string; the branches replace it with their text or
        // error, and the one check after them serves all kinds.
        std::expected<std::string, std::string> text;
        ArtifactId id;
        if constexpr (std::is_same_v<S, Spec::Content>) {
          veltrix::model::Content content;
          content.slug = s.slug;
          content.title = s.title;
          content.description = s.description;
          content.context = s.context;
          content.extra = new_extra(s.featured, s.category, s.draft);
          content.tags = s.tags;
          text = written(veltrix::format_content_frontmatter(content));
          id = ArtifactId{ArtifactId::Content{s.slug}};
        } else if constexpr (std::is_same_v<S, Spec::Prompt>) {
          veltrix::model::Prompt prompt;
          prompt.slug = s.slug;
          prompt.title = s.title;
          prompt.description = s.description;
          prompt.context = s.context;
          prompt.extra = new_extra(s.featured, s.category, s.draft);
          prompt.tags = s.tags;
          text = written(veltrix::parser::render_prompt_file(prompt));
          id = ArtifactId{ArtifactId::Prompt{s.slug}};
        } else if constexpr (std::is_same_v<S, Spec::Flow>) {
          veltrix::model::Flow flow;
          flow.slug = s.slug;
          flow.title = s.title;
          flow.description = s.description;
          flow.context_ref = s.context_ref;
          flow.extra = new_extra(s.featured, s.category, s.draft);
          flow.tags = s.tags;
          text = written(flow.to_yaml_string());
          id = ArtifactId{ArtifactId::Flow{s.slug}};
        } else if constexpr (std::is_same_v<S, Spec::Context>) {
          veltrix::model::Context context;
          context.slug = s.slug;
          context.title = s.title;
          context.description = s.description;
          // A context gets only its category, starting from an empty `Extra`; the featured and
          // draft flags of the other kinds are not written here.
          context.extra = veltrix::model::extra_with_string({}, "category", s.category);
          text = written(veltrix::parser::render_context_yaml(context));
          id = ArtifactId{ArtifactId::Context{s.slug}};
        } else if constexpr (std::is_same_v<S, Spec::Skill>) {
          veltrix::model::Skill skill;
          // The name goes into the front matter while the slug goes into the identity, so the two
          // may differ.
          skill.name = s.name;
          skill.description = s.description;
          skill.extra = new_extra(s.featured, s.category, s.draft);
          skill.tags = s.tags;
          text = written(veltrix::format_skill_frontmatter(skill));
          // This kind and the ones below are identified by a context as well as a slug or subpath,
          // and the specification holds that context in the interface's form, so the identity is
          // built through the DTO conversion.
          id = artifact_id_from_dto(dto::ArtifactIdDto{dto::ArtifactIdDto::Skill{s.context, s.slug}});
        } else if constexpr (std::is_same_v<S, Spec::Command>) {
          veltrix::model::Command command;
          command.description = s.description;
          command.argument_hint = s.argument_hint;
          command.extra = new_extra(s.featured, s.category, s.draft);
          command.tags = s.tags;
          text = written(veltrix::format_command_frontmatter(command));
          id = artifact_id_from_dto(dto::ArtifactIdDto{dto::ArtifactIdDto::Command{s.context, s.slug}});
        } else if constexpr (std::is_same_v<S, Spec::Agent>) {
          veltrix::model::Agent agent;
          agent.name = s.name;
          agent.description = s.description;
          agent.color = s.color;
          agent.extra = new_extra(s.featured, s.category, s.draft);
          agent.tags = s.tags;
          text = written(veltrix::format_agent_frontmatter(agent));
          id = artifact_id_from_dto(dto::ArtifactIdDto{dto::ArtifactIdDto::Agent{s.context, s.slug}});
        } else {
          static_assert(std::is_same_v<S, Spec::Memory>);
          text = std::string();  // a memory has no front matter
          id = artifact_id_from_dto(dto::ArtifactIdDto{dto::ArtifactIdDto::Memory{s.context, s.subpath}});
        }
        if (!text) return std::unexpected(std::move(text.error()));
        return Planned{std::move(id), std::move(*text)};
      },
      spec.value);
}

// Whether anything stands at the identity's path. An identity that would leave the
// data folder probes nothing (the save core refuses it); a link in a parent folder
// counts as absent for the same reason, while a link at the path itself is there.
bool exists_on_disk(const std::filesystem::path& root, const ArtifactId& id) {
  if (!id.checked_disk_path(root)) return false;
  const std::string relative = id.relative_path();
  auto status = data_files::stat(root, relative);
  if (status) return true;
  // ELOOP alone does not tell which part of the path is the link, so the parent is asked next. For
  // "dir/a.yaml", if "dir" can be read, the link is "a.yaml" itself and the place is taken; if
  // "dir" is the link, its own lookup fails too and the answer is false. Other errors, such as
  // ENOENT, count as absent.
  if (status.error().code != ELOOP) return false;
  const std::size_t slash = relative.rfind('/');
  return data_files::stat(root, relative.substr(0, slash)).has_value();
}

}  // namespace

std::expected<void, std::string> create_context_folders(const std::filesystem::path& data_root,
                                                        std::string_view slug) {
  // Opened once for all four folders. A failure is looked at inside the loop, so that its message
  // can name the first folder wanted, "contexts/<slug>/skills".
  auto root = veltrix::platform::open_folder(data_root);
  for (std::string_view folder : {"skills", "commands", "agents", "memories"}) {
    const std::string relative = "contexts/" + std::string(slug) + "/" + std::string(folder);
    if (!root) return std::unexpected("create " + (data_root / relative).string() + ": " +
                                      data_files::error_text(root.error().code));
    // Works relative to the open root and stops at the first failure; folders made in earlier
    // rounds stay.
    auto made = veltrix::platform::make_folders_beneath(root->get(), relative);
    if (!made) {
      return std::unexpected("create " + (data_root / relative).string() + ": " +
                             data_files::error_text(made.error().code));
    }
  }
  return {};
}

std::expected<dto::ArtifactIdDto, std::string> create_artifact(veltrix::workspace::Workspace& workspace,
                                                              fs::self_writes::RecentSelfWrites& self_writes,
                                                              const Spec& spec) {
  auto planned = plan(spec);
  if (!planned) return std::unexpected(std::move(planned.error()));
  // A reference into `planned`, used down to the last line. The save below moves out only the
  // text, which leaves the identity intact.
  const ArtifactId& id = planned->id;
  if (auto fault = veltrix::model::new_artifact_fault(id)) return std::unexpected(std::move(*fault));

  // In the global context a memory may have only the empty subpath; a global memory with the
  // subpath "notes" is refused, while the same subpath in another context passes.
  if (const auto* memory = std::get_if<ArtifactId::Memory>(&id.value); memory && memory->context.is_global() &&
                                                                       !memory->subpath.empty()) {
    return std::unexpected(std::string(kGlobalSubpathMemory));
  }
  // Three places are asked because each can know a file the others miss: the loaded entries, the
  // files set aside as not UTF-8, and the disk itself, where something may have appeared since the
  // last scan.
  if (workspace.get_entry(id) || workspace.is_non_utf8(id) || exists_on_disk(workspace.root(), id)) {
    return std::unexpected("an artifact already exists at data/" + id.relative_path());
  }

  auto outcome = save_checked(workspace, self_writes, id, std::move(planned->text), std::nullopt, std::nullopt);
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  // A save can succeed as a call and still answer something other than `Saved`. For a new artifact
  // that counts as a failure, and the outcome's debug form goes into the message.
  if (!std::holds_alternative<dto::SaveOutcome::Saved>(outcome->value)) {
    return std::unexpected("create_artifact: unexpected save outcome: " + veltrix::record::debug_text(*outcome));
  }

  // Comes after the save, so that a refused creation leaves no empty context folders behind.
  if (const auto* context = std::get_if<ArtifactId::Context>(&id.value)) {
    if (auto made = create_context_folders(workspace.root(), context->slug); !made) {
      return std::unexpected(std::move(made.error()));
    }
  }
  // A memory's text has no place for these values, so they are recorded separately. With both
  // flags false and no category there is nothing to record, and the step is skipped.
  if (const auto* memory = std::get_if<Spec::Memory>(&spec.value);
      memory && (memory->featured || memory->draft || memory->category)) {
    const auto& scope = std::get<ArtifactId::Memory>(id.value);
    // The memory exists without its flags when this fails; the creation stands.
    (void)memory_meta::record_new_memory(workspace.root(), self_writes, std::string(scope.context.folder()),
                                         scope.subpath, memory->category, memory->featured, memory->draft);
  }
  return artifact_id_to_dto(id);
}

std::expected<dto::ArtifactIdDto, std::string> create_artifact_invoke(
    repository_access::RepositoryGuard, lib::State<ManagedWorkspace> workspace,
    lib::State<fs::self_writes::RecentSelfWrites> self_writes, dto::NewArtifactSpec spec) {
  // Held until the function returns, so that the check for an existing artifact and the save are
  // one step for everyone who takes this lock. Without it two requests for the same slug could
  // both find the place free.
  auto held = workspace->lock();
  if (!held) return std::unexpected(std::string(kWorkspacePoisoned));
  return create_artifact(**held, *self_writes, spec);
}

}  // namespace veltrix_lib::commands
