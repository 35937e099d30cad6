// Flow files and context values files from the fixture folders: each reads and
// writes back as its `.canonical.yaml` twin, or as itself when already canonical.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "core/model/flow.hpp"
#include "core/parser/context_values.hpp"
#include "support/build_paths.hpp"
#include "support/temp_dir.hpp"

namespace veltrix::model {
namespace {

namespace fs = std::filesystem;

using RoundTrip = std::function<std::expected<std::string, std::string>(std::string_view)>;

void check_folder(std::string_view folder, const RoundTrip& trip) {
  std::size_t seen = 0;
  for (const auto& entry : fs::directory_iterator(veltrix::testing::fixtures_dir() / "artifacts" / folder)) {
    std::string name = entry.path().filename().string();
    if (name.ends_with(".canonical.yaml")) continue;
    SCOPED_TRACE(std::string(folder) + "/" + name);
    ++seen;
    fs::path canonical_path = entry.path();
    canonical_path.replace_extension(".canonical.yaml");
    std::string text = testing::read_file(entry.path());
    std::string canonical = fs::exists(canonical_path) ? testing::read_file(canonical_path) : text;
    auto written = trip(text);
    ASSERT_TRUE(written.has_value()) << written.error();
    EXPECT_EQ(*written, canonical);
    EXPECT_EQ(trip(canonical).value_or(""), canonical);
  }
  EXPECT_GE(seen, 1u);
}

TEST(YamlArtifactFiles, FlowsWriteBackInTheCanonicalForm) {
  check_folder("flow", [](std::string_view text) -> std::expected<std::string, std::string> {
    auto flow = Flow::from_yaml_str(text);
    if (!flow) return std::unexpected(flow.error());
    return flow->to_yaml_string();
  });
}

TEST(YamlArtifactFiles, ContextsWriteBackInTheCanonicalForm) {
  check_folder("context", [](std::string_view text) -> std::expected<std::string, std::string> {
    auto context = parser::parse_context_values(text);
    if (!context) return std::unexpected(context.error().message());
    auto written = parser::render_context_yaml(*context);
    if (!written) return std::unexpected(written.error().message());
    return *written;
  });
}

}  // namespace
}  // namespace veltrix::model
