/*
 * Maps an artifact's identity to its file under the data folder, to a debug text and to a hash.
 * Each operation visits the variant and picks its branch at compile time, by exact type or by
 * whether the form has a `context` or `subpath` member. relative_path only joins text and checks
 * nothing; checked_disk_path is the one that refuses parts which are not plain path components.
 * new_artifact_fault applies separate naming rules and is not called by either of them.
 */
#include "core/model/artifact_id.hpp"

#include <initializer_list>
#include <string_view>
#include <type_traits>

#include "core/json/render.hpp"
#include "core/model/hash_mix.hpp"
#include "core/model/identifiers.hpp"

namespace veltrix::model {
namespace {

std::string join(std::initializer_list<std::string_view> pieces) {
  std::string path;
  for (std::string_view piece : pieces) path += piece;
  return path;
}

// A memory sub-path is a run of components joined by "/"; the empty one is the root.
bool is_plain_subpath(std::string_view subpath) {
  // The empty text must be accepted before the loop, where an empty component is refused.
  if (subpath.empty()) return true;
  while (true) {
    std::size_t slash = subpath.find('/');
    // Without a further slash, substr takes the whole rest. Empty components fail, so "a/b" passes
    // while "/a", "a//b" and "a/" do not; for "a/" the last round sees an empty rest.
    if (!is_single_path_component(subpath.substr(0, slash))) return false;
    if (slash == std::string_view::npos) return true;
    subpath.remove_prefix(slash + 1);
  }
}

bool is_plain(const ArtifactId& id) {
  return std::visit(
      [](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        // Memory is tested first because it also has a `context`, but a `subpath` in place of a
        // `slug`, so the next branch would not compile for it.
        if constexpr (std::is_same_v<V, ArtifactId::Memory>) {
          return is_single_path_component(v.context.folder()) && is_plain_subpath(v.subpath);
        } else if constexpr (requires { v.context; }) {
          return is_single_path_component(v.context.folder()) && is_single_path_component(v.slug);
        } else {
          return is_single_path_component(v.slug);
        }
      },
      id.value);
}

// One overload per form, so a form added to the variant without a name here does not compile.
std::string debug_kind(const ArtifactId::Content&) { return "Content"; }
std::string debug_kind(const ArtifactId::Prompt&) { return "Prompt"; }
std::string debug_kind(const ArtifactId::Flow&) { return "Flow"; }
std::string debug_kind(const ArtifactId::Context&) { return "Context"; }
std::string debug_kind(const ArtifactId::Skill&) { return "Skill"; }
std::string debug_kind(const ArtifactId::Command&) { return "Command"; }
std::string debug_kind(const ArtifactId::Agent&) { return "Agent"; }
std::string debug_kind(const ArtifactId::Memory&) { return "Memory"; }

}  // namespace

// A skill "lint" in the named context "web" gives Skill { context: Named("web"), slug: "lint" }; a
// form without a context gives the shorter Flow("x").
std::string debug_text(const ArtifactId& id) {
  return std::visit(
      [](const auto& v) -> std::string {
        using V = std::decay_t<decltype(v)>;
        std::string text = debug_kind(v);
        if constexpr (std::is_same_v<V, ArtifactId::Memory>) {
          text += " { context: " + debug_text(v.context) + ", subpath: " + json::quote_debug(v.subpath) + " }";
        } else if constexpr (requires { v.context; }) {
          text += " { context: " + debug_text(v.context) + ", slug: " + json::quote_debug(v.slug) + " }";
        } else {
          text += "(" + json::quote_debug(v.slug) + ")";
        }
        return text;
      },
      id.value);
}

bool is_single_path_component(std::string_view text) {
  // The explicit length keeps the NUL in the set; built from the literal alone, the view would end
  // before it. Only the exact texts "." and ".." are refused, so ".a" and "a..b" pass.
  constexpr std::string_view separators("/\\\0", 3);
  return !text.empty() && text != "." && text != ".." && text.find_first_of(separators) == std::string_view::npos;
}

std::string ArtifactId::relative_path() const {
  return std::visit(
      [](const auto& v) -> std::string {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, Content>) {
          return join({"contents/", v.slug, ".md"});
        } else if constexpr (std::is_same_v<V, Prompt>) {
          return join({"prompts/", v.slug, ".md"});
        } else if constexpr (std::is_same_v<V, Flow>) {
          return join({"flows/", v.slug, ".yaml"});
        } else if constexpr (std::is_same_v<V, Context>) {
          return join({"contexts/", v.slug, "/values.yaml"});
        } else if constexpr (std::is_same_v<V, Skill>) {
          return join({"contexts/", v.context.folder(), "/skills/", v.slug, "/SKILL.md"});
        } else if constexpr (std::is_same_v<V, Command>) {
          return join({"contexts/", v.context.folder(), "/commands/", v.slug, ".md"});
        } else if constexpr (std::is_same_v<V, Agent>) {
          return join({"contexts/", v.context.folder(), "/agents/", v.slug, ".md"});
        } else {
          // The root memory needs its own case, since joining an empty sub-path would leave a
          // double slash before AGENTS.md.
          if (v.subpath.empty()) return join({"contexts/", v.context.folder(), "/memories/AGENTS.md"});
          return join({"contexts/", v.context.folder(), "/memories/", v.subpath, "/AGENTS.md"});
        }
      },
      value);
}

