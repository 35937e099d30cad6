// Well-typed hostile values at every door that takes a name, an address or a path from
// outside: slugs and context slugs with control characters, ".git", "-rf" or capitals,
// asset names reaching into ".git" or "~", identities git refuses, origin addresses that
// run programs, system folders and folders of the clone as targets, labels and names of
// the published side files with control characters or 100,000 characters, repository
// names and branches that leave a folder or read as options, relative paths, and paths
// of pending deletions and reverts that name nothing a writer made. Each door of the
// table is a command of the command table; each value is refused, and afterwards the
// clone, the profile and the target folder hold exactly the bytes they held before.
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/commands/command_table.hpp"
#include "bridge_tests/bridge_client.hpp"
#include "bridge_tests/mounted_clone.hpp"
#include "core/json/reader.hpp"
#include "support/answer_texts.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_bridge::testing {
namespace {

namespace fs = std::filesystem;
using veltrix::testing::json_text;

// Sends a table of refused values through the bridge's commands and proves by snapshots that none
// of them left a trace. SetUp mounts a clone and registers one target folder; doors() and its
// three helpers then build the table, each Door pairing a command with ready JSON bodies. The test
// first makes two legitimate saves, takes everything() as the baseline, sends each body, and
// compares a second snapshot with the first. The bodies depend on the target id from SetUp, so the
// table can only be built after it.
const std::string kPrompt = "---\nslug: p\ntitle: T\ndescription: D\n---\n\nBody\n";
const std::string kSkill = "---\nname: code-review\ndescription: Reviews code\n---\n\nSteps\n";
const std::string kWorkflowType =
    R"({"description":"","id":"shop","name":"shop","schema_version":1,"suggested_repos":[]})";

// Every entry beneath `root` by its relative path: its kind, and a file's bytes or a
// link's target. `skip` names top-level entries left out.
std::map<std::string, std::string> snapshot(const fs::path& root, const std::vector<std::string>& skip = {}) {
  std::map<std::string, std::string> entries;
  std::error_code error;
  // With the error_code overload a root that cannot be opened gives an empty map instead of an
  // exception.
  for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    const std::string relative = fs::relative(it->path(), root).string();
    const std::string top = relative.substr(0, relative.find('/'));
    if (std::ranges::find(skip, top) != skip.end()) {
      // Skipping the entry alone would still walk the folder beneath it; this keeps the iterator
      // from descending.
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    // Links are tested first because is_directory() follows them, and a link to a folder would
    // otherwise be recorded as a plain folder.
    if (it->is_symlink()) {
      entries[relative] = "link:" + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      entries[relative] = "folder";
    } else {
      std::ifstream in(it->path(), std::ios::binary);
      entries[relative] = "file:" + std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  return entries;
}

// One door and the bodies that carry its hostile values. `outcome` empty: the answer is
// an error (400); else a 200 whose body holds it (a typed refusal).
struct Door {
  // The two other fields have defaults, so Door{"save"} is a complete door whose bodies are added
  // later and whose expected answer is a 400.
  std::string command;
  std::vector<std::string> bodies{};
  std::string outcome{};
};

// json_text turns each slug into a JSON string, so control characters and quotes reach the command
// as part of the value and do not break the body.
std::string skill_id(const std::string& context, const std::string& slug) {
  return R"({"kind":"skill","context":{"kind":"named","slug":)" + json_text(context) + R"(},"slug":)" +
         json_text(slug) + "}";
}

class HostileValuesOverTheBridge : public MountedCloneTest {
 protected:
  void SetUp() override {
    // Old_Name.md and `Notes Draft.md` have capitals or a space in their names. They stand for
    // files that are already there, which the test loads and saves before it takes the baseline.
    clone = repos.published_clone({{"prompts/p.md", kPrompt},
                                   {"prompts/Old_Name.md", "---\nslug: old-name\ntitle: T\ndescription: D\n---\n\nBody\n"},
                                   {"contexts/shop/values.yaml", "slug: shop\ntitle: Shop\ndescription: D\nvalues: []\n"},
                                   {"contexts/shop/workflow-type.json", kWorkflowType},
                                   {"contexts/shop/skills/code-review/SKILL.md", kSkill},
                                   {"contexts/shop/skills/code-review/Notes Draft.md", "notes\n"},
                                   {"contexts/shop/memories/AGENTS.md", "# Shop\n"}});
    // The comparison needs a clone and profile that change only through the commands sent here, so
    // the sync poller is kept off.
    bridge.emplace(BridgeProcess::Options{.extra_arguments = {"--no-sync-poller"}});
    ASSERT_TRUE(bridge->ready());
    select_data_folder(*bridge, clone);
    ASSERT_TRUE(bridge->ready());
    context = bridge->context();
    fs::create_directories(target);
    // This folder exists but is not registered. Bodies that name it have a usable path, which
    // leaves the label or the context slug as the reason for the refusal.
    fs::create_directories(other_target);
    const HttpReply added =
        call("add_target", R"({"context":"shop","path":)" + json_text(target.string()) + R"(,"label":null})");
    ASSERT_EQ(added.status, 200) << added.body;
    target_id = veltrix::json::parse(added.body)->as_object().find("id")->as_string();
  }

  // The clone's files and git configuration, the profile, and the target folder.
  std::map<std::string, std::string> everything() {
    std::map<std::string, std::string> all;
    for (auto& [path, entry] : snapshot(clone, {".git"})) all["clone/" + path] = entry;
    // The rest of .git is left out of the comparison, but its config is read by itself, because
    // git keeps a clone's identity and remote addresses there. The prefixes keep equal relative
    // paths from the three roots apart in one map.
    all["clone/.git/config"] = veltrix::testing::read_file(clone / ".git" / "config");
    for (auto& [path, entry] : snapshot(bridge->home(), {"state", "ready.json"})) all["home/" + path] = entry;
    for (auto& [path, entry] : snapshot(target)) all["target/" + path] = entry;
    return all;
  }

  std::vector<Door> doors() {
    const std::string long_name(300, 'a');
    // Each value breaks a name in its own way: a line break, a terminal escape, git's own folder,
    // a leading dash, capitals with spaces, and a length of 300, more than the 255 bytes a file
    // name may have on common Linux file systems.
    const std::vector<std::string> slugs = {"idea\r\nFORGED LOG LINE", "esc\x1b[31m", ".git", "-rf", "Upper Case Name",
                                            long_name};
    std::vector<Door> table;

    Door save{"save"};
    Door create{"create_artifact"};
    for (const std::string& slug : slugs) {
      // The text itself is well formed and carries the slug `ok`, so what is wrong with the
      // request is the id alone. Each slug is tried both as a prompt's name and as the context of
      // a skill.
      std::string text = "---\nslug: " + std::string("ok") + "\ntitle: T\ndescription: D\n---\n";
      save.bodies.push_back(R"({"id":{"kind":"prompt","slug":)" + json_text(slug) + R"(},"text":)" + json_text(text) +
                            R"(,"expectedMtimeMs":null,"expectedDiskText":null})");
      save.bodies.push_back(R"({"id":)" + skill_id(slug, "code-review") + R"(,"text":)" + json_text(kSkill) +
                            R"(,"expectedMtimeMs":null,"expectedDiskText":null})");
      create.bodies.push_back(R"({"spec":{"kind":"prompt","slug":)" + json_text(slug) +
                              R"(,"title":"T","description":"D","context":null,"tags":[],"featured":false,"category":null,"draft":false}})");
    }
    for (const std::string subpath : {".git", "a/../b", "-x", "x\ny", "~"}) {
      save.bodies.push_back(R"({"id":{"kind":"memory","context":{"kind":"named","slug":"shop"},"subpath":)" +
                            json_text(subpath) + R"(},"text":"# M\n","expectedMtimeMs":null,"expectedDiskText":null})");
    }
    Door rename{"rename"};
    for (const std::string& slug : {std::string("-rf"), long_name, std::string(".git"), std::string("a\nb")}) {
      // Prompt p exists, so the rename cannot fail for want of a source; the new name has to be
      // what is refused.
      rename.bodies.push_back(R"({"id":{"kind":"prompt","slug":"p"},"newSlug":)" + json_text(slug) + "}");
    }
    table.push_back(save);
    table.push_back(create);
    table.push_back(rename);

    Door create_asset{"create_skill_asset"};
    Door save_asset{"save_skill_asset"};
    Door rename_asset{"rename_skill_asset"};
    for (const std::string rel : {".git/config", "~", "~/x", "a\rb", "-rf", "x/.git/hooks/pre-commit", "esc\x1b[2J"}) {
      const std::string id = skill_id("shop", "code-review");
      create_asset.bodies.push_back(R"({"id":)" + id + R"(,"rel":)" + json_text(rel) + "}");
      save_asset.bodies.push_back(R"({"id":)" + id + R"(,"rel":)" + json_text(rel) + R"(,"text":"x"})");
      // The source is an asset that exists, which leaves the destination as the fault.
      rename_asset.bodies.push_back(R"({"id":)" + id + R"(,"from":"Notes Draft.md","to":)" + json_text(rel) + "}");
    }
    for (const std::string& slug : slugs) {
      // Here the roles are swapped: the asset name is an ordinary one and the skill's slug is the
      // value under test.
      create_asset.bodies.push_back(R"({"id":)" + skill_id("shop", slug) + R"(,"rel":"notes.md"})");
      save_asset.bodies.push_back(R"({"id":)" + skill_id("shop", slug) + R"(,"rel":"notes.md","text":"x"})");
    }
    table.push_back(create_asset);
    table.push_back(save_asset);
    table.push_back(rename_asset);

    // This door answers 200 with a status in the body, not 400, so the test looks for that text.
    Door identity{"configure_git_identity", {}, R"("status":"invalid")"};
    const std::string identity_context =
        R"({"directory":)" + json_text(clone.string()) + R"(,"generation":"0"})";
    // Git strips dots, commas, semicolons, spaces and control characters from the ends of a name,
    // so `., ;` leaves nothing and git refuses an empty name. The email is well formed in each
    // body, which leaves the name as the fault.
    for (const std::string& name : {std::string(".."), std::string("."), std::string("\x1b[2J"), std::string("a\x07"),
                                     std::string("., ;"), std::string(100'000, 'n')}) {
      identity.bodies.push_back(R"({"context":)" + identity_context + R"(,"name":)" + json_text(name) +
                                R"(,"email":"ann@example.com"})");
    }
    table.push_back(identity);

    const std::vector<std::string> addresses = {"ext::sh -c touch% /tmp/pwned", "--upload-pack=touch /tmp/x",
                                                "javascript:alert(1)", "file:///etc/passwd",
                                                std::string("https://github.com/a/b\0", 23),
                                                "https://github.com/a/b\r\nx", "-oProxyCommand=x@h:r"};
    // The same addresses go to two doors that refuse differently: save_context_origins with a 200
    // and an invalid status, update_workflow_type with a 400.
    Door origins{"save_context_origins", {}, R"("status":"invalid")"};
    Door workflow{"update_workflow_type"};
    for (const std::string& url : addresses) {
      origins.bodies.push_back(R"({"context":"shop","originUrls":[)" + json_text(url) + R"(],"expectedHash":null})");
      workflow.bodies.push_back(R"({"context":"shop","patch":{"name":"Shop","description":"","suggested_repos":[{"name":"r","origin_url":)" +
                                json_text(url) + R"(,"required":false,"default_base":null}]}})");
    }
    table.push_back(origins);
    table.push_back(workflow);

    Door dismiss{"dismiss_candidate"};
    // Besides the malformed path and the one under /proc, the list has the root, the clone, its
    // parent and a folder inside it: places that exist but are no candidate for a target.
    for (const std::string& path : {std::string("/"), clone.string(), clone.parent_path().string(),
                                   std::string("/tmp/x\r\ny"), std::string("/proc/self/cwd"),
                                   (clone / "contexts").string()}) {
      dismiss.bodies.push_back(R"({"contextSlug":"shop","path":)" + json_text(path) + "}");
    }
    table.push_back(dismiss);

    Door triage{"start_triage"};
    for (const std::string& inbox : {std::string("x\r\nFORGED LOG LINE"), std::string("\x1b[2J"), std::string(5000, 'i')}) {
      triage.bodies.push_back(R"({"inbox":)" + json_text(inbox) + R"(,"report":null})");
    }
    table.push_back(triage);

    Door denylist{"save_workflow_denylist"};
    Door categories{"save_categories_registry"};
    for (const std::string& key : {std::string("-rf"), std::string(100'000, 'k'), std::string("a\nb")}) {
      denylist.bodies.push_back(R"({"blocked":[)" + json_text(key) + R"(],"expectedHash":null})");
      categories.bodies.push_back(R"({"entries":[{"kind":"prompt","key":)" + json_text(key) +
                                  R"(,"label":"L","description":"","draft":false}],"expectedHash":null})");
    }
    table.push_back(denylist);
    table.push_back(categories);

    // A decoy data folder that has the context too, so only the mounted clone refuses.
    const fs::path decoy = work.path() / "decoy";
    // The decoy lies beside the target folder, not in it. The baseline is taken before doors()
    // runs, so a folder made inside one of the compared roots would be reported as new.
    fs::create_directories(decoy / "contexts" / "shop");
    Door add{"add_target"};
    Door validate{"validate_target_path"};
    for (const fs::path& path : {clone / "contexts", clone / "contexts" / "shop" / "memories", clone / ".git",
                                 fs::path("/proc/self/cwd"), fs::path("/proc"), fs::path("/sys/kernel"),
                                 fs::path("/dev/shm")}) {
      // The body names the decoy as data folder, and paths inside the mounted clone must be
      // refused all the same. A check against only the folder named in the request would let clone
      // / "contexts" through.
      add.bodies.push_back(R"({"context":"shop","path":)" + json_text(path.string()) +
                           R"(,"label":null,"dataFolderPath":)" + json_text(decoy.string()) + "}");
      validate.bodies.push_back(R"({"path":)" + json_text(path.string()) +
                                R"(,"contextSlug":"shop","dataFolderPath":)" + json_text(decoy.string()) + "}");
    }
    table.push_back(add);
    table.push_back(validate);

    Door reconfigure{"reconfigure_target"};
    // The last two name the target folder itself by a relative path, so a folder that exists is
    // still refused when its path is not absolute.
    for (const std::string path : {"/proc/self/cwd", "/dev/shm", "work-repo", "../work-repo"}) {
      reconfigure.bodies.push_back(R"({"targetId":)" + json_text(target_id) + R"(,"newPath":)" + json_text(path) +
                                   R"(,"newLabel":null})");
    }
    Door labelled{"add_target"};
    for (const std::string& label : labels()) {
      // The path is left as null here, so the label is the one thing the request would change.
      reconfigure.bodies.push_back(R"({"targetId":)" + json_text(target_id) + R"(,"newPath":null,"newLabel":)" +
                                   json_text(label) + "}");
      labelled.bodies.push_back(R"({"context":"shop","path":)" + json_text(other_target.string()) + R"(,"label":)" +
                                json_text(label) + R"(,"dataFolderPath":null})");
    }
    labelled.bodies.push_back(R"({"context":"shop","path":"other-repo","label":null,"dataFolderPath":null})");
    table.push_back(reconfigure);
    table.push_back(labelled);
    // The helpers append further doors and may name a command that is already in the table. The
    // doors are sent one after another, so a repeated command only adds bodies.
    add_side_file_doors(table);
    add_path_doors(table);
    add_context_doors(table);
    return table;
  }

  // Context slugs that name no context folder, a folder of git's, or read as an option.
  static std::vector<std::string> contexts() {
    return {"-rf", "../outside", ".git", "a\r\nb", "esc\x1b[2J", std::string(300, 'c')};
  }

  // The doors that write beneath a context named from outside, or into the profile under
  // its slug, and those that write or remove an artifact named by its identity.
  void add_context_doors(std::vector<Door>& table) {
    Door scaffold{"scaffold_workflow_type"};
    Door disable{"disable_workflow_type"};
    Door workflow{"update_workflow_type"};
    Door origins{"save_context_origins"};
    Door add{"add_target"};
    Door dismiss{"dismiss_candidate"};
    // Each slug goes to six doors, and the rest of each body is well formed: a plain web address
    // for the origins, an existing folder for the target. The slug is left as the one reason to
    // refuse.
    for (const std::string& slug : contexts()) {
      const std::string quoted = json_text(slug);
      scaffold.bodies.push_back(R"({"context":)" + quoted + "}");
      disable.bodies.push_back(R"({"context":)" + quoted + "}");
      workflow.bodies.push_back(R"({"context":)" + quoted +
                                R"(,"patch":{"name":"Shop","description":"","suggested_repos":[]}})");
      origins.bodies.push_back(R"({"context":)" + quoted +
                               R"(,"originUrls":["https://github.com/a/b"],"expectedHash":null})");
      add.bodies.push_back(R"({"context":)" + quoted + R"(,"path":)" + json_text(other_target.string()) +
                           R"(,"label":null,"dataFolderPath":null})");
      dismiss.bodies.push_back(R"({"contextSlug":)" + quoted + R"(,"path":)" + json_text(other_target.string()) + "}");
    }
    // push_back copies a door, so the doors go into the table only after the loop has filled their
    // bodies.
    for (Door* door : {&scaffold, &disable, &workflow, &origins, &add, &dismiss}) table.push_back(*door);

    Door resolution{"pr_save_resolution"};
    Door remove{"delete"};
    Door fix{"fix_import_format"};
    for (const std::string& slug : {std::string("-rf"), std::string(".git"), std::string("../p"), std::string("a\nb")}) {
      const std::string prompt = R"({"kind":"prompt","slug":)" + json_text(slug) + "}";
      // Each slug is tried in three places: as a prompt, as the context of a skill, and as a skill
      // in the existing context `shop`. Four slugs make 12 ids, and so 12 bodies for each of the
      // three doors.
      for (const std::string& id : {prompt, skill_id(slug, "code-review"), skill_id("shop", slug)}) {
        resolution.bodies.push_back(R"({"id":)" + id + R"(,"text":)" + json_text(kPrompt) +
                                    R"(,"expectedMtimeMs":null,"expectedDiskText":null})");
        remove.bodies.push_back(R"({"id":)" + id + R"(,"deleteFromTargets":true})");
        fix.bodies.push_back(R"({"id":)" + id + "}");
      }
    }
    for (Door* door : {&resolution, &remove, &fix}) table.push_back(*door);

    // Only a web address reaches the browser, on one line.
    Door open{"open_url"};
    // Two entries have a scheme other than the web's and one reads as an option. The last three
    // begin like a web address and fail on a quote, a line break or an escape character.
    for (const std::string url : {"file:///etc/passwd", "javascript:alert(1)", "--new-window", "https://a\"b",
                                  "https://a\r\nFORGED", "https://a\x1b[2J"}) {
      open.bodies.push_back(R"({"url":)" + json_text(url) + "}");
    }
    table.push_back(open);
  }

  // Texts that are no label: control characters of every kind, and 100,000 characters.
  static std::vector<std::string> labels() {
    // The length 5 keeps the NUL and the x after it, which the bare literal would lose. The bytes
    // C2 9B are the UTF-8 form of the control character U+009B: valid text, with no byte below
    // 0x20, so a test for low bytes alone would miss it.
    return {"idea\r\nFORGED LOG LINE", "esc\x1b[31m", std::string("nul\0x", 5), "c1\xc2\x9b", "bell\x07",
            std::string(100'000, 'l')};
  }

  // The side files the team publishes: each field of each, before anything is written.
  void add_side_file_doors(std::vector<Door>& table) {
    Door workflow{"update_workflow_type"};
    // Takes the three fields under test as arguments and fixes the others. Callers vary one at a
    // time and keep `Shop`, `r` and `main` for the rest, so each refusal belongs to a single
    // field.
    auto patch = [](const std::string& name, const std::string& repo, const std::string& base) {
      return R"({"context":"shop","patch":{"name":)" + json_text(name) + R"(,"description":"","suggested_repos":[{"name":)" +
             json_text(repo) + R"(,"origin_url":"https://github.com/a/b","required":false,"default_base":)" +
             json_text(base) + "}]}}";
    };
    for (const std::string& name : labels()) workflow.bodies.push_back(patch(name, "r", "main"));
    for (const std::string repo : {"..", ".", "../../../outside", "a/b", "/etc/passwd", ".git", "-rf", "--output=x",
                                   "a\nb", "~"}) {
      workflow.bodies.push_back(patch("Shop", repo, "main"));
    }
    workflow.bodies.push_back(patch("Shop", std::string(100'000, 'r'), "main"));
    // Git's rules for branch names exclude these: a leading dash, two dots in a row, a control
    // character, a space, the sequence `@{` and the ending `.lock`.
    for (const std::string base : {"-rf", "--output=x", "..", "a..b", "x\ny", "esc\x1b", "@{-1}", "main.lock", "a b"}) {
      workflow.bodies.push_back(patch("Shop", "r", base));
    }
    workflow.bodies.push_back(patch("Shop", "r", std::string(100'000, 'b')));
    table.push_back(workflow);

    Door memory{"save_memory_meta"};
    auto entry = [](const std::string& slug, const std::string& subpath) {
      return R"({"entries":[{"context":)" + json_text(slug) + R"(,"subpath":)" + json_text(subpath) +
             R"(,"category":null,"featured":true,"draft":false}],"expectedHash":null})";
    };
    // First the subpath varies under the existing context `shop`, then the loop after it varies
    // the context slug.
    for (const std::string subpath : {"a\x1b[2J", "x\ny", ".git/config", "~/x", "-rf", "a/../b", "c1\xc2\x9b"}) {
      memory.bodies.push_back(entry("shop", subpath));
    }
    for (const std::string& slug : {std::string("-rf"), std::string(100'000, 'c'), std::string("a\nb")}) {
      memory.bodies.push_back(entry(slug, ""));
    }
    table.push_back(memory);

    Door categories{"save_categories_registry"};
    for (const std::string& label : labels()) {
      // The key stays `ideas` and the label varies. The door of the same command in doors() does
      // the opposite, with a fixed label and varying keys.
      categories.bodies.push_back(R"({"entries":[{"kind":"prompt","key":"ideas","label":)" + json_text(label) +
                                  R"(,"description":"","draft":false}],"expectedHash":null})");
    }
    table.push_back(categories);
  }

  // The doors that take a path, a name of the clone or a folder: relative paths, names
  // no writer makes, paths of the system and of the clone.
  void add_path_doors(std::vector<Door>& table) {
    Door triage{"start_triage"};
    // A path can fail here in several ways: it is relative, it is absolute but climbs with `..`,
    // it names a file, or it names the root, the clone, a folder in it or its parent.
    for (const std::string& inbox : {std::string(".."), std::string("relative/inbox"), std::string("/tmp/../etc"),
                                     std::string("/etc/passwd"), std::string("/proc/self/cwd"), std::string("/"),
                                     clone.string(), (clone / "contexts").string(), clone.parent_path().string()}) {
      triage.bodies.push_back(R"({"inbox":)" + json_text(inbox) + R"(,"report":null})");
    }
    table.push_back(triage);

    Door batch{"pr_revert_to_main_batch"};
    Door single{"pr_revert_file_to_main"};
    for (const std::string& path : {std::string("prompts/esc\x1b[2J.md"), std::string("prompts/c1\xc2\x9b.md"),
                                    std::string("prompts/bell\x07.md"), "prompts/" + std::string(100'000, 'p') + ".md",
                                    std::string("../outside.md"), std::string(".git/config")}) {
      // The good path comes first in the batch, and the answer must still be an error for the
      // request as a whole. The single door sends the same bad paths alone.
      batch.bodies.push_back(R"({"paths":["prompts/p.md",)" + json_text(path) + "]}");
      single.bodies.push_back(R"({"path":)" + json_text(path) + "}");
    }
    table.push_back(batch);
    table.push_back(single);

    Door remove_asset{"delete_skill_asset"};
    for (const std::string rel : {".git/config", "~", "~/x", "a\rb", "-rf", "esc\x1b[2J", "../SKILL.md"}) {
      remove_asset.bodies.push_back(R"({"id":)" + skill_id("shop", "code-review") + R"(,"rel":)" + json_text(rel) + "}");
    }
    table.push_back(remove_asset);

    Door confirm{"confirm_sync_delete"};
    Door decline{"decline_sync_delete"};
    // Each row is wrong in one of its three fields. The second spoils the provider, the third the
    // context slug, and the others the relative path, which climbs, holds an escape, is empty or
    // is absolute.
    const std::vector<std::array<std::string, 3>> pending = {
        {"shop", "../../etc/passwd", "codex"}, {"shop", "agents/a.md", "--rf"}, {"-rf", "agents/a.md", "codex"},
        {"shop", "agents/\x1b[2J.md", "codex"}, {"shop", "", "codex"},         {"shop", "/etc/passwd", "codex"}};
    for (const auto& [slug, relative, provider] : pending) {
      // The shared part is left without its closing brace: confirm adds a targetId before closing
      // the object, decline closes it at once.
      const std::string common = R"({"context":)" + json_text(slug) + R"(,"relativePath":)" + json_text(relative) +
                                 R"(,"provider":)" + json_text(provider);
      confirm.bodies.push_back(common + R"(,"targetId":null})");
      decline.bodies.push_back(common + "}");
    }
    table.push_back(confirm);
    table.push_back(decline);

    // Doors that take a folder: a relative one would resolve against the process's
    // working folder. Each door's body before and after the folder.
    const std::string id = json_text(target_id);
    // The relative folder goes between the two halves: `{"repoRoot":` and `}` around `".."` make
    // `{"repoRoot":".."}`. validate_target_path appears twice because it takes two folders, and
    // each is tried as the relative one. Thirteen rows with four folders give 52 bodies.
    const std::vector<std::array<std::string, 3>> folder_doors = {
        {"remount_workspace", R"({"repoRoot":)", "}"},
        {"check_version_drift", R"({"repoRoot":)", "}"},
        {"list_named_contexts", R"({"repoRoot":)", "}"},
        {"validate_target_path", R"({"path":)", R"(,"contextSlug":"shop","dataFolderPath":null})"},
        {"validate_target_path", R"({"path":)" + json_text(target.string()) + R"(,"contextSlug":"shop","dataFolderPath":)", "}"},
        {"list_context_origins", R"({"dataFolderPath":)", "}"},
        {"scan_for_target_candidates", R"({"dataFolderPath":)", "}"},
        {"set_data_folder_path", R"({"path":)", "}"},
        {"prepare_repository_change", R"({"path":)", "}"},
        {"validate_data_folder", R"({"path":)", "}"},
        {"data_folder_candidate_present", R"({"path":)", "}"},
        {"read_folder_origin", R"({"path":)", R"(,"context":null})"},
        {"remove_target", R"({"targetId":)" + id + R"(,"dataFolderPath":)", "}"},
    };
    for (const auto& [command, before, after] : folder_doors) {
      Door door{command};
      for (const std::string relative : {"..", ".", "relative/clone", "../work-repo"}) {
        door.bodies.push_back(before + json_text(relative) + after);
      }
      table.push_back(door);
    }
    // A folder that is not the saved clone is no remount either.
    table.push_back(Door{"remount_workspace", {R"({"repoRoot":"/etc"})"}});
  }

  // Must stay above the two paths: members are initialised in the order they are declared, and
  // both call work.path().
  veltrix::testing::TempDir work;
  fs::path target = work.path() / "work-repo";
  fs::path other_target = work.path() / "other-repo";
  std::string target_id;
};

TEST_F(HostileValuesOverTheBridge, EveryDoorRefusesAndNothingChanges) {
  // An existing file keeps the name it has: it loads and saves as before.
  const HttpReply loaded = call("load", R"({"id":{"kind":"prompt","slug":"Old_Name"}})");
  ASSERT_EQ(loaded.status, 200) << loaded.body;
  // These two saves change files on purpose, so they have to come before the baseline. They also
  // show that the rules for new names do not lock out files that already have other ones.
  save(R"({"kind":"prompt","slug":"Old_Name"})", "---\nslug: old-name\ntitle: T2\ndescription: D\n---\n\nBody\n");
  const HttpReply asset = call("save_skill_asset", R"({"id":)" + skill_id("shop", "code-review") +
                                                       R"(,"rel":"Notes Draft.md","text":"kept name\n"})");
  ASSERT_EQ(asset.status, 200) << asset.body;

  const std::map<std::string, std::string> before = everything();
  const auto& table = veltrix_lib::ipc::command_table();
  std::size_t values = 0;
  for (const Door& door : doors()) {
    SCOPED_TRACE(door.command);
    // An unknown command could also answer with an error, and a misspelled door would then pass as
    // a refusal. The lookup rules that out.
    ASSERT_NE(table.find(door.command), nullptr);
    for (const std::string& body : door.bodies) {
      ++values;
      // The context is fetched again before each call, so a request is not turned away merely
      // because an earlier one made the context stale.
      context = bridge->context();
      const HttpReply reply = call(door.command, body);
      if (door.outcome.empty()) {
        // Some bodies hold 100,000 characters, so a failure prints just the first 300.
        EXPECT_EQ(reply.status, 400) << body.substr(0, 300) << " -> " << reply.body.substr(0, 300);
      } else {
        EXPECT_EQ(reply.status, 200) << body.substr(0, 300) << " -> " << reply.body.substr(0, 300);
        EXPECT_NE(reply.body.find(door.outcome), std::string::npos) << body.substr(0, 300) << " -> " << reply.body;
      }
    }
  }
  std::cout << "[ counts   ] " << values << " hostile values\n";
  // The bridge must still be answering after the whole table before the second snapshot is taken.
  ASSERT_EQ(bridge->command("repository_context").status, 200);
  const std::map<std::string, std::string> after = everything();
  // This loop finds entries that are new or differ, and the one after it finds entries that are
  // gone. Together they amount to comparing the maps, but a failure names the path.
  for (const auto& [path, entry] : after) {
    const auto found = before.find(path);
    EXPECT_TRUE(found != before.end() && found->second == entry) << "changed or new: " << path;
  }
  for (const auto& [path, entry] : before) EXPECT_TRUE(after.contains(path)) << "gone: " << path;
}

}  // namespace
}  // namespace veltrix_bridge::testing
