// The origins commands end to end: a bridge started on a real git clone reads, saves,
// lists and reports the per-context origins files over HTTP as the window would, never
// sends a credential, and answers the preview without a gate.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "bridge_tests/mounted_clone.hpp"
#include "core/json/reader.hpp"
#include "core/origins.hpp"
#include "support/answer_texts.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_bridge::testing {
namespace {

using veltrix::testing::hash_of;
using veltrix::testing::json_text;
using veltrix::testing::read_file;
using veltrix::testing::saved;
using veltrix::testing::write_file;

const std::string kHeader(veltrix::origins::kOriginsHeader);

class OriginsOverTheBridge : public MountedCloneTest {
 protected:
  OriginsOverTheBridge() {
    clone = repos.published_clone({
        {"contexts/global/values.yaml", "slug: global\nvalues: []\n"},
        {"contexts/alpha/origins.yaml", "match_origins:\n  - https://github.com/team/repo\n"},
        {"contexts/beta/origins.yaml", "match_origins:\n  - git@github.com:team/repo.git\n"},
    });
  }

  std::string read(std::string_view slug) { return call("context_origins", R"({"context":")" + std::string(slug) + "\"}").body; }
  std::string save(std::string_view slug, std::string_view urls, std::string_view expected = "null") {
    return call("save_context_origins", R"({"context":")" + std::string(slug) + R"(","originUrls":)" +
                                            std::string(urls) + R"(,"expectedHash":)" + std::string(expected) + "}")
        .body;
  }
  std::filesystem::path file(std::string_view slug) { return clone / "contexts" / slug / "origins.yaml"; }
  std::string hash_json(std::string_view slug) { return "\"" + hash_of(read_file(file(slug))) + "\""; }

};

