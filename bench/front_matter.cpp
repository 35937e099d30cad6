// What the page asks of the core while an artifact is open: its front matter read (after
// each pause in typing) and a field edit written, both pure functions of the open text.
// Measured over every agent, command and skill of a corpus of N, as opening each in turn
// and editing one field of each would ask: a third with a folded description, a third
// with a block tags list and comments, a third after a byte-order mark with CRLF lines.
// `per_text` is one answer's cost; `maxrss_MiB` is the process's peak, corpus
// included: run one size per process to read it for that size. A context's reading and
// an edit of one of its values are measured apart: its whole file is the text read, and
// the edit carries all its values.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <string>
#include <vector>

#include "core/parser/front_matter_patch.hpp"
#include "core/parser/front_matter_reading.hpp"

namespace {

using veltrix::model::ArtifactKind;

struct FrontMatterText {
  ArtifactKind kind;
  std::string text;
};

std::string front_matter_sample(std::size_t i) {
  const std::string n = std::to_string(i);
  switch (i % 3) {
    case 0:
      return "---\nname: agent-" + n + "\ndescription: >\n  Reviews the code of change " + n +
             "\n  for style and safety.\nmodel: sonnet\ncolor: blue\ntools: Read, Grep\ntags: [review, \"2024\"]\n---\n\n"
             "You review code.\n";
    case 1:
      return "---\n# The command's hint\ndescription: Runs task " + n +
             "   # short\nallowed-tools: Read, Write\n\nargument-hint: <file>\ntags:\n  - build\n  - ops\ncategory: tools\n---\n\n"
             "Run it.\n";
    default:
      return "\xEF\xBB\xBF---\r\nname: skill-" + n + "\r\ndescription: Helps with job " + n +
             "\r\nallowed-tools: Read\r\nmodel: opus\r\ntags: [a, b]\r\n---\r\n\r\nSteps.\r\n";
  }
}

std::vector<FrontMatterText> front_matter_corpus(std::size_t count) {
  std::vector<FrontMatterText> texts;
  texts.reserve(count);
  const ArtifactKind kinds[] = {ArtifactKind::Agent, ArtifactKind::Command, ArtifactKind::Skill};
  for (std::size_t i = 0; i < count; ++i) texts.push_back({kinds[i % 3], front_matter_sample(i)});
  return texts;
}

void report_front_matter(benchmark::State& state, std::size_t count) {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  state.counters["texts"] = static_cast<double>(count);
  state.counters["per_text"] = benchmark::Counter(static_cast<double>(count),
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
  state.counters["maxrss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_ReadFrontMatter(benchmark::State& state) {
  const auto texts = front_matter_corpus(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    for (const auto& [kind, text] : texts) {
      auto reading = veltrix::parser::read_front_matter(kind, text);
      if (reading.keys.empty()) state.SkipWithError("a front matter read no keys");
      benchmark::DoNotOptimize(reading);
    }
  }
  report_front_matter(state, texts.size());
}
BENCHMARK(BM_ReadFrontMatter)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond);

void BM_PatchFrontMatter(benchmark::State& state) {
  const auto texts = front_matter_corpus(static_cast<std::size_t>(state.range(0)));
  const std::vector<veltrix::parser::FrontMatterEdit> edits = {
      {"description", std::string("An edited description")},
      {"tags", std::vector<std::string>{"edited", "2024"}},
  };
  for (auto _ : state) {
    for (const auto& [kind, text] : texts) {
      auto patched = veltrix::parser::patch_front_matter(kind, text, edits);
      if (!patched || patched->rewrite) state.SkipWithError("a field edit was not patched");
      benchmark::DoNotOptimize(patched);
    }
  }
  report_front_matter(state, texts.size());
}
BENCHMARK(BM_PatchFrontMatter)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond);

// A context's whole values file, read once typing pauses in its editor: one text of N
// values, a third of them lists.
std::string context_sample(std::size_t values) {
  std::string text = "slug: team\ntitle: Team\ndescription: The team's values\n# kept\nvalues:\n";
  for (std::size_t i = 0; i < values; ++i) {
    const std::string n = std::to_string(i);
    if (i % 3 == 0) text += "  - key: zones_" + n + "\n    type: list\n    value: [north, south, \"" + n + "\"]\n";
    else text += "  - key: name_" + n + "\n    type: scalar\n    value: Value number " + n + "\n";
  }
  return text;
}

void report_context(benchmark::State& state) {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  state.counters["values"] = static_cast<double>(state.range(0));
  state.counters["maxrss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_ReadContext(benchmark::State& state) {
  const auto text = context_sample(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto reading = veltrix::parser::read_front_matter(ArtifactKind::Context, text);
    if (reading.refusal) state.SkipWithError("the context was refused");
    benchmark::DoNotOptimize(reading);
  }
  report_context(state);
}
BENCHMARK(BM_ReadContext)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond);

// Every value of the sample as its editor sends them, the second one `edited`.
std::string context_json(std::size_t count, std::string_view second) {
  std::string json = "[";
  for (std::size_t i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    if (i) json += ",";
    if (i % 3 == 0) json += R"({"key":"zones_)" + n + R"(","type":"list","value":["north","south",")" + n + R"("]})";
    else json += R"({"key":"name_)" + n + R"(","type":"scalar","value":"Value number )" + (i == 1 ? std::string(second) : n) + R"("})";
  }
  return json + "]";
}

// One value of the context edited, as its editor sends it: every value as JSON at `values`,
// with the values as last written.
void BM_PatchContext(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  const auto text = context_sample(count);
  const std::vector<veltrix::parser::FrontMatterEdit> edits = {
      {"values", veltrix::parser::StructuredValue{context_json(count, "edited"), context_json(count, "1")}}};
  for (auto _ : state) {
    auto patched = veltrix::parser::patch_front_matter(ArtifactKind::Context, text, edits);
    if (!patched || patched->rewrite) state.SkipWithError("the values were not patched");
    benchmark::DoNotOptimize(patched);
  }
  report_context(state);
}
BENCHMARK(BM_PatchContext)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond);

}  // namespace
