// Damaged copies of the YAML side files the application writes. Unlike the JSON files,
// YAML has no closing mark: a copy cut at a line end is often a smaller valid document,
// and one cut inside a value reads as a shorter value. Those files are only ever
// replaced whole (an atomic rename), so a cut-short write never reaches a reader; what
// must hold for any damage is that reading never crashes, and whatever is read can be
// written back and then reads as what was written, so a save can always mend it.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/categories.hpp"
#include "core/memory_meta.hpp"

namespace veltrix {
namespace {

struct Damaged {
  std::string what;
  std::string text;
};

// Every prefix, and a one-bit flip of each character YAML gives meaning to.
std::vector<Damaged> damaged_yaml_texts(std::string_view whole) {
  std::vector<Damaged> out;
  for (std::size_t size = 0; size < whole.size(); ++size) {
    out.push_back({"prefix of " + std::to_string(size) + " bytes", std::string(whole.substr(0, size))});
  }
  constexpr std::string_view kStructural = ":- \n#\"'[]{},";
  for (std::size_t at = 0; at < whole.size(); ++at) {
    if (kStructural.find(whole[at]) == std::string_view::npos) continue;
    std::string flipped(whole);
    flipped[at] = static_cast<char>(flipped[at] ^ 0x01);
    out.push_back({"bit flip at byte " + std::to_string(at), std::move(flipped)});
  }
  return out;
}

// Reads each damaged copy; one that reads must be writable, and what is written must
// read back as itself (the writer drops empty entries and sorts, so the written text,
// not the read document, is the fixed point).
template <class Parse, class Write>
void expect_read_copies_survive_a_save(std::string_view whole, Parse parse, Write write) {
  const auto original = parse(whole);
  ASSERT_TRUE(original.has_value()) << original.error().message();
  for (const Damaged& damaged : damaged_yaml_texts(whole)) {
    SCOPED_TRACE(damaged.what);
    const auto read = parse(damaged.text);
    if (!read) continue;
    const auto written = write(*read);
    ASSERT_TRUE(written.has_value()) << written.error().message();
    const auto again = parse(*written);
    ASSERT_TRUE(again.has_value()) << again.error().message();
    EXPECT_EQ(write(*again), written) << "read:\n" << damaged.text;
  }
}

TEST(DamagedSideFiles, AMemoryMetadataCopyThatReadsCanBeSavedAsItWasRead) {
  memory_meta::MemoryMeta document;
  document.memories = {{"global", "", "ops", true, false, {}}, {"team", "api/v2", std::nullopt, false, true, {}}};
  const auto whole = memory_meta::to_yaml(document);
  ASSERT_TRUE(whole.has_value()) << whole.error().message();
  expect_read_copies_survive_a_save(*whole, memory_meta::parse_memory_meta, memory_meta::to_yaml);
}

TEST(DamagedSideFiles, ACategoriesCopyThatReadsCanBeSavedAsItWasRead) {
  categories::CategoriesRegistry registry;
  registry.prompt = {{"review", "Review: code", "Asks \"why\"", false, {}}};
  registry.skill = {{"ops", "Ops", "", true, {}}, {"lint-all", "Lint, all", "# not a comment", false, {}}};
  const auto whole = categories::write_categories_registry(registry);
  ASSERT_TRUE(whole.has_value()) << whole.error().message();
  expect_read_copies_survive_a_save(*whole, categories::parse_categories_registry,
                                    categories::write_categories_registry);
}

}  // namespace
}  // namespace veltrix
