// The content memo: trusted only for an unchanged identity recorded well after the
// file's last change, and a scan that uses it answers as reading every file does.
#include "app/sync/content_memo.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

#include "app/sync/scan.hpp"
#include "app/sync/snapshot_time.hpp"
#include "core/content_hash.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::sync::content_memo {
namespace {

namespace fs = std::filesystem;
using veltrix::testing::TempDir;
using veltrix::testing::write_file;

constexpr std::int64_t kSecond = 1'000'000'000;

struct stat status_of(ino_t inode, off_t size, std::int64_t modified, std::int64_t changed) {
  struct stat status {};
  status.st_dev = 7;
  status.st_ino = inode;
  status.st_size = size;
  status.st_mtim = {static_cast<time_t>(modified / kSecond), static_cast<long>(modified % kSecond)};
  status.st_ctim = {static_cast<time_t>(changed / kSecond), static_cast<long>(changed % kSecond)};
  return status;
}

TEST(ContentMemo, TrustsOnlyAnUnchangedIdentityRecordedAfterTheGranularity) {
  const std::int64_t base = 1'700'000'000 * kSecond + 123'456'789;
  struct Case {
    std::string_view name;
    std::int64_t modified;
    std::int64_t changed;
    std::int64_t started;        // when the recorded read began
    struct stat looked;          // the status the next look finds
    bool trusted;
  };
  const Case cases[] = {
      {"unchanged, read a second later", base, base, base + kSecond, status_of(1, 10, base, base), true},
      {"racily clean: read in the same tick", base, base, base + 1'000, status_of(2, 10, base, base), false},
      {"racily clean by its change time", base, base + kSecond, base + kSecond + 5'000, status_of(3, 10, base, base + kSecond), false},
      {"whole seconds: read within two seconds", base / kSecond * kSecond, base / kSecond * kSecond,
       base / kSecond * kSecond + kSecond, status_of(4, 10, base / kSecond * kSecond, base / kSecond * kSecond), false},
      {"whole seconds: read three seconds later", base / kSecond * kSecond, base / kSecond * kSecond,
       base / kSecond * kSecond + 3 * kSecond, status_of(5, 10, base / kSecond * kSecond, base / kSecond * kSecond), true},
      {"another size", base, base, base + kSecond, status_of(6, 11, base, base), false},
      {"another modification time", base, base, base + kSecond, status_of(7, 10, base + 1, base), false},
      {"another change time", base, base, base + kSecond, status_of(8, 10, base, base + 1), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const struct stat recorded = status_of(c.looked.st_ino, 10, c.modified, c.changed);
    remember(recorded, Seen{"hash of " + std::string(c.name), true}, c.started);
    const auto found = recall(c.looked);
    ASSERT_EQ(found.has_value(), c.trusted);
    if (found) {
      EXPECT_EQ(found->hash, "hash of " + std::string(c.name));
      EXPECT_EQ(found->draft, true);
    }
  }
  // A racy read drops what an earlier one recorded.
  remember(status_of(1, 10, base, base), Seen{"again", std::nullopt}, base + 1);
  EXPECT_FALSE(recall(status_of(1, 10, base, base)));
  clear();
}

// Random edits, some right after a scan (same size, within one tick), some after a
// pause that lets the memo trust its records: every scan answers what reading and
// hashing every file answers.
TEST(ContentMemo, ScansWithTheMemoAnswerAsFullReadsOnRandomEdits) {
  TempDir temp;
  const fs::path root = temp.path();
  const fs::path context = root / "contexts" / "acme";
  std::mt19937 random(20261218);
  std::vector<std::string> keys;
  for (int i = 0; i < 12; ++i) {
    keys.push_back("skills/s" + std::to_string(i) + "/SKILL.md");
    keys.push_back("commands/c" + std::to_string(i) + ".md");
    keys.push_back("agents/a" + std::to_string(i) + ".md");
  }
  const auto text = [&](const std::string& key, int round) {
    const bool draft = random() % 4 == 0;
    // Same length whatever the round, so a rewrite keeps the size.
    return "---\nname: x\ndescription: round " + std::to_string(100 + round % 900) + "\n" +
           (draft ? "draft: true\n" : "draft: false\n") + "---\n" + key + "\n";
  };
  for (const std::string& key : keys) write_file(context / key, text(key, 0));

  for (int round = 1; round <= 40; ++round) {
    if (round % 5 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(60));
    auto scanned = scan::scan_context_dir(root, "acme");
    ASSERT_TRUE(scanned) << scanned.error();
    for (const std::string& key : keys) {
      SCOPED_TRACE(key + " in round " + std::to_string(round));
      const std::string bytes = veltrix::testing::read_file(context / key);
      struct stat status {};
      ASSERT_EQ(::stat((context / key).c_str(), &status), 0);
      const auto found = scanned->sources.find(key);
      ASSERT_NE(found, scanned->sources.end());
      EXPECT_EQ(found->second.hash, veltrix::file_hash_for_sync(bytes));
      EXPECT_EQ(found->second.modified, snapshot_time(status));
      const bool draft = bytes.find("draft: true") != std::string::npos;
      if (key.starts_with("skills/")) {
        EXPECT_EQ(scanned->draft_skill_prefixes.contains(key.substr(0, key.rfind('/') + 1)), draft);
      } else {
        EXPECT_EQ(scanned->draft_keys.contains(key), draft);
      }
    }
    for (int edit = 0; edit < 6; ++edit) {
      const std::string& key = keys[random() % keys.size()];
      write_file(context / key, text(key, round));
    }
  }
  clear();
}

}  // namespace
}  // namespace veltrix_lib::sync::content_memo
