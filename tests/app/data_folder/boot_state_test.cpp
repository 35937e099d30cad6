// The boot classification from the selection file, the mounted root and the flag.
#include "app/data_folder/folder.hpp"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "app/data/selection.hpp"
#include "app/ipc/dto/data_folder.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::commands::data_folder {
namespace {

namespace fs = std::filesystem;
using Boot = ipc::dto::data_folder::DataFolderBootDto;
using Reason = ipc::dto::data_folder::DataFolderRecoveryReasonDto;
using veltrix::testing::TempDir;
using veltrix::testing::write_file;

Boot recovery(Reason reason) { return Boot{Boot::RecoveryRequired{reason}}; }
Boot selected(const fs::path& path, bool mounted) { return Boot{Boot::Selected{path.string(), mounted}}; }
const Boot kUnselected{Boot::Unselected{}};

class BootState : public ::testing::Test {
 protected:
  BootState() { fs::create_directories(clone / ".git"); }
  fs::path file() const { return dir / "data-folder.json"; }
  void select() { ASSERT_TRUE(veltrix_lib::data_folder::selection::save_first_selection(file(), clone)); }
  TempDir dir;
  fs::path clone = dir / "clone";
};

TEST_F(BootState, WithoutASelection) {
  EXPECT_EQ(boot_state(file(), {}, false), kUnselected);
  EXPECT_EQ(boot_state(file(), clone, false), recovery(Reason::MissingSelection));
  EXPECT_EQ(boot_state(file(), {}, true), recovery(Reason::MissingSelection));
  write_file(file(), R"({"path":null})");
  EXPECT_EQ(boot_state(file(), {}, false), kUnselected);
}

TEST_F(BootState, FileFailuresAreTheirKinds) {
  write_file(file(), R"({"_veltrix_store_version":2})");
  EXPECT_EQ(boot_state(file(), {}, false), recovery(Reason::Incompatible));
  write_file(file(), "not json");
  EXPECT_EQ(boot_state(file(), {}, false), recovery(Reason::Invalid));
  fs::remove(file());
  fs::create_directory(file());
  EXPECT_EQ(boot_state(file(), {}, false), recovery(Reason::Unreadable));
}

TEST_F(BootState, ASelection) {
  write_file(file(), R"({"path":")" + clone.string() + R"("})");
  EXPECT_EQ(boot_state(file(), clone, false), selected(clone, true));
  EXPECT_EQ(boot_state(file(), {}, false), selected(clone, false));

  select();
  EXPECT_EQ(boot_state(file(), clone, false), selected(clone, true));
  EXPECT_EQ(boot_state(file(), clone.string() + "/./", false), selected(clone, true));
  EXPECT_EQ(boot_state(file(), clone, true), selected(clone, false));
  EXPECT_EQ(boot_state(file(), {}, false), selected(clone, false));
  EXPECT_EQ(boot_state(file(), dir / "Clone", false), recovery(Reason::SelectionChanged));
}

TEST_F(BootState, AReplacedOrMissingClone) {
  select();
  fs::create_directories(dir / "second" / ".git");
  fs::rename(clone, dir / "first");
  fs::rename(dir / "second", clone);
  EXPECT_EQ(boot_state(file(), clone, false), recovery(Reason::CloneChanged));
  fs::remove_all(clone);
  EXPECT_EQ(boot_state(file(), {}, false), recovery(Reason::CloneUnavailable));
}

}  // namespace
}  // namespace veltrix_lib::commands::data_folder
