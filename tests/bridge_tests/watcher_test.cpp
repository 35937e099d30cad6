// The file watcher end to end: a bridge started on a real clone reports outside edits
// on "repository-watcher-event" with the mount's token, drops the echo of its own save
// (however late it reads it) but not an outside write right after it, pairs renames,
// gathers a burst into one bulk event, names the side files, ignores litter, and after a
// remount sends with the new token.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "bridge_tests/bridge_client.hpp"
#include "bridge_tests/mounted_clone.hpp"
#include "core/json/reader.hpp"
#include "support/answer_texts.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_bridge::testing {
namespace {

using namespace std::chrono_literals;
using veltrix::testing::json_text;
using veltrix::testing::write_file;

const std::string kPrompt = "---\nslug: x\ntitle: X\ndescription: D\n---\n\nBody\n";
constexpr std::string_view kPrefix = R"(data: {"channel":"repository-watcher-event","payload":)";

class WatcherOverTheBridge : public MountedCloneTest {
 protected:
  void SetUp() override {
    clone = repos.published_clone({
        {"contexts/global/values.yaml", "slug: global\nvalues: []\n"},
        {"contexts/a/values.yaml", "slug: a\nvalues: []\n"},
        {"prompts/x.md", kPrompt},
        {"prompts/a.md", kPrompt},
        {"prompts/s1.md", kPrompt},
        {"prompts/s2.md", kPrompt},
        {"prompts/s3.md", kPrompt},
        {"prompts/s4.md", kPrompt},
        {"prompts/s5.md", kPrompt},
        {"contexts/a/skills/s/SKILL.md", "---\nname: s\ndescription: D\n---\n\nBody\n"},
        {"contexts/a/skills/s/a.md", "a\n"},
    });
    start({}, {.extra_arguments = {"--hold-watcher", hold.string()}});
    events.emplace(bridge->url("/events?token=" + bridge->token()));
    // The stream is open once its first bytes (or none) arrived; give it a moment.
    std::this_thread::sleep_for(300ms);
  }

  // The envelopes received on the watcher channel so far.
  std::vector<std::string> received() {
    std::vector<std::string> found;
    const std::string bytes = events->received();
    for (std::size_t at = 0; (at = bytes.find(kPrefix, at)) != std::string::npos;) {
      const std::size_t end = bytes.find("\n\n", at);
      found.push_back(bytes.substr(at + kPrefix.size(), end - at - kPrefix.size() - 1));
      at = end;
    }
    return found;
  }

  // Waits until `count` envelopes in all arrived, then a little longer for strays.
  std::vector<std::string> wait_for(std::size_t count, std::chrono::milliseconds limit = 15s) {
    return wait_until([count](const std::vector<std::string>& found) { return found.size() >= count; }, limit);
  }

