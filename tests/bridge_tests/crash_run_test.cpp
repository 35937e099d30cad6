// The bridge killed with SIGKILL at random moments of saves and of syncs, then started
// again on the same profile: no temporary survives the start, every file is one whole
// version, no answered save is lost, and an edit made in a target is kept.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/saved_state/atomic_write.hpp"
#include "bridge_tests/bridge_client.hpp"
#include "bridge_tests/mounted_clone.hpp"
#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
#include "support/answer_texts.hpp"
#include "support/git_repo.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_bridge::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::StartsWith;
using veltrix::testing::json_text;
using veltrix::testing::read_file;
using veltrix::testing::write_file;

constexpr int kRounds = 20;
const std::string kPrompt = R"({"kind":"prompt","slug":"p"})";

// Version `n` of the prompt: large enough that a write takes a while.
std::string prompt_text(int n) {
  return "---\nslug: p\ntitle: P\ndescription: D\n---\n\nversion " + std::to_string(n) + "\n" +
         std::string(256 * 1024, static_cast<char>('a' + n % 26)) + "\n";
}

std::string big_asset(int n) { return std::string(512 * 1024, static_cast<char>('A' + n % 26)) + "\n"; }

std::string skill_text(std::string_view body) { return "---\nname: s\ndescription: d\n---\n" + std::string(body); }

// The temporary siblings below `root`, git's own folder left out.
std::vector<fs::path> temporaries(const fs::path& root) {
  std::vector<fs::path> found;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    if (it->path().filename() == ".git") {
      it.disable_recursion_pending();
      continue;
    }
    if (it->path().filename().string().find(".vx-tmp-") != std::string::npos) found.push_back(it->path());
  }
  return found;
}

class CrashRun : public MountedCloneTest {
 protected:
  void SetUp() override {
    clone = repos.published_clone({
        {"prompts/p.md", prompt_text(0)},
        {"contexts/team/skills/s/SKILL.md", skill_text("skill\n")},
        {"contexts/team/skills/s/docs/big.md", big_asset(25)},
        {"contexts/team/commands/c.md", skill_text("command\n")},
        {"contexts/global/values.yaml", "slug: global\nvalues: []\n"},
    });
    bridge.emplace(BridgeProcess::Options{.extra_arguments = {"--no-sync-poller"}});
    ASSERT_TRUE(bridge->ready());
    select_data_folder(*bridge, clone);
    context = bridge->context();
    ASSERT_EQ(call("accept_ownership_notice").status, 200);
    project = work.path() / "project";
    fs::create_directories(project);
    repos.git(project, {"init", "-q"});
    const HttpReply added = call("add_target", R"({"context":"team","path":)" + json_text(project.string()) + "}");
    ASSERT_EQ(added.status, 200) << added.body;
    target = veltrix::json::parse(added.body)->as_object().find("id")->as_string();
  }

  // Every folder the product writes: the clone, the profile, its state and the target.
  std::vector<fs::path> leftovers() const {
    std::vector<fs::path> all;
    for (const fs::path& root : {clone, bridge->home() / "config", bridge->home() / "state", project}) {
      for (fs::path& found : temporaries(root)) all.push_back(std::move(found));
    }
    return all;
  }

  // One save of version `n` over what the disk holds; true once it answered "saved".
  bool save_version(int n) {
    const HttpReply loaded = call("load", R"({"id":)" + kPrompt + "}");
    auto value = veltrix::json::parse(loaded.body);
    if (loaded.status != 200 || !value || !value->is_object()) return false;
    const auto* mtime = value->as_object().find("mtimeMs");
    if (mtime == nullptr) return false;
    std::string body = R"({"id":)" + kPrompt + R"(,"text":)";
    veltrix::json::append_string(body, prompt_text(n));
    body += R"(,"expectedMtimeMs":)" + veltrix::json::write_compact(veltrix::json::Value::from_f64(mtime->number_as_f64())) +
            "}";
    return call("save", std::move(body)).body.find(R"("status":"saved")") != std::string::npos;
  }

  // Runs `step` on a thread until the bridge is killed after `pause`, then starts the
  // bridge again. Gives how many temporaries the kill left behind.
  template <class Step>
  std::size_t kill_during(Step step, std::chrono::microseconds pause) {
    std::atomic<bool> stop = false;
    std::thread worker([&] {
      while (!stop) step();
    });
    std::this_thread::sleep_for(pause);
    bridge->crash();
    stop = true;
    worker.join();
    const std::size_t left = leftovers().size();
    bridge->restart();
    context = bridge->context();
    return left;
  }

  veltrix::testing::TempDir work;
  fs::path project;
  std::string target;
};

