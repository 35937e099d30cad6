// The content memo: trusted only for an unchanged identity recorded well after the
// file's last change, and a scan that uses it answers as reading every file does.
#include "app/sync/content_memo.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <optional>
#include <random>
#include <thread>

#include "app/data/target_layout.hpp"
#include "app/sync/provider_sync/plan.hpp"
#include "app/sync/scan.hpp"
#include "app/sync/snapshot_time.hpp"
#include "app/sync/target_repository_guard.hpp"
#include "core/content_hash.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::sync::content_memo {
namespace {

namespace fs = std::filesystem;
using veltrix::sync::Provider;
using veltrix::testing::read_file;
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

// What a look recalls is what the read told the memo, whatever form the hash has and
// whether the reader kept the time.
TEST(ContentMemo, RecallsEachHashDraftAndTimeAsRemembered) {
  const std::int64_t base = 1'700'000'000 * kSecond + 987'654'321;
  const std::string hex = veltrix::file_hash_for_sync("some text");
  std::string upper = hex;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const struct stat looked = status_of(40, 10, base, base);
  struct Case {
    std::string_view name;
    std::string hash;
    std::optional<bool> draft;
    bool timed;
  };
  const Case cases[] = {
      {"the sync's hash, timed", hex, std::nullopt, true},
      {"the sync's hash, a draft, untimed", hex, true, false},
      {"the sync's hash, not a draft", hex, false, true},
      {"upper-case digits", upper, std::nullopt, true},
      {"one digit short", hex.substr(1), std::nullopt, false},
      {"hex with a stray letter", hex.substr(1) + "g", false, true},
      {"empty", "", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Seen told{c.hash, c.draft, c.timed ? snapshot_time(looked) : std::string()};
    ASSERT_TRUE(remember(looked, told, base + kSecond));
    const auto found = recall(looked);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->hash, told.hash);
    EXPECT_EQ(found->draft, told.draft);
    EXPECT_EQ(found->modified, told.modified);
  }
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
      const std::string bytes = read_file(context / key);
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

// Random same-size rewrites of sources (valid or not UTF-8) and of their copies, most
// right after a look, a few after a pause that lets the memo trust its records; copies
// removed and placed back (a new file, which may reuse a freed inode). After every round the verdicts of the sources, the copies'
// observation and the provider plans answer what reading and judging every file does.
TEST(ContentMemo, VerdictsCopiesAndPlansWithTheMemoAnswerAsAFullReadingOnRandomEdits) {
  TempDir temp;
  const fs::path root = temp.path() / "data";
  const fs::path target = temp.path() / "target";
  const fs::path context = root / "contexts" / "acme";
  std::mt19937 random(20261219);
  std::vector<std::string> keys;
  for (int i = 0; i < 8; ++i) {
    const std::string n = std::to_string(i);
    keys.push_back("skills/s" + n + "/SKILL.md");
    keys.push_back("skills/s" + n + "/docs/guide.md");  // judged by its SKILL.md
    keys.push_back("commands/c" + n + ".md");
    keys.push_back("agents/a" + n + ".md");
  }
  const auto name_of = [](const std::string& key) {
    const std::string file = fs::path(key).filename().string();
    return file == "SKILL.md" ? fs::path(key).parent_path().filename().string() : fs::path(key).stem().string();
  };
  // The same length whatever the round and verdict.
  const auto text = [&](const std::string& key, int round, bool valid) {
    std::string name = name_of(key);
    if (!valid) name[0] = '\xff';
    return "---\nname: " + name + "\ndescription: round " + std::to_string(100 + round % 900) + "\n---\n" + key +
           "\n";
  };
  const auto copy_of = [&](const std::string& key) {
    return target / map_for_push(Provider::claude, "contexts/acme/" + key)->target_relative;
  };
  for (const std::string& key : keys) {
    write_file(context / key, text(key, 0, true));
    write_file(copy_of(key), text(key, 0, true));
  }
  const veltrix::sync::KeySet all(keys.begin(), keys.end());
  int plans_kept = 0;

  for (int round = 1; round <= 30; ++round) {
    if (round % 4 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(60));
    SCOPED_TRACE("round " + std::to_string(round));
    auto scanned = repository_guard::scan_target_sources(root, "acme");
    ASSERT_TRUE(scanned) << scanned.error();
    veltrix::sync::KeySet invalid;
    for (const auto& [key, observation] : scanned->sources) {
      if (!scan::read_source(root, "acme", key)) invalid.insert(key);
    }
    EXPECT_EQ(scanned->invalid_sources, invalid);

    auto copies = scan::observe_copies(target, "acme", {}, all, true);
    ASSERT_TRUE(copies) << copies.error();
    veltrix::sync::ObservationMap read;
    for (const std::string& key : keys) {
      struct stat status {};
      if (::stat(copy_of(key).c_str(), &status) != 0) continue;
      read.insert_or_assign(key, veltrix::sync::FileObservation{veltrix::file_hash_for_sync(read_file(copy_of(key))),
                                                                snapshot_time(status)});
    }
    EXPECT_EQ(*copies, read);

    for (const Provider provider : {Provider::codex, Provider::antigravity}) {
      provider_sync::AgentTranslationCache cache;
      const provider_sync::PlanBasis basis{scanned->seen, scanned->kept_memories};
      const auto fresh = provider_sync::plan_provider_copies(provider, cache, root, "acme", scanned->sources);
      if (auto kept = provider_sync::kept_provider_plan(provider, root, "acme", scanned->sources, basis)) {
        // Kept without its translations, which a write makes again.
        provider_sync::ProviderPlan bare = fresh;
        for (auto& [key, copy] : bare.planned) copy.content = veltrix::SharedText();
        EXPECT_EQ(*kept, bare);
        ++plans_kept;
      }
      provider_sync::keep_provider_plan(provider, root, "acme", scanned->sources, basis,
                                        std::make_shared<const provider_sync::ProviderPlan>(fresh));
    }

    for (int edit = 0; edit < 5; ++edit) {
      const std::string& key = keys[random() % keys.size()];
      switch (random() % 4) {
        case 0:
          write_file(context / key, text(key, round, random() % 3 != 0));
          break;
        case 1:
          // A skill folder without its SKILL.md holds no copies at all.
          if (!key.ends_with("SKILL.md")) fs::remove(copy_of(key));
          break;
        default:
          write_file(copy_of(key), text(key, round, true));
      }
    }
  }
  EXPECT_GT(plans_kept, 0);  // the rounds after a pause reuse plans
  clear();
}

}  // namespace
}  // namespace veltrix_lib::sync::content_memo