  std::string envelope(std::string_view payload) {
    return R"({"context":")" + context + R"(","payload":)" + std::string(payload) + "}";
  }
  std::string single(std::string_view artifact, std::string_view kind) {
    return envelope(R"({"kind":"single","change":{"artifact":)" + std::string(artifact) + R"(,"kind":")" +
                    std::string(kind) + "\"}}");
  }
  static std::string prompt(std::string_view slug) {
    return R"({"kind":"prompt","slug":")" + std::string(slug) + "\"}";
  }

  // Waits until what arrived satisfies `done`, or `limit`; then a little longer for strays.
  template <typename Done>
  std::vector<std::string> wait_until(Done done, std::chrono::milliseconds limit = 15s) {
    for (auto until = std::chrono::steady_clock::now() + limit;
         !done(received()) && std::chrono::steady_clock::now() < until;) {
      std::this_thread::sleep_for(20ms);
    }
    std::this_thread::sleep_for(700ms);
    return received();
  }

  // At most this many artifact changes go out one by one before a burst opens.
  static constexpr std::size_t coalesce_singles_before_a_burst = 3;

  // Every payload of `got` after the first `from` names each of `slugs` once as modified,
  // and the last is a bulk event: a burst, whose first changes a loaded machine may send
  // one by one before the burst opens.
  void expect_burst(const std::vector<std::string>& got, std::size_t from, const std::vector<std::string>& slugs) {
    ASSERT_GT(got.size(), from);
    ASSERT_TRUE(is_bulk(got.back())) << got.back();
    ASSERT_LE(got.size() - from, 1u + coalesce_singles_before_a_burst);
    std::string all;
    for (std::size_t i = from; i < got.size(); ++i) all += got[i];
    for (const std::string& slug : slugs) {
      const std::string change = R"({"artifact":)" + prompt(slug) + R"(,"kind":"modified"})";
      const std::size_t at = all.find(change);
      EXPECT_NE(at, std::string::npos) << all;
      EXPECT_EQ(all.find(change, at + 1), std::string::npos) << all;
    }
  }

  bool is_bulk(const std::string& payload) {
    return payload.starts_with(envelope(R"({"kind":"bulk","changes":[)").substr(0, 60));
  }

  std::optional<EventStreamReader> events;
  // While it exists the watcher handles no events.
  veltrix::testing::TempDir hold_folder;
  std::filesystem::path hold = hold_folder / "hold";
};

TEST_F(WatcherOverTheBridge, OutsideEditsOwnSavesAndRenames) {
  ASSERT_FALSE(context.empty());
  write_file(clone / "prompts/x.md", kPrompt + "more\n");
  EXPECT_EQ(wait_for(1), std::vector<std::string>{single(prompt("x"), "modified")});

  // The application's own save comes back as nothing; the same file written by another
  // program two seconds later is one event.
  const auto saved = call("save", R"({"id":{"kind":"prompt","slug":"x"},"text":)" + json_text(kPrompt) +
                                      R"(,"expectedMtimeMs":null,"expectedDiskText":)" +
                                      json_text(kPrompt + "more\n") + "}");
  ASSERT_EQ(saved.status, 200) << saved.body;
  ASSERT_NE(saved.body.find(R"("status":"saved")"), std::string::npos) << saved.body;
  EXPECT_EQ(wait_for(2, 1500ms).size(), 1u);
  std::this_thread::sleep_for(1s);
  write_file(clone / "prompts/x.md", kPrompt + "again\n");
  EXPECT_EQ(wait_for(2), (std::vector<std::string>{single(prompt("x"), "modified"), single(prompt("x"), "modified")}));

  std::filesystem::rename(clone / "prompts/a.md", clone / "prompts/b.md");
  const auto after = wait_for(4);
  EXPECT_EQ(std::vector<std::string>(after.begin() + 2, after.end()),
            (std::vector<std::string>{single(prompt("a"), "deleted"), single(prompt("b"), "created")}));
}

