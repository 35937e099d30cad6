#pragma once
// A generated corpus of a given size that looks like a team's data folder:
// contents (simple and xml), contexts with every value type, prompts that embed
// contents and prompts a bounded number of levels deep, and flows bound to a
// context with inputs. Deterministic: the same size gives the same corpus.
// Header only; needs the core library.
#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "core/model/content.hpp"
#include "core/model/context.hpp"
#include "core/model/flow.hpp"
#include "core/model/prompt.hpp"
#include "core/resolve/corpus.hpp"

namespace veltrix::bench {

struct MixedCorpusShape {
  std::size_t prompt_levels = 4;  // a prompt of level L embeds prompts of level L+1 only
  std::size_t prompt_fan_out = 2;  // prompts each prompt embeds from the level below
};

struct MixedCorpus {
  resolve::Corpus corpus;
  std::vector<model::Content> contents;  // also in `corpus`, for writing them one by one
  std::vector<model::Prompt> prompts;    // also in `corpus`, for rendering them one by one
  std::vector<model::Flow> flows;        // likewise
  std::vector<model::Context> contexts;  // likewise
  std::size_t artifacts = 0;           // contents, prompts, flows and contexts together
};

namespace mixed_corpus_detail {

inline model::FlowBlock block(model::BlockType type, std::string payload) {
  model::FlowBlock made;
  made.type = type;
  made.payload = std::move(payload);
  return made;
}

inline std::string slug(const char* stem, std::size_t n) { return std::string(stem) + "-" + std::to_string(n); }

}  // namespace mixed_corpus_detail

// `artifacts` artifacts: 40% contents, 30% prompts, 20% flows, 10% contexts (at
// least one of each).
inline MixedCorpus mixed_corpus(std::size_t artifacts, MixedCorpusShape shape = {}) {
  using namespace mixed_corpus_detail;
  using model::BlockType;
  const std::size_t contexts = std::max<std::size_t>(1, artifacts / 10);
  const std::size_t flows = std::max<std::size_t>(1, artifacts / 5);
  const std::size_t prompts = std::max<std::size_t>(1, artifacts * 3 / 10);
  const std::size_t contents = std::max<std::size_t>(1, artifacts - contexts - flows - prompts);

  MixedCorpus made;
  made.artifacts = contents + prompts + flows + contexts;

  for (std::size_t i = 0; i < contents; ++i) {
    model::Content content;
    content.slug = slug("content", i);
    content.title = "Content " + std::to_string(i);
    content.description = "A generated content";
    if (i % 2 == 0) {
      content.body = "\nGuidance number " + std::to_string(i) + " for the team.\nKeep answers short.\n";
    } else {
      content.type = model::ContentType::Xml;
      content.body = "Intro\n<rules>\n  <rule>Be brief</rule>\n</rules>\n<style tone=\"plain\">Plain words</style>\n"
                     "<examples><example>One</example></examples>\ntrailing prose\n";
    }
    made.contents.push_back(content);
    made.corpus.insert_content(std::move(content));
  }

  for (std::size_t i = 0; i < contexts; ++i) {
    using V = model::ContextValue;
    model::Context context;
    context.slug = slug("context", i);
    context.title = "Context " + std::to_string(i);
    context.description = "A generated context";
    context.values = {{"tone", V::Scalar{"friendly"}},
                      {"tags", V::List{{"api", "docs", "review"}}},
                      {"docs", V::ListOfSlugRef{{slug("content", i % contents), slug("content", (i + 1) % contents),
                                                 slug("content", (i + 2) % contents)}}},
                      {"main", V::SlugRef{slug("content", (i + 3) % contents)}}};
    made.contexts.push_back(context);
    made.corpus.insert_context(std::move(context));
  }

  // Prompts are dealt round-robin into levels; one of level L embeds `fan_out`
  // prompts of level L+1, so no expansion is deeper than the number of levels.
  const std::size_t levels = std::max<std::size_t>(1, std::min(shape.prompt_levels, prompts));
  auto prompt_slug = [&](std::size_t level, std::size_t k) {
    const std::size_t per_level = (prompts - level + levels - 1) / levels;  // prompts at this level
    return slug("prompt", level + levels * (k % per_level));
  };
  for (std::size_t i = 0; i < prompts; ++i) {
    const std::size_t level = i % levels;
    model::Prompt prompt;
    prompt.slug = slug("prompt", i);
    prompt.title = "Prompt " + std::to_string(i);
    prompt.description = "A generated prompt";
    prompt.body.push_back(block(BlockType::RichText, "You are helping with task " + std::to_string(i) +
                                                         ".\nTopic: {{input.topic}}. Tone: {{context.tone}}."));
    prompt.body.push_back(block(BlockType::ContentRef, slug("content", i % contents)));
    prompt.body.push_back(block(BlockType::SimpleContentRef, slug("content", (i + 1) % contents)));
    if (level + 1 < levels) {
      for (std::size_t k = 0; k < shape.prompt_fan_out; ++k) {
        prompt.body.push_back(block(BlockType::PromptRef, prompt_slug(level + 1, i + k)));
      }
    }
    made.prompts.push_back(prompt);
    made.corpus.insert_prompt(std::move(prompt));
  }

  for (std::size_t i = 0; i < flows; ++i) {
    model::Flow flow;
    flow.slug = slug("flow", i);
    flow.title = "Flow " + std::to_string(i);
    flow.description = "A generated flow";
    flow.context_ref = slug("context", i % contexts);
    model::FlowInput topic;
    topic.name = "topic";
    topic.kind = model::TextInput{};
    model::FlowInput detail;
    detail.name = "detail";
    detail.kind = model::BooleanInput{};
    flow.inputs = {topic, detail};
    flow.body.push_back(block(BlockType::RichText, "Work on {{input.topic}} for {{context.tags}}."));
    flow.body.push_back(block(BlockType::ContentRef, "{{context.docs}}"));
    flow.body.push_back(block(BlockType::PromptRef, prompt_slug(0, i)));
    model::FlowBlock details = block(BlockType::InputRef, "topic");
    details.visible_when = model::VisibleWhen{"detail", true};
    details.linked_to_prev = true;
    flow.body.push_back(std::move(details));
    flow.body.push_back(block(BlockType::SimpleContentRef, "{{context.main}}"));
    made.flows.push_back(flow);
    made.corpus.insert_flow(std::move(flow));
  }
  return made;
}

}  // namespace veltrix::bench
