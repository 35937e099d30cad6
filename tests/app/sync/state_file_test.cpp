// sync-state.json and its journal: exact written forms, the version rules, the journal
// checks, the fold and commit rules, and crashes between the two files.
#include "app/sync/state_file.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/saved_state/store.hpp"
#include "app/saved_state/transaction.hpp"
#include "core/uuid.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::sync::storage {
namespace {

namespace fs = std::filesystem;
using veltrix::sync::CopyParent;
using veltrix::sync::FileSyncSnapshot;
using veltrix::sync::Provider;
using veltrix::sync::SyncState;
using veltrix::testing::read_file;
using veltrix::testing::TempDir;
using veltrix::testing::write_file;

constexpr std::string_view kToken1 = "11111111-1111-4111-8111-111111111111";
constexpr std::string_view kToken2 = "22222222-2222-4222-8222-222222222222";

FileSyncSnapshot snap(std::string hash) {
  return FileSyncSnapshot{"2026-01-02T03:04:05Z", "2026-01-01T00:00:00Z", hash, "2026-01-01T00:00:01Z", hash,
                          std::nullopt};
}

class StateFiles : public ::testing::Test {
 protected:
  fs::path state_file() const { return profile_ / "sync-state.json"; }
  fs::path journal() const { return profile_ / "sync-pending-effects.json"; }
  void write_state(std::string_view state) {
    write_file(state_file(), "{\"_veltrix_store_version\":1,\"state\":" + std::string(state) + "}");
  }
  void write_journal(std::string_view receipts, int version = 1) {
    write_file(journal(), "{\"_veltrix_store_version\":1,\"pending_effects\":{\"version\":" + std::to_string(version) +
                              ",\"receipts\":" + std::string(receipts) + "}}");
  }
  // A receipt of team/t1 for `relative` in the native layout.
  static std::string receipt(std::string_view token, std::string_view before, std::string_view after,
                             std::string_view relative = "skills/a/SKILL.md", std::string_view provider = "claude",
                             std::string_view context = "team", std::string_view target = "t1") {
    return "{\"token\":\"" + std::string(token) + "\",\"context\":\"" + std::string(context) +
           "\",\"target_id\":\"" + std::string(target) + "\",\"source_relative\":\"" + std::string(relative) + "\",\"provider\":\"" +
           std::string(provider) + "\",\"before\":" + std::string(before) + ",\"after\":" + std::string(after) + "}";
  }
  static std::string snapshot_json(std::string_view hash) {
    return "{\"last_synced_at\":\"t\",\"data_mtime\":\"t\",\"data_hash\":\"" + std::string(hash) +
           "\",\"target_mtime\":\"t\",\"target_hash\":\"" + std::string(hash) + "\"}";
  }

