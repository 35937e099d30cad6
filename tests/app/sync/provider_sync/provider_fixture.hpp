#pragma once
// A data folder in a temp folder with a context's deployable sources, and a target
// folder beside it, for the provider sync's tests.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "app/sync/provider_sync/plan.hpp"
#include "app/sync/scan.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::sync::provider_sync::testing {

namespace fs = std::filesystem;
using veltrix::testing::read_file;
using veltrix::testing::write_file;

inline std::string agent_text(const std::string& name, const std::string& body = "Review the change.\n",
                              bool draft = false) {
  return "---\nname: " + name + "\ndescription: Reviews code\n" + (draft ? "draft: true\n" : "") + "---\n" + body;
}

inline std::string skill_text(const std::string& name) {
  return "---\nname: " + name + "\ndescription: A skill\n---\nUse it.\n";
}

class ProviderFixture : public ::testing::Test {
 protected:
  ProviderFixture() { fs::create_directories(target); }

  fs::path source(const std::string& key, const std::string& context = "acme") const {
    return data / "contexts" / context / key;
  }
  void put(const std::string& key, const std::string& text, const std::string& context = "acme") const {
    write_file(source(key, context), text);
  }
  // The context's sources as the scan finds them.
  ObservationMap sources(const std::string& context = "acme") const {
    auto scan = scan::scan_context_dir(data, context);
    EXPECT_TRUE(scan.has_value());
    return scan ? scan->sources : ObservationMap{};
  }

  veltrix::testing::TempDir dir;
  fs::path data = dir / "data";
  fs::path target = dir / "target";
};

}  // namespace veltrix_lib::sync::provider_sync::testing
