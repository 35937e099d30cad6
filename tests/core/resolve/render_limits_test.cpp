// The bounds on one render: the text up to 16 MiB renders in full, one byte more
// is refused, and expansions that blow up geometrically stop early.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "core/resolve/render.hpp"
#include "render_builders.hpp"
#include "support/cpu_time.hpp"
#include "support/expected_matchers.hpp"

namespace veltrix::resolve {
namespace {

using veltrix::testing::Succeeds;
using namespace veltrix::testing::render;

// `fan_out` references to p1, which embeds p2 as often, down to p16, whose body is
// `leaf`: fan_out^16 copies of the leaf, 16 embeds deep.
std::vector<model::FlowBlock> fan_out(int times) { return std::vector<model::FlowBlock>(times, prompt_ref("p1")); }

Corpus fan_out_bomb(int times, std::vector<model::FlowBlock> leaf) {
  Corpus corpus;
  for (int level = 1; level < 16; ++level) {
    std::vector<model::FlowBlock> body(times, prompt_ref("p" + std::to_string(level + 1)));
    corpus.insert_prompt(prompt("p" + std::to_string(level), std::move(body)));
  }
  corpus.insert_prompt(prompt("p16", std::move(leaf)));
  return corpus;
}

TEST(RenderLimits, TheTextMayReachTheCapButNotPassIt) {
  ASSERT_EQ(kMaxRenderedBytes, std::size_t{16} * 1024 * 1024);
  const std::string almost(kMaxRenderedBytes - 3, 'x');
  // Two blocks and their separator make exactly the cap.
  auto at_cap = render_flow(flow({}, {rich(almost), rich("y")}), Corpus{}, {}, nullptr);
  ASSERT_THAT(at_cap, Succeeds());
  EXPECT_EQ(at_cap->text.size(), kMaxRenderedBytes);
  EXPECT_EQ(at_cap->text.substr(kMaxRenderedBytes - 5), "xx\n\ny");

  auto past_cap = render_flow(flow({}, {rich(almost + "x"), rich("y")}), Corpus{}, {}, nullptr);
  ASSERT_FALSE(past_cap.has_value());
  EXPECT_EQ(past_cap.error(), "rendered output is too large");
}

TEST(RenderLimits, EmbeddedTextAndSeparatorsCountOnce) {
  Corpus corpus;
  const std::size_t half = (kMaxRenderedBytes - 2) / 2;
  corpus.insert_prompt(prompt("half", {rich(std::string(half - 5, 'h')), linked(rich("tail"))}));
  auto at_cap = render_flow(flow({}, {prompt_ref("half"), prompt_ref("half")}), corpus, {}, nullptr);
  ASSERT_THAT(at_cap, Succeeds());
  EXPECT_EQ(at_cap->text.size(), kMaxRenderedBytes);
  EXPECT_THAT(at_cap->spans, ::testing::ElementsAre(BlockSpan{0, 0, 2}, BlockSpan{1, 3, 5}));
  // One more separator, around an empty block, passes it.
  auto past_cap = render_prompt(prompt("top", {prompt_ref("half"), prompt_ref("half"), linked(rich(""))}), corpus);
  ASSERT_FALSE(past_cap.has_value());
  EXPECT_EQ(past_cap.error(), kRenderedOutputTooLarge);
}

TEST(RenderLimits, AFanOutBombStopsQuickly) {
  const Corpus corpus = fan_out_bomb(8, {rich("leaf text")});
  const auto started = veltrix::testing::thread_cpu_time();
  auto from_prompt = render_prompt(prompt("top", fan_out(8)), corpus);
  auto from_flow = render_flow(flow({}, fan_out(8)), corpus, {}, nullptr);
  const auto elapsed = veltrix::testing::thread_cpu_time() - started;
  ASSERT_FALSE(from_prompt.has_value());
  EXPECT_EQ(from_prompt.error(), kRenderedOutputTooLarge);
  ASSERT_FALSE(from_flow.has_value());
  EXPECT_EQ(from_flow.error(), kRenderedOutputTooLarge);
  EXPECT_LT(elapsed, std::chrono::seconds(5));
}

TEST(RenderLimits, BombsWithLittleTextStopToo) {
  struct Case {
    std::string_view name;
    std::vector<model::FlowBlock> leaf;
  };
  const Case cases[] = {
      // Each leaf hides itself after raising two diagnostics.
      {"diagnostics", {optional(rich("{{input.a}} {{input.b}}"))}},
      // Each leaf reads a large text that renders to nothing.
      {"work", {optional(rich(std::string(1 << 20, 'x') + "{{input.a}}"))}},
  };
  for (const auto& [name, leaf] : cases) {
    SCOPED_TRACE(name);
    const Corpus corpus = fan_out_bomb(2, leaf);
    const auto started = veltrix::testing::thread_cpu_time();
    auto output = render_flow(flow({"a", "b"}, fan_out(2)), corpus, {}, nullptr);
    EXPECT_LT(veltrix::testing::thread_cpu_time() - started, std::chrono::seconds(5));
    ASSERT_FALSE(output.has_value());
    EXPECT_EQ(output.error(), kRenderedOutputTooLarge);
  }
}

TEST(RenderLimits, DiagnosticsUpToTheirBound) {
  // One unresolved placeholder per block.
  std::vector<model::FlowBlock> body(kMaxRenderDiagnostics, optional(rich("{{input.a}}")));
  auto at_bound = render_flow(flow({}, body), Corpus{}, {}, nullptr);
  ASSERT_THAT(at_bound, Succeeds());
  EXPECT_EQ(at_bound->diagnostics.size(), kMaxRenderDiagnostics);
  EXPECT_EQ(at_bound->diagnostics.back(),
            diagnostic(static_cast<std::uint32_t>(kMaxRenderDiagnostics - 1), UnresolvedInput{"a"}));

  body.push_back(optional(rich("{{input.a}}")));
  auto past_bound = render_flow(flow({}, body), Corpus{}, {}, nullptr);
  ASSERT_FALSE(past_bound.has_value());
  EXPECT_EQ(past_bound.error(), kRenderedOutputTooLarge);
}

}  // namespace
}  // namespace veltrix::resolve