  TempDir profile_;
};

TEST_F(StateFiles, WrittenFormsAreExact) {
  SyncState state;
  FileSyncSnapshot hung = snap("aa");
  veltrix::platform::FilesystemIdentity folder{7, {}, 9};
  folder.file_id[0] = 1;
  hung.parent = CopyParent{folder, std::nullopt};
  state.put_file_snapshot("team", "t1", std::nullopt, "skills/a/SKILL.md", hung);
  state.put_file_snapshot("team", "t1", std::nullopt, "memories/AGENTS.md", snap("bb"));
  state.put_file_snapshot("team", "t2", std::nullopt, "agents/b.md", snap("cc"));
  // Two receipts whose effect the committed state holds, listed out of order.
  write_journal("[" + receipt(kToken2, "null", snapshot_json("aa")) + "," +
                receipt(kToken1, "null", snapshot_json("cc"), "agents/b.md", "claude", "team", "t2") + "]");
  ASSERT_TRUE(commit_sync_state(state_file(), state));
  EXPECT_EQ(read_file(state_file()),
            "{\n"
            "  \"_veltrix_store_version\": 1,\n"
            "  \"consumed_effects\": [\n"
            "    \"11111111-1111-4111-8111-111111111111\",\n"
            "    \"22222222-2222-4222-8222-222222222222\"\n"
            "  ],\n"
            "  \"state\": {\n"
            "    \"contexts\": {\n"
            "      \"team\": {\n"
            "        \"targets\": {\n"
            "          \"t1\": {\n"
            "            \"files\": {\n"
            "              \"skills/a/SKILL.md\": {\n"
            "                \"data_hash\": \"aa\",\n"
            "                \"data_mtime\": \"2026-01-01T00:00:00Z\",\n"
            "                \"last_synced_at\": \"2026-01-02T03:04:05Z\",\n"
            "                \"parent\": {\n"
            "                  \"claude_alias\": null,\n"
            "                  \"directory\": {\n"
            "                    \"created\": 9,\n"
            "                    \"file_id\": [\n"
            "                      1,\n"
            "                      0,\n"
            "                      0,\n"
            "                      0,\n"
            "                      0,\n"
            "                      0,\n"
            "                      0,\n"
            "                      0,\n"
            "                      0,\n"
            "                      0,\n"
            "                      0,\n"
            "                      0,\n"
            "                      0,\n"
            "                      0,\n"
            "                      0,\n"
            "                      0\n"
            "                    ],\n"
            "                    \"volume\": 7\n"
            "                  }\n"
            "                },\n"
            "                \"target_hash\": \"aa\",\n"
            "                \"target_mtime\": \"2026-01-01T00:00:01Z\"\n"
            "              }\n"
            "            },\n"
            "            \"provider_files\": {\n"
            "              \"claude_link\": {\n"
            "                \"memories/AGENTS.md\": {\n"
            "                  \"data_hash\": \"bb\",\n"
            "                  \"data_mtime\": \"2026-01-01T00:00:00Z\",\n"
            "                  \"last_synced_at\": \"2026-01-02T03:04:05Z\",\n"
            "                  \"target_hash\": \"bb\",\n"
            "                  \"target_mtime\": \"2026-01-01T00:00:01Z\"\n"
            "                }\n"
            "              }\n"
            "            }\n"
            "          },\n"
            "          \"t2\": {\n"
            "            \"files\": {\n"
            "              \"agents/b.md\": {\n"
            "                \"data_hash\": \"cc\",\n"
            "                \"data_mtime\": \"2026-01-01T00:00:00Z\",\n"
            "                \"last_synced_at\": \"2026-01-02T03:04:05Z\",\n"
            "                \"target_hash\": \"cc\",\n"
            "                \"target_mtime\": \"2026-01-01T00:00:01Z\"\n"
            "              }\n"
            "            }\n"
            "          }\n"
            "        }\n"
            "      }\n"
            "    },\n"
            "    \"schema_version\": 5\n"
            "  }\n"
            "}");
  EXPECT_EQ(read_file(journal()),
            "{\n  \"_veltrix_store_version\": 1,\n  \"pending_effects\": {\n    \"receipts\": [],\n"
            "    \"version\": 1\n  }\n}");
}

TEST_F(StateFiles, AFirstReceiptCreatesTheJournal) {
  FileSyncSnapshot hung = snap("aa");
  hung.parent = CopyParent{veltrix::platform::FilesystemIdentity{}, veltrix::platform::FilesystemIdentity{}};
  ASSERT_TRUE(record_pending_effect(journal(), {"team", "skills/a\\b.md", Provider::codex, "t1", std::nullopt, hung}));
  auto receipts = read_pending_effects(journal());
  ASSERT_TRUE(receipts && receipts->size() == 1) << (receipts ? "" : receipts.error());
  const std::string& token = receipts->front().token;
  EXPECT_EQ(veltrix::read_uuid(token), token);
  std::string zeros;
  for (int i = 0; i < 16; ++i) zeros += std::string("                0") + (i == 15 ? "\n" : ",\n");
  const std::string identity = "{\n              \"created\": 0,\n              \"file_id\": [\n" + zeros +
                               "              ],\n              \"volume\": 0\n            }";
  EXPECT_EQ(read_file(journal()),
            "{\n"
            "  \"_veltrix_store_version\": 1,\n"
            "  \"pending_effects\": {\n"
            "    \"receipts\": [\n"
            "      {\n"
            "        \"after\": {\n"
            "          \"data_hash\": \"aa\",\n"
            "          \"data_mtime\": \"2026-01-01T00:00:00Z\",\n"
            "          \"last_synced_at\": \"2026-01-02T03:04:05Z\",\n"
            "          \"parent\": {\n"
            "            \"claude_alias\": " + identity + ",\n"
            "            \"directory\": " + identity + "\n"
            "          },\n"
            "          \"target_hash\": \"aa\",\n"
            "          \"target_mtime\": \"2026-01-01T00:00:01Z\"\n"
            "        },\n"
            "        \"before\": null,\n"
            "        \"context\": \"team\",\n"
            "        \"provider\": \"codex\",\n"
            "        \"source_relative\": \"skills/a\\\\b.md\",\n"
            "        \"target_id\": \"t1\",\n"
            "        \"token\": \"" + token + "\"\n"
            "      }\n"
            "    ],\n"
            "    \"version\": 1\n"
            "  }\n"
            "}");
}

TEST_F(StateFiles, PositionalForms) {
  struct Case {
    const char* name;
    std::string state;
    bool reads;
  };
  const std::string five = "[\"t\",\"t\",\"h\",\"t\",\"h\"]";
  const Case cases[] = {
      {"a five-element snapshot", "{\"contexts\":{\"c\":{\"targets\":{\"t\":{\"files\":{\"k\":" + five + "}}}}}}", true},
      {"a one-element parent",
       "{\"contexts\":{\"c\":{\"targets\":{\"t\":{\"files\":{\"k\":[\"t\",\"t\",\"h\",\"t\",\"h\",[[0,[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0],0]]]}}}}}}",
       false},
  };
  for (const auto& [name, state, reads] : cases) {
    SCOPED_TRACE(name);
    write_state(state);
    auto loaded = load_sync_state(state_file());
    EXPECT_EQ(loaded.has_value(), reads) << (loaded ? "" : loaded.error());
  }
  write_journal("[[\"" + std::string(kToken1) + "\",\"c\",\"t\",\"k\",\"claude\",null]]");
  EXPECT_EQ(read_pending_effects(journal()).error(), "Invalid pending distribution effects");
  write_journal("[[\"" + std::string(kToken1) + "\",\"c\",\"t\",\"k\",\"claude\",null,null]]");
  EXPECT_TRUE(read_pending_effects(journal()));
}

}  // namespace
}  // namespace veltrix_lib::sync::storage
