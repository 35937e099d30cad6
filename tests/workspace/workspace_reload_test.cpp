// A reload rereads only what changed, yet answers exactly what a fresh load of the same
// folder answers, whatever was edited, added, removed or renamed in between.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/as_nobody.hpp"
#include "support/temp_dir.hpp"
#include "workspace/workspace.hpp"
#include "workspace_files.hpp"

namespace veltrix::workspace {
namespace {

namespace fs = std::filesystem;
using model::ArtifactId;
using veltrix::testing::TempDir;
using veltrix::testing::write_file;
using namespace fixtures;

// Whether both hold the same record under every identity the entries name, and the
// same referrers (in any order) for every target.
void expect_same_corpus(const Workspace& got, const Workspace& fresh) {
  for (const auto& [id, entry] : fresh.entries()) {
    SCOPED_TRACE(model::id_text(id));
    auto same = [](const auto* a, const auto* b) { return (a == nullptr) == (b == nullptr) && (!a || *a == *b); };
    if (const auto* content = std::get_if<ArtifactId::Content>(&id.value)) {
      EXPECT_TRUE(same(got.corpus().content(content->slug), fresh.corpus().content(content->slug)));
    } else if (const auto* prompt = std::get_if<ArtifactId::Prompt>(&id.value)) {
      EXPECT_TRUE(same(got.corpus().prompt(prompt->slug), fresh.corpus().prompt(prompt->slug)));
    } else if (const auto* flow = std::get_if<ArtifactId::Flow>(&id.value)) {
      EXPECT_TRUE(same(got.corpus().flow(flow->slug), fresh.corpus().flow(flow->slug)));
    } else if (const auto* context = std::get_if<ArtifactId::Context>(&id.value)) {
      EXPECT_TRUE(same(got.corpus().context(context->slug), fresh.corpus().context(context->slug)));
    }
  }
  ASSERT_EQ(got.reference_index().size(), fresh.reference_index().size());
  for (const auto& [target, referrers] : fresh.reference_index()) {
    SCOPED_TRACE(model::id_text(target));
    const auto found = got.reference_index().find(target);
    ASSERT_NE(found, got.reference_index().end());
    EXPECT_TRUE(std::ranges::is_permutation(found->second, referrers));
  }
}

void expect_equal(const Workspace& got, const fs::path& root) {
  auto fresh = Workspace::load(root);
  ASSERT_TRUE(fresh) << fresh.error().message();
  EXPECT_EQ(keys_of(got), keys_of(*fresh));
  EXPECT_EQ(got.entries(), fresh->entries());
  expect_same_corpus(got, *fresh);
}

// The files of a small mixed folder: contents, prompts that embed them, flows,
// contexts, a skill, a command, a memory and a file that is not UTF-8.
std::vector<std::pair<std::string, std::string>> initial_files() {
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 0; i < 12; ++i) {
    const std::string n = std::to_string(i);
    files.emplace_back("contents/c" + n + ".md", content_text("c" + n));
    files.emplace_back("prompts/p" + n + ".md",
                       prompt_text("p" + n, "<!-- block: content_ref slug=c" + std::to_string((i + 1) % 12) + " -->\n"));
    files.emplace_back("flows/f" + n + ".yaml", flow_text("f" + n));
  }
  files.emplace_back("contexts/team/values.yaml", context_text("team"));
  files.emplace_back("contexts/team/skills/s/SKILL.md", "---\nname: s\ndescription: D\n---\n\nBody\n");
  files.emplace_back("contexts/team/commands/c.md", "---\ndescription: D\n---\n\nRun.\n");
  files.emplace_back("contexts/team/memories/AGENTS.md", "Remember.\n");
  files.emplace_back("contexts/team/agents/latin1.md", "caf\xe9\n");
  return files;
}

// Random edits, additions, removals, renames of files and of a context folder, each
// followed by a reload: a whole one, or one of the paths the round changed (as a
// watcher names them, a renamed folder by both its names).
void expect_fresh_after_random_changes(bool by_paths) {
  TempDir dir;
  const fs::path root = dir.path();
  for (const auto& [relative, text] : initial_files()) write_file(root / relative, text);
  // Older than the racy window, so the first reload may keep what the load read.
  std::this_thread::sleep_for(std::chrono::nanoseconds(kRacyWindowNanoseconds) + std::chrono::milliseconds(200));
  auto loaded = Workspace::load(root);
  ASSERT_TRUE(loaded) << loaded.error().message();
  Workspace workspace = std::move(*loaded);

  ASSERT_TRUE(workspace.reload());
  expect_equal(workspace, root);

  std::mt19937 random(20240611);
  auto pick = [&](std::string_view folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
    std::ranges::sort(files);
    return files.empty() ? fs::path() : files[random() % files.size()];
  };
  std::vector<std::string> changed;
  auto named = [&](const fs::path& file) { changed.push_back(fs::relative(file, root).generic_string()); };
  std::string context = "team";
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    const std::string n = std::to_string(round);
    changed.clear();
    switch (random() % 8) {
      case 0:  // an edit of the same size: only the times and the text differ
        if (fs::path file = pick("contents"); !file.empty()) {
          std::string text = content_text(file.stem().string());
          text.back() = static_cast<char>('a' + round % 26);
          write_file(file, text);
          named(file);
        }
        break;
      case 1:  // a prompt that now embeds something else
        if (fs::path file = pick("prompts"); !file.empty()) {
          write_file(file, prompt_text(file.stem().string(), "<!-- block: content_ref slug=new" + n + " -->\n"));
          named(file);
        }
        break;
      case 2:
        write_file(root / ("contents/new" + n + ".md"), content_text("new" + n));
        named(root / ("contents/new" + n + ".md"));
        break;
      case 3:
        if (fs::path file = pick("flows"); !file.empty()) {
          fs::remove(file);
          named(file);
        }
        break;
      case 4:  // a rename: the old identity goes, the new one comes with the same text
        if (fs::path file = pick("prompts"); !file.empty()) {
          fs::rename(file, root / ("prompts/moved" + n + ".md"));
          named(file);
          named(root / ("prompts/moved" + n + ".md"));
        }
        break;
      case 5:  // text that no longer parses, or no longer UTF-8
        if (fs::path file = pick("flows"); !file.empty()) {
          write_file(file, round % 2 ? "slug: [\n" : "\xff\xfe");
          named(file);
        }
        break;
      case 6:  // replaced by a new file (a new inode) through a rename over it
        if (fs::path file = pick("contents"); !file.empty()) {
          write_file(root / "replacement.tmp", content_text(file.stem().string()) + "More.\n");
          fs::rename(root / "replacement.tmp", file);
          named(root / "replacement.tmp");
          named(file);
        }
        break;
      case 7: {  // the context folder renamed, its skill, command and memory with it
        const fs::path from = root / "contexts" / context;
        context = "team" + n;
        fs::rename(from, root / "contexts" / context);
        named(from);
        named(root / "contexts" / context);
        break;
      }
    }
    if (by_paths) {
      ASSERT_TRUE(workspace.reload_paths(changed));
    } else {
      ASSERT_TRUE(workspace.reload());
    }
    expect_equal(workspace, root);
  }
}