TEST_F(WatcherOverTheBridge, ABurstANewSkillAndTheSideFiles) {
  for (char name = 'm'; name <= 'q'; ++name) write_file(clone / "prompts" / (std::string(1, name) + ".md"), kPrompt);
  // Written together, the five end in one bulk event; on a loaded machine the watcher
  // may read the first ones late enough to send up to three as singles before the
  // burst opens. Every file is named once either way.
  auto got = wait_until([&](const std::vector<std::string>& found) { return !found.empty() && is_bulk(found.back()); });
  ASSERT_NO_FATAL_FAILURE(expect_burst(got, 0, {"m", "n", "o", "p", "q"}));
  const std::size_t burst_events = got.size();

  // The file lands before the folder's watch can exist; moved in whole, so that a
  // write seen after the watch does not turn it into "modified".
  const std::filesystem::path staged = clone.parent_path() / "SKILL.md";
  write_file(staged, "---\nname: s\ndescription: D\n---\n\nBody\n");
  std::filesystem::create_directories(clone / "contexts/c/skills/s");
  std::filesystem::rename(staged, clone / "contexts/c/skills/s/SKILL.md");
  got = wait_for(burst_events + 1);
  ASSERT_GE(got.size(), burst_events + 1);
  EXPECT_NE(std::find(got.begin() + static_cast<long>(burst_events), got.end(),
                      single(R"({"kind":"skill","context":{"kind":"named","slug":"c"},"slug":"s"})", "created")),
            got.end())
      << got.back();

  const std::size_t before = got.size();
  write_file(clone / "categories.yaml", "categories: []\n");
  write_file(clone / "memory-meta.yaml", "memories: []\n");
  write_file(clone / "workflow-type-denylist.yaml", "blocked: []\n");
  write_file(clone / "contexts/a/workflow-type.json", "{}");
  write_file(clone / "contexts/a/origins.yaml", "match_origins: []\n");
  got = wait_for(before + 5);
  std::vector<std::string> kinds(got.begin() + static_cast<long>(before), got.end());
  std::sort(kinds.begin(), kinds.end());
  EXPECT_EQ(kinds, (std::vector<std::string>{envelope(R"({"kind":"categories_registry"})"),
                                             envelope(R"({"kind":"context_origins","context":"a"})"),
                                             envelope(R"({"kind":"memory_meta"})"),
                                             envelope(R"({"kind":"workflow_denylist"})"),
                                             envelope(R"({"kind":"workflow_type","context":"a"})")}));
}

// A watcher that reads its events late (after a large pull, on a busy machine) still
// tells our own writes from another program's: held while the records of five saves
// expire, it sends nothing for them; five outside writes right after five saves are a
// burst, the toast of files updated externally.
TEST_F(WatcherOverTheBridge, OwnSavesReadLateGiveNothingAndOutsideWritesRightAfterThemABurst) {
  const std::vector<std::string> slugs{"s1", "s2", "s3", "s4", "s5"};
  const auto save_each = [&](std::string_view text) {
    for (const std::string& slug : slugs) {
      save(R"({"kind":"prompt","slug":")" + slug + "\"}", kPrompt + std::string(text));
    }
  };
  write_file(hold, "");
  save_each("mine\n");
  // Time is the fault itself: the watcher reads the saves' events only once a record
  // of them would have expired (two seconds).
  std::this_thread::sleep_for(2500ms);
  std::filesystem::remove(hold);
  write_file(clone / "prompts/x.md", kPrompt + "sentinel\n");
  EXPECT_EQ(wait_for(1), std::vector<std::string>{single(prompt("x"), "modified")});

  write_file(hold, "");
  save_each("mine again\n");
  for (const std::string& slug : slugs) write_file(clone / "prompts" / (slug + ".md"), kPrompt + "theirs\n");
  std::filesystem::remove(hold);
  const auto got =
      wait_until([&](const std::vector<std::string>& found) { return found.size() > 1 && is_bulk(found.back()); });
  expect_burst(got, 1, slugs);
}

