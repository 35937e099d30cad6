/*
 * Checks an artifact's text by the rules of its kind and boils the result down to what callers ask
 * for. Everything goes through validate_artifact_text, which gives either a parser message or a
 * list of findings. From that, refusal_of derives the yes-or-no verdicts, while
 * first_hard_finding_code derives a code and treats missing fields differently.
 */
#include "app/data/artifact_validation.hpp"

#include <utility>
#include <variant>

#include "app/data/validation_snapshot.hpp"
#include "core/model/flow.hpp"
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
using veltrix::validate::Findings;

// The validator runs only on a parsed record; a parse failure becomes plain text in the error
// slot, which is how callers tell it from findings.
template <class Record, class Validate>
std::expected<Findings, std::string> checked(std::expected<Record, veltrix::parser::FrontmatterError> parsed,
                                             Validate validate) {
  if (!parsed) return std::unexpected(parsed.error().message());
  return validate(*parsed);
}

// Goes by the wording of the parser's message, so rewording it there changes what
// first_hard_finding_code returns.
bool contains_missing_field(const std::string& message) {
  return message.find("missing field") != std::string::npos;
}

// The one verdict on whether a text may be deployed: a parse failure (a missing field
// included) refuses it with the parser's message, a hard finding with its own message.
std::optional<std::string> refusal_of(const std::expected<Findings, std::string>& findings) {
  if (!findings) return findings.error();
  for (const auto& finding : *findings) {
    // Findings of other severities never refuse. With one of those followed by two hard ones, the
    // message of the first hard one is returned.
    if (finding.severity == veltrix::validate::Severity::hard) return finding.message;
  }
  return std::nullopt;
}

}  // namespace

std::expected<Findings, std::string> validate_artifact_text(const ArtifactId& id, std::string_view text,
                                                            const veltrix::resolve::Corpus& corpus) {
  switch (id.kind()) {
    case ArtifactKind::Content:
      return checked(veltrix::read_content(text),
                     [&](const auto& content) { return veltrix::validate::validate_content(content, corpus); });
    case ArtifactKind::Prompt:
      return checked(veltrix::parser::parse_prompt(text),
                     [&](const auto& prompt) { return veltrix::validate::validate_prompt(prompt, corpus); });
    case ArtifactKind::Flow: {
      auto flow = veltrix::model::Flow::from_yaml_str(text);
      // The flow reader has an error type of its own, so it is wrapped to give a message of the
      // same form as the other kinds.
      if (!flow) return std::unexpected(veltrix::parser::FrontmatterError::yaml(flow.error()).message());
      return veltrix::validate::validate_flow(*flow, corpus);
    }
    case ArtifactKind::Context:
      return checked(veltrix::parser::parse_context_values(text),
                     [&](const auto& context) { return veltrix::validate::validate_context(context, corpus); });
    case ArtifactKind::Skill:
      // From here down the validators take the identity instead of the corpus, so the corpus has
      // no influence on these kinds.
      return checked(veltrix::read_skill(text),
                     [&](const auto& skill) { return veltrix::validate::validate_skill(id, skill); });
    case ArtifactKind::Command:
      return checked(veltrix::read_command(text),
                     [&](const auto& command) { return veltrix::validate::validate_command(id, command); });
    case ArtifactKind::Agent:
      return checked(veltrix::read_agent(text),
                     [&](const auto& agent) { return veltrix::validate::validate_agent(id, agent); });
    case ArtifactKind::Memory: return veltrix::validate::validate_memory(id, text);
  }
  std::unreachable();
}

bool fails_import_test(const ArtifactId& id, std::string_view text, const veltrix::resolve::Corpus& corpus) {
  return refusal_of(validate_artifact_text(id, text, corpus)).has_value();
}

std::optional<std::string> validate_deployable_text(const ArtifactId& id, std::string_view text) {
  // Content, prompts, flows and contexts are thus judged with nothing to resolve against, and may
  // fare differently than in fails_import_test with a filled corpus.
  const veltrix::resolve::Corpus empty;
  return refusal_of(validate_artifact_text(id, text, empty));
}

std::optional<std::string> first_hard_finding_code(const ArtifactId& id, std::string_view text,
                                                   const veltrix::resolve::Corpus& corpus) {
  auto findings = validate_artifact_text(id, text, corpus);
  if (!findings) {
    // No code does not mean the text is acceptable: for a missing field this returns none, while
    // fails_import_test returns true for the same text.
    if (contains_missing_field(findings.error())) return std::nullopt;
    return "ParseError";
  }
  for (const auto& finding : *findings) {
    if (finding.severity == veltrix::validate::Severity::hard) {
      return std::string(veltrix::validate::finding_code_name(finding.code));
    }
  }
  return std::nullopt;
}

std::optional<std::string> first_hard_finding_code(const ArtifactId& id, std::string_view text,
                                                   const pr::support::ValidationSnapshot& snapshot) {
  return first_hard_finding_code(id, text, snapshot.corpus);
}

}  // namespace veltrix_lib::commands