TEST_F(OriginsOverTheBridge, ReadShapesAndNoCredentials) {
  write_file(file("broken"), "match_origins: [x\n");
  write_file(file("bytes"), "match_origins:\n  - https://h/b\n#\xFF\n");
  write_file(file("token"), "match_origins:\n  - https://u:tok@h/t/r\n");
  start();
  EXPECT_EQ(read("absent"), R"({"origin_urls":[],"exists":false,"parse_error":null,"hash":null})");
  const std::string broken = read("broken");
  EXPECT_TRUE(broken.starts_with(R"({"origin_urls":[],"exists":true,"parse_error":"YAML error: )")) << broken;
  EXPECT_TRUE(broken.ends_with(R"("hash":")" + hash_of("match_origins: [x\n") + "\"}")) << broken;
  const std::string bytes = read("bytes");
  EXPECT_TRUE(bytes.starts_with(R"({"origin_urls":["https://h/b"],"exists":true,"parse_error":"Invalid UTF-8: )"))
      << bytes;
  EXPECT_EQ(read("token"), R"({"origin_urls":["https://h/t/r"],"exists":true,"parse_error":null,"hash":)" +
                               hash_json("token") + "}");
  EXPECT_EQ(read(".."), json_text("artifact path escapes the data folder: contexts/../origins.yaml"));

  const std::string status = call("origins_pr_status").body;
  EXPECT_NE(status.find(R"({"context":"token","relative_path":"contexts/token/origins.yaml",)"
                        R"("divergent_from_main":true,"operation":"create","blocked_invalid":true,"in_pr":null})"),
            std::string::npos)
      << status;
  EXPECT_EQ(status.find("tok@"), std::string::npos);

  const std::string list = call("list_context_origins", R"({"dataFolderPath":null})").body;
  EXPECT_NE(list.find(R"({"context_slug":"beta","title":"beta","origin_urls":["git@github.com:team/repo.git"],)"
                      R"("parse_error":null,"collision_with":"alpha"})"),
            std::string::npos)
      << list;
  EXPECT_NE(list.find(R"({"context_slug":"alpha","title":"alpha","origin_urls":["https://github.com/team/repo"],)"
                      R"("parse_error":null,"collision_with":null})"),
            std::string::npos)
      << list;
  EXPECT_EQ(list.find("tok@"), std::string::npos);
}

TEST_F(OriginsOverTheBridge, SavesUnderTheHashGuard) {
  start();
  const std::string text = kHeader + "schema_version: 1\nmatch_origins:\n- https://h/t/r\n";
  EXPECT_EQ(save("gamma", R"(["https://u:tok@h/t/r",""])"), R"({"status":"saved","hash":")" + hash_of(text) + "\"}");
  EXPECT_EQ(read_file(file("gamma")), text);

  EXPECT_EQ(save("gamma", R"(["https://h/x"])"), R"({"status":"disk_conflict"})");
  EXPECT_EQ(save("delta", R"(["https://h/x"])", R"("abc")"), R"({"status":"disk_conflict"})");
  EXPECT_EQ(save("gamma", R"(["https://h/t/r","git@h:t/r.git"])", hash_json("gamma")),
            R"({"status":"invalid","errors":["match_origins: \"git@h:t/r.git\" duplicates another registered origin"]})");
  EXPECT_EQ(save("gamma", R"(["ghp_x@host:t/r"])", hash_json("gamma")),
            R"({"status":"invalid","errors":["match_origins: \"ghp_x@host:t/r\" carries embedded credentials )"
            R"(— remove the credentials before the @"]})");
  EXPECT_EQ(save("beta", R"(["git@github.com:team/repo.git"])", hash_json("beta")),
            R"({"status":"conflict","url":"git@github.com:team/repo.git","owning_context":"alpha"})");
  EXPECT_EQ(save("alpha", R"(["https://github.com/team/repo"])", hash_json("alpha")),
            R"({"status":"conflict","url":"https://github.com/team/repo","owning_context":"beta"})");
  EXPECT_EQ(read_file(file("gamma")), text);

  EXPECT_EQ(save("gamma", R"([" "])", hash_json("gamma")), R"({"status":"saved","hash":null})");
  EXPECT_FALSE(std::filesystem::exists(file("gamma")));
  EXPECT_EQ(save("epsilon", "[]"), R"({"status":"saved","hash":null})");
  EXPECT_FALSE(std::filesystem::exists(clone / "contexts/epsilon"));
}

TEST_F(OriginsOverTheBridge, AFolderOriginAndThePreview) {
  start();
  veltrix::testing::TempDir picked;
  write_file(picked / ".git/config", "[remote \"origin\"]\n\turl = https://u:ghp_x@github.com/team/repo.git\n");
  EXPECT_EQ(call("read_folder_origin", R"({"path":)" + json_text(picked.path().string()) + "}").body,
            R"({"raw":"https://github.com/team/repo.git","normalized":"github.com/team/repo","had_credentials":true,)"
            R"("already_registered_in":"alpha"})");
  // A clone whose origin nobody registers still answers it.
  const std::string own = call("read_folder_origin", R"({"path":)" + json_text(clone.string()) + R"(,"context":"alpha"})").body;
  EXPECT_TRUE(own.starts_with(R"({"raw":"file://)")) << own;
  EXPECT_TRUE(own.ends_with(R"(,"had_credentials":false,"already_registered_in":null})")) << own;
  EXPECT_EQ(call("read_folder_origin", R"({"path":"/nonexistent/folder"})").body, "null");

  const std::string preview = R"({"normalized":"github.com/team/repo","had_credentials":true})";
  const std::string body = R"({"url":"https://u:p@GitHub.com/Team/Repo.git"})";
  EXPECT_EQ(bridge->command("normalize_origin_preview", body).body, preview);  // no context header
  // During recovery the gated commands are refused and the preview still answers.
  std::filesystem::remove_all(clone / ".git");
  call("save", R"({"id":{"kind":"content","slug":"x"},"text":"---\nslug: x\ntitle: X\ndescription: D\n---\nBody\n"})");
  EXPECT_EQ(read("alpha"), R"({"kind":"repository_access","reason":"recovery"})");
  EXPECT_EQ(call("normalize_origin_preview", body).body, preview);
}

TEST(OriginsWithoutADataFolder, SaveNeedsABoundFolder) {
  BridgeProcess bridge;
  ASSERT_TRUE(bridge.ready());
  HttpReply token = bridge.command("repository_context");
  auto value = veltrix::json::parse(token.body);
  const std::string context = value && value->is_string() ? value->as_string() : std::string();
  EXPECT_EQ(bridge.command("save_context_origins", R"({"context":"a","originUrls":["https://h/r"],"expectedHash":null})",
                           context)
                .body,
            R"({"status":"repo_missing","message":"No data folder is bound. Reconfigure your Veltrix data folder to )"
            R"(continue."})");
  EXPECT_EQ(bridge.command("context_origins", R"({"context":"a"})", context).body,
            R"({"origin_urls":[],"exists":false,"parse_error":null,"hash":null})");
  EXPECT_EQ(bridge.command("list_context_origins", "{}", context).body, "[]");
}

}  // namespace
}  // namespace veltrix_bridge::testing