// The other writers of the data folder alike: each one's write read late gives nothing,
// and another program's write of the same file right after it is reported.
TEST_F(WatcherOverTheBridge, OtherOwnWritesReadLateGiveNothingAndOutsideWritesRightAfterThemAreReported) {
  const std::string skill = R"({"kind":"skill","context":{"kind":"named","slug":"a"},"slug":"s"})";
  const auto asset_call = [&](std::string_view command, std::string members) {
    const HttpReply reply = call(command, R"({"id":)" + skill + members + "}");
    ASSERT_EQ(reply.body, "null") << command;
  };
  const auto hash_of = [&](std::string_view command) {
    auto value = veltrix::json::parse(call(command).body);
    const veltrix::json::Value* hash = value ? value->as_object().find("hash") : nullptr;
    return hash != nullptr && hash->is_string() ? json_text(hash->as_string()) : std::string("null");
  };
  const std::filesystem::path assets = clone / "contexts/a/skills/s";
  struct Writer {
    std::string name;
    std::function<void(int round)> write;  // ours, through the bridge
    std::filesystem::path theirs;  // the file another program writes right after it
    std::string reported;  // the payload of that write
  };
  const std::vector<Writer> writers{
      {"a skill asset saved",
       [&](int round) {
         asset_call("save_skill_asset", R"(,"rel":"notes.md","text":)" + json_text("mine " + std::to_string(round)));
       },
       assets / "notes.md", single(skill, "modified")},
      {"a skill asset renamed",
       [&](int round) {
         asset_call("rename_skill_asset", round == 0 ? R"(,"from":"a.md","to":"b.md")" : R"(,"from":"b.md","to":"a.md")");
       },
       assets / "a.md", single(skill, "modified")},
      {"the categories",
       [&](int) {
         const std::string rows = R"([{"kind":"prompt","key":"ops","label":"Ops","description":"","draft":false}])";
         const HttpReply saved = call("save_categories_registry", R"({"entries":)" + rows + R"(,"expectedHash":)" +
                                                                      hash_of("categories_registry") + "}");
         ASSERT_TRUE(saved.body.starts_with(R"({"status":"saved")")) << saved.body;
       },
       clone / "categories.yaml", envelope(R"({"kind":"categories_registry"})")},
  };
  int sentinel = 0;
  for (const Writer& writer : writers) {
    SCOPED_TRACE(writer.name);
    std::size_t before = received().size();
    write_file(hold, "");
    ASSERT_NO_FATAL_FAILURE(writer.write(0));
    // Time is the fault itself: the watcher reads the write's events only once a record
    // of them would have expired (two seconds).
    std::this_thread::sleep_for(2500ms);
    std::filesystem::remove(hold);
    write_file(clone / "prompts/x.md", kPrompt + "sentinel " + std::to_string(++sentinel) + "\n");
    auto got = wait_for(before + 1);
    EXPECT_EQ(std::vector<std::string>(got.begin() + static_cast<long>(before), got.end()),
              std::vector<std::string>{single(prompt("x"), "modified")});

    before = got.size();
    write_file(hold, "");
    ASSERT_NO_FATAL_FAILURE(writer.write(1));
    write_file(writer.theirs, "theirs\n");
    std::filesystem::remove(hold);
    got = wait_for(before + 1);
    EXPECT_EQ(std::vector<std::string>(got.begin() + static_cast<long>(before), got.end()),
              std::vector<std::string>{writer.reported});
  }
}

TEST_F(WatcherOverTheBridge, LitterGivesNothing) {
  write_file(clone / ".git/description", "edited");
  std::filesystem::create_directories(clone / "prompts/node_modules/p");
  write_file(clone / "prompts/node_modules/p/x.md", kPrompt);
  write_file(clone / "prompts/.x.md.swp", "swap");
  write_file(clone / "prompts/x.md.swp", "swap");
  std::this_thread::sleep_for(500ms);
  write_file(clone / "prompts/x.md", kPrompt + "sentinel\n");
  EXPECT_EQ(wait_for(1), std::vector<std::string>{single(prompt("x"), "modified")});
}

TEST_F(WatcherOverTheBridge, AfterARemountEventsCarryTheNewToken) {
  const std::string before = context;
  const HttpReply remounted = call("remount_workspace", R"({"repoRoot":)" + json_text(clone.string()) + "}");
  ASSERT_EQ(remounted.status, 200) << remounted.body;
  ASSERT_EQ(remounted.body, "null");
  context = bridge->context();
  ASSERT_NE(context, before);

  write_file(clone / "prompts/x.md", kPrompt + "after the remount\n");
  EXPECT_EQ(wait_for(1), std::vector<std::string>{single(prompt("x"), "modified")});
}

}  // namespace
}  // namespace veltrix_bridge::testing