// `target` written atomically by a child killed between the temporary's creation and
// its rename, as a crash would: the temporary of a writer that is gone stays.
void killed_write(const fs::path& target, std::string_view bytes) {
  const pid_t child = ::fork();
  if (child == 0) {
    veltrix_lib::saved_state::AtomicWriteSeams seams = veltrix_lib::saved_state::system_seams();
    seams.rename = [](int, const std::string&, const std::string&)
        -> std::expected<void, veltrix::platform::SystemError> {
      ::raise(SIGKILL);
      return {};
    };
    (void)veltrix_lib::saved_state::write_file_atomic(target, bytes, seams);
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
}

TEST_F(CrashRun, AWriterKilledBeforeItsRenameLeavesNothingAfterTheNextStart) {
  ASSERT_THAT(call("sync_target", R"({"targetId":)" + json_text(target) + "}").body, StartsWith(R"({"summary":"Synced )"));
  killed_write(clone / "prompts/p.md", prompt_text(1));
  killed_write(clone / "contexts/team/skills/s/docs/new.md", "torn\n");
  killed_write(bridge->config_folder() / "sync-state.json", "{");
  killed_write(bridge->home() / "state/com.veltrix.app/logs/x", "");
  killed_write(project / ".claude/skills/s/docs/big.md", "torn\n");
  ASSERT_EQ(leftovers().size(), 5u);

  // Until the start no reader takes them for data.
  const HttpReply ahead = call("list_files_ahead_of_main");
  EXPECT_EQ(ahead.status, 200) << ahead.body;
  EXPECT_EQ(ahead.body.find("vx-tmp"), std::string::npos) << ahead.body;
  ASSERT_THAT(call("sync_target", R"({"targetId":)" + json_text(target) + "}").body, StartsWith(R"({"summary":"Synced )"));
  EXPECT_FALSE(fs::exists(project / ".claude/skills/s/docs/new.md"));
  EXPECT_EQ(temporaries(project).size(), 1u) << "only the one planted there, none copied from the clone";

  bridge->restart();
  context = bridge->context();
  EXPECT_EQ(leftovers(), std::vector<fs::path>{});
  EXPECT_EQ(read_file(clone / "prompts/p.md"), prompt_text(0));
}

TEST_F(CrashRun, KillsDuringSavesAndSyncsLeaveNoTemporaryNoTornFileAndNoLostEdit) {
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<long> pause_us(0, 400'000);

  std::size_t left_by_saves = 0;
  int answered = 0;  // the last version whose save answered "saved"
  int next = 1;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("save round " + std::to_string(round));
    left_by_saves += kill_during(
        [&] {
          const int version = next++;
          if (save_version(version)) answered = version;
        },
        std::chrono::microseconds(pause_us(random)));
    EXPECT_EQ(leftovers(), std::vector<fs::path>{});
    const std::string now = read_file(clone / "prompts/p.md");
    bool whole = false;
    for (int version = answered; version < next && !whole; ++version) whole = now == prompt_text(version);
    EXPECT_TRUE(whole) << "the prompt holds " << now.size() << " bytes, not a version from " << answered;
    const HttpReply ahead = call("list_files_ahead_of_main");
    EXPECT_EQ(ahead.status, 200) << ahead.body;
    EXPECT_EQ(ahead.body.find("vx-tmp"), std::string::npos) << ahead.body;
  }

  std::size_t left_by_syncs = 0;
  std::uniform_int_distribution<long> sync_pause_us(0, 150'000);
  const fs::path command = project / ".claude/commands/c.md";
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("sync round " + std::to_string(round));
    const std::string edit = "edited in the target, round " + std::to_string(round) + "\n";
    if (fs::exists(command)) write_file(command, edit);
    // A new asset each round, so that every first sync of a round has copies to write.
    const std::string asset = big_asset(round);
    write_file(clone / "contexts/team/skills/s/docs/big.md", asset);
    left_by_syncs += kill_during([&] { (void)call("sync_target", R"({"targetId":)" + json_text(target) + "}"); },
                                 std::chrono::microseconds(sync_pause_us(random)));
    EXPECT_EQ(leftovers(), std::vector<fs::path>{});
    // The killed run left each copy whole: the last round's version or this one's.
    const std::string before = round == 0 ? big_asset(25) : big_asset(round - 1);
    for (const char* copy : {".claude/skills/s/docs/big.md", ".agents/skills/s/docs/big.md"}) {
      if (!fs::exists(project / copy)) continue;
      const std::string now = read_file(project / copy);
      EXPECT_TRUE(now == before || now == asset) << copy << " holds " << now.size() << " bytes";
    }
    EXPECT_THAT(call("sync_target", R"({"targetId":)" + json_text(target) + "}").body, StartsWith(R"({"summary":"Synced )"));
    EXPECT_EQ(read_file(project / ".claude/skills/s/docs/big.md"), asset);
    EXPECT_EQ(read_file(project / ".agents/skills/s/docs/big.md"), asset);
    EXPECT_EQ(read_file(command), skill_text("command\n"));
    if (round > 0) {
      bool kept = false;
      for (const auto& entry : fs::directory_iterator(command.parent_path())) {
        kept = kept || (entry.path().filename().string().starts_with("c.md.veltrix-backup") && read_file(entry.path()) == edit);
      }
      EXPECT_TRUE(kept) << "the edit of round " << round << " is lost";
    }
  }
  RecordProperty("temporaries_left_by_killed_saves", static_cast<int>(left_by_saves));
  RecordProperty("temporaries_left_by_killed_syncs", static_cast<int>(left_by_syncs));
  std::printf("crash run: %d kills during saves left %zu temporaries, %d during syncs left %zu; none survived a start\n",
              kRounds, left_by_saves, kRounds, left_by_syncs);
}

}  // namespace
}  // namespace veltrix_bridge::testing