TEST(WorkspaceReload, AnswersAsAFreshLoadAfterRandomChanges) { expect_fresh_after_random_changes(false); }

TEST(WorkspaceReload, OfTheChangedPathsAnswersAsAFreshLoad) { expect_fresh_after_random_changes(true); }

TEST(WorkspaceReload, TheVersionMovesWithTheEntriesOnly) {
  TempDir dir;
  for (const auto& [path, text] : initial_files()) write_file(dir / path, text);
  auto first = Workspace::load(dir.path());
  auto second = Workspace::load(dir.path());
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->version(), second->version());
  std::this_thread::sleep_for(std::chrono::nanoseconds(kRacyWindowNanoseconds) + std::chrono::milliseconds(200));
  ASSERT_TRUE(first->reload());  // rereads the racily read files once
  std::uint64_t seen = first->version();
  ASSERT_TRUE(first->reload());
  EXPECT_EQ(first->version(), seen);

  struct Change {
    const char* name;
    std::function<void(Workspace&)> apply;
  };
  const ArtifactId prompt = *classify_path("prompts/p0.md");
  for (const Change& change : {
           Change{"an edit on disk",
                  [&](Workspace& w) {
                    write_file(dir / "prompts/p1.md", prompt_text("p1!"));
                    ASSERT_TRUE(w.reload());
                  }},
           Change{"a removal on disk",
                  [&](Workspace& w) {
                    fs::remove(dir / "prompts/p2.md");
                    ASSERT_TRUE(w.reload());
                  }},
           Change{"put_text", [&](Workspace& w) { w.put_text(prompt, prompt_text("p0"), {}); }},
           Change{"remove", [&](Workspace& w) { w.remove(prompt); }},
           Change{"remove_context", [&](Workspace& w) { w.remove_context("team"); }},
       }) {
    SCOPED_TRACE(change.name);
    change.apply(*first);
    EXPECT_NE(first->version(), seen);
    seen = first->version();
  }
}

TEST(WorkspaceReload, FailsLikeALoadAndKeepsWhatItHad) {
  TempDir dir;
  fs::permissions(dir.path(), fs::perms(0755));
  // Many files, so that the listing meets some of them before the unreadable one.
  for (int i = 0; i < 20; ++i) write_file(dir / "prompts" / ("p" + std::to_string(i) + ".md"), prompt_text("p"));
  fs::permissions(dir / "prompts", fs::perms(0777));
  for (int i = 0; i < 20; ++i) fs::permissions(dir / "prompts" / ("p" + std::to_string(i) + ".md"), fs::perms(0644));
  // Older than the racy window, so the failing reload has already taken files over.
  std::this_thread::sleep_for(std::chrono::nanoseconds(kRacyWindowNanoseconds) + std::chrono::milliseconds(200));
  // As "nobody": a new artifact that cannot be read fails the reload, which keeps all.
  const int code = veltrix::testing::exit_code_as_nobody([&] {
    auto loaded = Workspace::load(dir.path());
    if (!loaded) return 1;
    const Entries before = loaded->entries();
    write_file(dir / "prompts" / "q.md", prompt_text("q"));
    fs::permissions(dir / "prompts" / "q.md", fs::perms::none);
    if (loaded->reload()) return 2;
    if (loaded->entries() != before) return 3;
    if (loaded->corpus().prompt("p0") == nullptr) return 4;
    // The next reload, once it can read the file, keeps the others as they were.
    fs::permissions(dir / "prompts" / "q.md", fs::perms(0644));
    if (!loaded->reload() || loaded->entries().size() != 21) return 5;
    for (const auto& [id, entry] : before) {
      if (loaded->get_entry(id) == nullptr || *loaded->get_entry(id) != entry) return 6;
    }
    return 0;
  });
  EXPECT_EQ(code, 0);

  // A root that went away leaves no artifacts, as a load of it does.
  auto loaded = Workspace::load(dir.path());
  ASSERT_TRUE(loaded);
  fs::remove_all(dir.path());
  ASSERT_TRUE(loaded->reload());
  EXPECT_TRUE(loaded->entries().empty());
  EXPECT_EQ(loaded->corpus().prompt("p0"), nullptr);
}

}  // namespace
}  // namespace veltrix::workspace
