/*
 * Turns the bytes of one agent source into the text another tool reads, or into the reason why it
 * cannot. The checks run in a fixed order, first the encoding, then the place within the context,
 * then the front matter, and the first that fails decides the error. Only a source that passes all
 * three reaches the converter of the given provider, whose own refusal is passed on as text.
 */
#include "app/sync/provider_sync/agent_translation.hpp"

#include <string>
#include <utility>

#include "app/data/utf8_check.hpp"
#include "app/sync/scan.hpp"
#include "core/parser/markdown.hpp"
#include "core/providers/antigravity_agent.hpp"
#include "core/providers/codex_agent.hpp"

namespace veltrix_lib::sync::provider_sync {

AgentTranslation translate_agent_copy(Provider provider, std::string_view context, std::string_view relative,
                                      std::string_view source) {
  if (auto refused = commands::origins::utf8_error(source)) return std::unexpected(std::move(*refused));
  const auto artifact = scan::classify_source_path(context, relative);
  if (!artifact) return std::unexpected(std::string("unmappable artifact"));
  // The converters give only the text; the name the collisions compare comes from here.
  auto agent = veltrix::read_agent(source);
  if (!agent) return std::unexpected(agent.error().message());
  // The converters take the agent as read here, so the file is parsed once.
  std::string name = agent->name;
  switch (provider) {
    case Provider::codex: {
      namespace codex = veltrix::providers::codex_agent;
      // The name was copied out above because this move gives the agent away.
      auto text = codex::convert_read_agent(*artifact, std::move(*agent));
      if (!text) return std::unexpected(codex::to_string(text.error()));
      return TranslatedAgent{std::move(name), std::move(*text)};
    }
    case Provider::antigravity: {
      namespace antigravity = veltrix::providers::antigravity_agent;
      auto text = antigravity::convert_read_agent(*artifact, std::move(*agent));
      if (!text) return std::unexpected(antigravity::to_string(text.error()));
      return TranslatedAgent{std::move(name), std::move(*text)};
    }
    case Provider::claude:
      return std::unexpected(std::string("not an agent translation"));
  }
  // Every case above returns, so a provider value without a case would be undefined behaviour
  // here.
  std::unreachable();
}

}  // namespace veltrix_lib::sync::provider_sync