std::expected<std::filesystem::path, std::string> ArtifactId::checked_disk_path(
    const std::filesystem::path& data_root) const {
  std::string relative = relative_path();
  // The parts are checked, not the joined path: a slug of "../x" would give contents/../x.md, and
  // it is refused for its slash. The path is built first so that the message can quote it.
  if (!is_plain(*this)) return std::unexpected("artifact path escapes the data folder: " + relative);
  return data_root / relative;
}

std::optional<std::string> new_artifact_fault(const ArtifactId& id) {
  return std::visit(
      [](const auto& v) -> std::optional<std::string> {
        if constexpr (requires { v.context; }) {
          // The global context carries no slug, so there is nothing to check for it. A fault in
          // the context hides one in the slug or sub-path, as at most one is returned.
          if (const auto* named = std::get_if<context_scope::Context::Named>(&v.context.value)) {
            if (auto fault = new_name_fault("context", named->slug)) return fault;
          }
        }
        if constexpr (requires { v.subpath; }) {
          return new_path_fault("memory sub-path", v.subpath);
        } else {
          return new_name_fault("slug", v.slug);
        }
      },
      id.value);
}

}  // namespace veltrix::model

namespace veltrix::model::context_scope {

// Found from debug_text for artifacts through the namespace of its argument, although it is
// defined further down.
std::string debug_text(const Context& context) {
  if (const auto* named = std::get_if<Context::Named>(&context.value)) return "Named(" + json::quote_debug(named->slug) + ")";
  return "Global";
}

}  // namespace veltrix::model::context_scope

std::size_t std::hash<veltrix::model::ArtifactId>::operator()(const veltrix::model::ArtifactId& id) const noexcept {
  // Starting from the variant's index gives a prompt and a flow with the same slug different
  // seeds.
  std::size_t seed = id.value.index();
  std::visit(
      [&seed](const auto& v) {
        if constexpr (requires { v.context; }) {
          veltrix::model::hash_mix(seed, std::hash<veltrix::model::context_scope::Context>{}(v.context));
        }
        // A memory's sub-path takes the place of the slug. The context is mixed in before either,
        // so equal slugs in different contexts do not rest on the slug alone.
        if constexpr (requires { v.subpath; }) {
          veltrix::model::hash_mix(seed, std::hash<std::string>{}(v.subpath));
        } else {
          veltrix::model::hash_mix(seed, std::hash<std::string>{}(v.slug));
        }
      },
      id.value);
  return seed;
}
