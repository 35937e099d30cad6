// Every command of the command table through the dispatcher over a generated data
// folder whose `main` is pushed to a bare origin and fetched (so `origin/main` exists),
// with 5% of its files edited since. Each row runs in a fresh process: the set-up
// mounts the folder, then the command is called once cold and 20 times warm, with the
// peak resident set of that process and the thread the answer came on (a direct
// command runs on the caller's thread, the window's in the application). Rows that
// only read share one copy of the folder; the others get a copy each. Commands that
// need the hosting service or the desktop are named with the reason they are not
// called, and `BM_EveryCommandCovered` fails the run when a command is neither
// (`--check-coverage` runs that check alone, untimed). At exit the
// rows measured are printed as a markdown table per size, against the goals: a
// direct command at most 16 ms, an asynchronous one at most 100 ms.
//
// The first benchmark is the start: the set-up to the first `list`, beside the read
// floor, the time to read every artifact file once (the page cache is warm; nothing is
// dropped); its `ratio` counter is the one to watch. `BM_BridgeStartToFirstList` is the
// same start from outside: a new test bridge process (VELTRIX_TEST_BRIDGE, else the
// build's tests/veltrix-test-bridge) from its exec to a `list` answered over HTTP.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/data/artifact_ids.hpp"
#include "app/data/validation_snapshot.hpp"
#include "app/git/answer_cache.hpp"
#include "app/lib/call_record.hpp"
#include "app/pr/runtime.hpp"
#include "app/pr/support/push_blocked.hpp"
#include "app/pr/session.hpp"
#include "bench_process.hpp"
#include "committed_data_folder.hpp"
#include "core/record/record.hpp"
#include "corpus_generator.hpp"
#include "mixed_corpus.hpp"
#include "selected_profile.hpp"
#include "workspace/workspace.hpp"

namespace {

using namespace veltrix;
namespace ipc = veltrix_lib::ipc;
using bench::DataFolder;
using bench::send;
namespace lib = veltrix_lib::lib;
using Clock = std::chrono::steady_clock;

constexpr int kCalls = 20;  // warm calls, after the cold one

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// CPU time of every thread of this process: beside the wall time, the work itself,
// which a loaded machine does not stretch.
double process_cpu_ms() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double maxrss_mib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // KiB on Linux
}

// The generated folder, its files (data-relative), and the ids of the edited ones.
struct Published {
  DataFolder folder;
  std::filesystem::path home;
  std::vector<std::string> files;
  std::vector<std::string> edited_ids;  // each id's JSON
};

std::string id_json(const model::ArtifactId& id) {
  return record::to_json_text(veltrix_lib::commands::artifact_id_to_dto(id));
}

Published published(const bench::TempFolder& temp, std::size_t artifacts) {
  Published out;
  out.folder = bench::committed_data_folder(temp, artifacts);
  out.home = temp.path() / "home";
  const std::filesystem::path origin = temp.path() / "origin.git";
  bench::git(temp.path(), out.home, {"init", "-q", "--bare", origin.string()});
  bench::git(out.folder.root, out.home, {"remote", "add", "origin", "file://" + origin.string()});
  // Packed, as a clone fetched from its host is: not ten thousand loose objects.
  bench::git(out.folder.root, out.home, {"repack", "-adq"});
  bench::git(out.folder.root, out.home, {"push", "-q", "origin", "HEAD:main"});
  bench::git(out.folder.root, out.home, {"fetch", "-q", "origin"});
  // A hosting origin, so the pull-request session can bind; nothing fetches again.
  bench::git(out.folder.root, out.home, {"remote", "set-url", "origin", "https://github.com/bench/data.git"});
  std::string listed = bench::git(out.folder.root, out.home, {"ls-files", "-z"});
  for (std::size_t start = 0; start < listed.size();) {
    const std::size_t end = listed.find('\0', start);
    out.files.push_back(listed.substr(start, end - start));
    start = end + 1;
  }
  for (std::size_t i = 0; i < out.files.size(); i += 20) {
    // A comment in a YAML file, so that every edited file still parses.
    const bool yaml = out.files[i].ends_with(".yaml");
    std::ofstream(out.folder.root / out.files[i], std::ios::app | std::ios::binary)
        << (yaml ? "\n# A local edit.\n" : "\nA local edit.\n");
    if (auto id = workspace::classify_path(out.files[i])) out.edited_ids.push_back(id_json(*id));
  }
  return out;
}

void bind_session(lib::App& app, const DataFolder& folder) {
  auto held = app.state<veltrix_lib::pr::ManagedPrRuntime>()->lock();
  if (!held) throw std::runtime_error("pull-request runtime lock poisoned");
  const veltrix_lib::git::RepoOrigin origin{"bench", "data", "main", std::nullopt};
  if (auto bound = veltrix_lib::pr::session::bind_session_clone(**held, origin, folder.root); !bound) {
    throw std::runtime_error("bind: " + bound.error());
  }
}

std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Measured {
  double first_ms = 0;  // the cold call: the first after the set-up
  double median_ms = 0;  // of the warm calls after it
  double max_ms = 0;
  double cpu_ms = 0;  // median CPU time per warm call, all threads
  double maxrss_mib = 0;
  std::uint64_t answer_bytes = 0;
  bool ok = true;         // every call answered success
  bool on_caller = true;  // every answer came on the calling thread
  char failure[96] = {};  // the start of the last failed answer
};

// What a row's arguments and preparation see: the application, a scratch folder of the
// measuring child, the data folder and the call's number (0 is the cold call).
struct Call {
  lib::App& app;
  const std::filesystem::path& scratch;
  const std::filesystem::path& root;
  int k;
};

// Rows that only read share one copy of the folder per size; the others get a copy
// of their own.
enum class Folder { shared, own };

// One command: `body(call)` is the call's arguments; `before(call)` runs untimed first.
struct Row {
  const char* name;
  std::function<std::string(const Call&)> body;
  Folder folder = Folder::shared;
  std::function<void(const Call&)> before = [](const Call&) {};
};

// A command the table benchmark does not call, and why.
struct Unmeasured {
  const char* name;
  const char* why;
};

Measured measure_row(const bench::TempFolder& temp, const Published& data, const Row& row) {
  lib::App* app = bench::app_with_selection(temp, data.folder);
  // Its fetches go to a hosting service this machine cannot reach, and while one waits
  // every pull-request write answers that an operation is running.
  lib::call_record(*app).fail_with("start_pr_polling", "the table runs no pull-request poller");
  bench::set_up(*app);
  bind_session(*app, data.folder);
  const std::filesystem::path scratch = temp.path() / "scratch";
  std::filesystem::create_directories(scratch);
  std::vector<double> times;
  std::vector<double> cpu;
  Measured measured;
  for (int k = 0; k <= kCalls; ++k) {
    const Call call{*app, scratch, data.folder.root, k};
    row.before(call);
    const std::string body = row.body(call);
    bool on_caller = false;
    const double cpu_start = process_cpu_ms();
    const Clock::time_point start = Clock::now();
    const auto answer = bench::send_answer(*app, row.name, body, &on_caller);
    const double took = ms_since(start);
    if (k == 0) {
      measured.first_ms = took;
    } else {
      times.push_back(took);
      cpu.push_back(process_cpu_ms() - cpu_start);
    }
    measured.answer_bytes = answer.json.size();
    measured.on_caller = measured.on_caller && on_caller;
    if (!answer.ok) {
      measured.ok = false;
      answer.json.copy(measured.failure, sizeof measured.failure - 1);
    }
  }
  std::ranges::sort(cpu);
  measured.cpu_ms = cpu[cpu.size() / 2];
  std::ranges::sort(times);
  measured.median_ms = times[times.size() / 2];
  measured.max_ms = times.back();
  measured.maxrss_mib = maxrss_mib();
  return measured;
}

std::string json(const std::string& text) { return record::to_json_text(text); }
std::string json(const std::filesystem::path& path) { return json(path.string()); }

// The JSON text of the first `"<name>":` value of `answer` that is a string or null.
std::string json_field(const std::string& answer, std::string_view name) {
  const std::string key = "\"" + std::string(name) + "\":";
  const std::size_t at = answer.find(key);
  if (at == std::string::npos) throw std::runtime_error("no " + key + " in " + answer.substr(0, 200));
  const std::size_t from = at + key.size();
  if (answer.compare(from, 4, "null") == 0) return "null";
  const std::size_t close = answer.find('"', from + 1);
  return answer.substr(from, close + 1 - from);
}

// Answers a command's result or throws with its failure, for a row's preparation.
std::string prepared(lib::App& app, const char* command, std::string body) {
  return bench::send(app, command, std::move(body)).json;
}

std::string target_folder(const Call& call, std::string_view name) {
  const std::filesystem::path folder = call.scratch / "targets" / name;
  std::filesystem::create_directories(folder);
  return json(folder);
}

// Adds a target to context-0 in a fresh folder named `name` and answers its id.
std::string added_target(const Call& call, std::string_view name) {
  const std::string added = prepared(call.app, "add_target",
                                     R"({"context":"context-0","path":)" + target_folder(call, name) +
                                         R"(,"label":null,"dataFolderPath":null})");
  return json_field(added, "id");
}

std::vector<Row> rows(const Published& data) {
  const std::filesystem::path root = data.folder.root;
  const std::string prompt_text = json(file_text(root / "prompts/prompt-0.md"));
  const std::string flow_text = json(file_text(root / "flows/flow-0.yaml"));
  const std::string xml_body = json(file_text(root / "contents/content-1.md"));
  const std::string prompt = R"({"kind":"prompt","slug":"prompt-0"})";
  const std::string skill = R"({"kind":"skill","context":{"kind":"named","slug":"context-0"},"slug":"skill-0"})";
  std::string edited = "[";
  for (const std::string& id : data.edited_ids) edited += (edited.size() > 1 ? "," : "") + id;
  edited += "]";
  // The k-th edited file of the folder and its identity, for the reverts.
  std::vector<std::string> edited_files;
  for (std::size_t i = 0; i < data.files.size(); i += 20) edited_files.push_back(data.files[i]);
  const auto edited_file = [edited_files](const Call& call) {
    return json(edited_files[static_cast<std::size_t>(call.k) % edited_files.size()]);
  };
  const auto none = [](const Call&) { return std::string("{}"); };
  const auto fixed = [](std::string body) { return [body](const Call&) { return body; }; };
  const auto with_root = [](std::string key) {
    return [key](const Call& call) { return "{\"" + key + "\":" + json(call.root) + "}"; };
  };
  // State one call's preparation leaves for its arguments (a target's id, a hash).
  const auto kept = [] { return std::make_shared<std::string>(); };
  auto touch = [](const Call& call) {
    std::ofstream(call.root / "prompts/prompt-1.md", std::ios::app | std::ios::binary)
        << "\nOutside edit " << call.k << ".\n";
  };
  const auto target = kept();
  const auto once_target = [target](const Call& call) {
    if (call.k == 0) *target = added_target(call, "kept");
  };
  const auto target_body = [target](std::string rest) {
    return [target, rest](const Call&) { return R"({"targetId":)" + *target + rest + "}"; };
  };
  // Reads the side file's current hash before each save, as the editor does.
  const auto hash_before = [](const char* read, std::shared_ptr<std::string> hash, std::string read_body = "{}") {
    return [read, hash, read_body](const Call& call) { *hash = json_field(prepared(call.app, read, read_body), "hash"); };
  };
  const auto categories_hash = kept();
  const auto memory_hash = kept();
  const auto denylist_hash = kept();
  const auto origins_hash = kept();
  const auto removed = kept();
  const std::string workflow_patch = R"({"name":"Workflow","description":"","suggested_repos":[]})";

  return {
      // The rows of the first table, kept in its order.
      {"list", none},
      {"reload_workspace", none, Folder::own, touch},
      {"search_index", none},
      {"save", [&data](const Call& call) {
         std::string body = data.folder.save_body;
         // A distinct text per call, so every call writes.
         body.insert(body.rfind("\",\"expectedMtimeMs\""), "\\nSaved " + std::to_string(call.k) + ".\\n");
         return body;
       }, Folder::own},
      {"create_artifact", [](const Call& call) {
         return R"({"spec":{"kind":"prompt","slug":"created-)" + std::to_string(call.k) +
                R"(","title":"T","description":"D"}})";
       }, Folder::own},
      {"rename", [](const Call& call) {
         const std::string from = call.k % 2 == 0 ? "content-7" : "content-7-renamed";
         const std::string to = call.k % 2 == 0 ? "content-7-renamed" : "content-7";
         return R"({"id":{"kind":"content","slug":")" + from + R"("},"newSlug":")" + to + R"("})";
       }, Folder::own},
      {"delete", [](const Call& call) {
         return R"({"id":{"kind":"prompt","slug":"prompt-)" + std::to_string(100 + call.k) +
                R"("},"deleteFromTargets":true})";
       }, Folder::own},
      {"render_prompt", fixed(R"({"text":)" + prompt_text + "}")},
      {"render_flow", fixed(R"({"text":)" + flow_text + R"(,"inputs":{}})")},
      {"list_invalid_imports", none},
      {"fix_import_format", fixed(R"({"id":)" + skill + "}"), Folder::own},
      {"sync_status", fixed(R"({"context":null})")},
      {"list_skill_assets", fixed(R"({"id":)" + skill + "}")},
      {"skill_pr_files", fixed(R"({"artifactId":)" + skill + "}")},
      {"pr_list_mine", none},
      {"list_files_ahead_of_main", none},
      {"list_artifacts_last_modified", none},
      {"list_publishable_ids", none},
      {"classify_dirty_ops", fixed(R"({"artifactIds":)" + edited + "}")},
      {"pr_list_divergent_invalid_files", none},

      // The repository and the application.
      {"repository_context", none},
      {"data_folder_boot", none},
      {"prepare_repository_change", with_root("path")},
      {"pending_repository_change", none},
      {"repository_change_outcome", fixed(R"({"id":"none"})")},
      {"check_ui_preferences_file", none},
      {"get_navigation_preferences", none},
      {"save_navigation_preferences", [](const Call& call) {
         return R"({"preferences":{"divider":{},"lastNavigated":null,"openLog":["prompt:prompt-)" +
                std::to_string(call.k) + R"("]}})";
       }, Folder::own, [](const Call& call) {
         // The interface loads them before it saves.
         if (call.k == 0) prepared(call.app, "get_navigation_preferences", "{}");
       }},
      {"configure_git_identity", [](const Call& call) {
         return R"({"context":{"directory":)" + json(call.root) + R"(,"generation":"0"},"name":"Bench","email":"bench@example.invalid"})";
       }, Folder::own},
      {"pr_publication_status", none},
      {"pr_reconcile_publication", none},
      {"integration_flags", none},
      {"set_corvane_integration", [](const Call& call) {
         return std::string(call.k % 2 == 0 ? R"({"enabled":true})" : R"({"enabled":false})");
       }, Folder::own},
      {"ownership_notice", none},
      {"accept_ownership_notice", none, Folder::own},
      {"triage_inbox", none},
      {"pr_unfinished_pull", none},

      // The artifacts beyond the first table.
      {"load", fixed(R"({"id":)" + prompt + "}")},
      {"read_front_matter", fixed(R"({"id":)" + prompt + R"(,"text":"---\ntitle: Prompt\ndescription: d\ntags: [a, b]\n---\nBody\n"})")},
      {"patch_front_matter", fixed(R"({"id":)" + prompt + R"(,"text":"---\ntitle: Prompt\ndescription: d\ntags: [a, b]\n---\nBody\n","edits":[{"key":"title","text":"Edited"},{"key":"tags","items":["a","c"]}]})")},
      {"remount_workspace", with_root("repoRoot"), Folder::own},
      {"segment_content", fixed(R"({"body":)" + xml_body + "}")},
      {"segment_content_tree", fixed(R"({"body":)" + xml_body + "}")},
      {"filter_content_xml", fixed(R"({"body":)" + xml_body + R"(,"paths":["rules"]})")},
      {"referrers", fixed(R"({"id":{"kind":"content","slug":"content-0"}})")},
      {"dependency_closure", fixed(R"({"id":{"kind":"flow","slug":"flow-0"}})")},
      {"convert_context_value", fixed(R"({"value":{"type":"list","value":["a","b"]},"target":"scalar"})")},
      {"context_key_usage", fixed(R"({"id":{"kind":"context","slug":"context-0"}})")},

      // The side files.
      {"categories_registry", none},
      {"save_categories_registry", [categories_hash](const Call&) {
         return R"({"entries":[],"expectedHash":)" + *categories_hash + "}";
       }, Folder::own, hash_before("categories_registry", categories_hash)},
      {"categories_registry_status", none},
      {"memory_meta", none},
      {"save_memory_meta", [memory_hash](const Call&) {
         return R"({"entries":[],"expectedHash":)" + *memory_hash + "}";
       }, Folder::own, hash_before("memory_meta", memory_hash)},
      {"memory_meta_status", none},
      {"read_skill_asset", fixed(R"({"id":)" + skill + R"(,"rel":"reference.md"})")},
      {"read_working_file_by_path", fixed(R"({"path":"prompts/prompt-0.md"})")},
      {"create_skill_asset", [skill](const Call& call) {
         return R"({"id":)" + skill + R"(,"rel":"created-)" + std::to_string(call.k) + R"(.md"})";
       }, Folder::own},
      {"save_skill_asset", [skill](const Call& call) {
         return R"({"id":)" + skill + R"(,"rel":"reference.md","text":"Saved )" + std::to_string(call.k) + R"(\n"})";
       }, Folder::own},
      {"delete_skill_asset", [skill](const Call& call) {
         return R"({"id":)" + skill + R"(,"rel":"gone-)" + std::to_string(call.k) + R"(.md"})";
       }, Folder::own, [skill](const Call& call) {
         prepared(call.app, "create_skill_asset",
                  R"({"id":)" + skill + R"(,"rel":"gone-)" + std::to_string(call.k) + R"(.md"})");
       }},
      {"rename_skill_asset", [skill](const Call& call) {
         const bool there = call.k % 2 == 0;
         return R"({"id":)" + skill + R"(,"from":")" + (there ? "reference.md" : "renamed.md") + R"(","to":")" +
                (there ? "renamed.md" : "reference.md") + R"("})";
       }, Folder::own},
      {"merge_three_way", fixed(R"({"base":"a\nb\nc\n","disk":"a\nB\nc\n","mine":"a\nb\nC\n"})")},

      // The sync targets and the sync.
      {"list_targets", fixed(R"({"context":"context-0"})")},
      {"add_target", [](const Call& call) {
         return R"({"context":"context-0","path":)" + target_folder(call, "added-" + std::to_string(call.k)) +
                R"(,"label":null,"dataFolderPath":null})";
       }, Folder::own},
      {"remove_target", [removed](const Call&) { return R"({"targetId":)" + *removed + R"(,"dataFolderPath":null})"; },
       Folder::own, [removed](const Call& call) { *removed = added_target(call, "removed-" + std::to_string(call.k)); }},
      {"reconfigure_target", [target](const Call& call) {
         return R"({"targetId":)" + *target + R"(,"newPath":null,"newLabel":"Label )" + std::to_string(call.k) + R"("})";
       }, Folder::own, once_target},
      {"pause_target", target_body(""), Folder::own, once_target},
      {"resume_target", target_body(""), Folder::own, [target](const Call& call) {
         if (call.k == 0) *target = added_target(call, "kept");
         prepared(call.app, "pause_target", R"({"targetId":)" + *target + "}");
       }},
      {"pause_all", none, Folder::own},
      {"resume_all", none, Folder::own, [](const Call& call) { prepared(call.app, "pause_all", "{}"); }},
      {"record_target_auto_added", target_body(R"(,"context":"context-0")"), Folder::own, once_target},
      {"sync_push_artifact", fixed(R"({"id":)" + skill + "}"), Folder::own, once_target},
      {"sync_target", target_body(""), Folder::own, once_target},
      {"list_synced_files", fixed(R"({"context":"context-0"})")},
      {"sync_pending_conflicts", fixed(R"({"keys":null})")},
      {"sync_conflict_index", none},
      {"sync_eclipsed_provider_copies", none},
      {"get_sync_log", fixed(R"({"context":null})")},
      {"clear_sync_log", none, Folder::own},
      {"confirm_sync_delete",
       fixed(R"({"context":"context-0","relativePath":"skills/skill-0/SKILL.md","targetId":null,"provider":null})"),
       Folder::own},
      {"decline_sync_delete", fixed(R"({"context":"context-0","relativePath":"skills/skill-0/SKILL.md","provider":null})"),
       Folder::own},

      // The data folder.
      {"get_data_folder_path", none},
      {"set_data_folder_path", with_root("path"), Folder::own},
      {"validate_data_folder", with_root("path")},
      {"data_folder_present", none},
      {"data_folder_candidate_present", with_root("path")},
      {"list_named_contexts", with_root("repoRoot")},
      {"check_version_drift", with_root("repoRoot")},
      {"scan_for_target_candidates", fixed(R"({"dataFolderPath":null})")},
      {"validate_target_path", [](const Call& call) {
         return R"({"path":)" + target_folder(call, "candidate") + R"(,"contextSlug":"context-0","dataFolderPath":null})";
       }},
      {"list_unconfigured_candidates", none},
      {"dismiss_candidate", [](const Call& call) {
         return R"({"contextSlug":"context-0","path":)" + target_folder(call, "dismissed-" + std::to_string(call.k)) + "}";
       }, Folder::own},

      // The origins.
      {"context_origins", fixed(R"({"context":"context-0"})")},
      {"save_context_origins", [origins_hash](const Call& call) {
         return R"({"context":"context-0","originUrls":["https://github.com/bench/context-)" + std::to_string(call.k) +
                R"(.git"],"expectedHash":)" + *origins_hash + "}";
       }, Folder::own, hash_before("context_origins", origins_hash, R"({"context":"context-0"})")},
      {"list_context_origins", fixed(R"({"dataFolderPath":null})")},
      {"read_folder_origin", [](const Call& call) { return R"({"path":)" + json(call.root) + R"(,"context":null})"; }},
      {"normalize_origin_preview", fixed(R"({"url":"git@github.com:bench/data.git"})")},
      {"origins_pr_status", none},

      // The accounts, as far as they stay on this machine.
      {"cancel_azure_sign_in", fixed(R"({"attemptId":"none"})")},
      {"get_repository_session_snapshot", none},
      {"peek_pat_status", none},
      {"detect_origin", none},

      // The publishable sets and the pull requests, as far as they stay on this machine.
      {"git_probe", none},
      {"pr_list_renames", none},
      {"pr_revert_file_to_main", [edited_file](const Call& call) { return R"({"path":)" + edited_file(call) + "}"; },
       Folder::own},
      {"pr_revert_to_main_batch", [edited_file](const Call& call) { return R"({"paths":[)" + edited_file(call) + "]}"; },
       Folder::own},
      {"pr_origin_main_resolves", none},
      {"pr_legacy_memories_on_main", none},
      {"get_pr_log", none},
      {"clear_pr_log", none, Folder::own},
      {"pr_attribution_choices", none},
      {"pr_files_in_others_prs", none},
      {"pr_refresh", none},
      {"pr_behind_main", none},

      // The workflow types.
      {"workflow_type_status", fixed(R"({"context":"context-0"})")},
      {"scaffold_workflow_type", [](const Call& call) {
         return R"({"context":"context-)" + std::to_string(call.k) + R"("})";
       }, Folder::own},
      {"read_workflow_type", fixed(R"({"context":"context-0"})"), Folder::own, [](const Call& call) {
         if (call.k == 0) prepared(call.app, "scaffold_workflow_type", R"({"context":"context-0"})");
       }},
      {"update_workflow_type", fixed(R"({"context":"context-0","patch":)" + workflow_patch + "}"), Folder::own,
       [](const Call& call) {
         if (call.k == 0) prepared(call.app, "scaffold_workflow_type", R"({"context":"context-0"})");
       }},
      {"disable_workflow_type", [](const Call& call) {
         return R"({"context":"context-)" + std::to_string(call.k) + R"("})";
       }, Folder::own, [](const Call& call) {
         prepared(call.app, "scaffold_workflow_type", R"({"context":"context-)" + std::to_string(call.k) + R"("})");
       }},
      {"known_origin_urls", none},
      {"workflow_types_pr_status", none},
      {"workflow_denylist", none},
      {"save_workflow_denylist", [denylist_hash](const Call& call) {
         return R"({"blocked":["context-)" + std::to_string(call.k) + R"("],"expectedHash":)" + *denylist_hash + "}";
       }, Folder::own, hash_before("workflow_denylist", denylist_hash)},
      {"workflow_denylist_status", none},
  };
}

constexpr const char* kHosting =
    "talks to the hosting service (its API or git over HTTPS); the loopback stand-in serves the browser "
    "journeys' test bridge, not this in-process benchmark";
constexpr const char* kDesktop = "hands a path or address to the desktop (file manager, browser, clipboard)";

const std::vector<Unmeasured>& unmeasured() {
  static const std::vector<Unmeasured> all{
      {"install_app_update", "downloads and installs an application update; there is none to install here"},
      {"confirm_repository_change", "replaces the mounted repository: a run of its own (bench/remount.cpp)"},
      {"recover_repository_change", "recovers an interrupted repository change; there is none here"},
      {"open_in_explorer", kDesktop},
      {"copy_file", kDesktop},
      {"open_url", kDesktop},
      {"reveal_skill_file", kDesktop},
      {"reveal_workflow_type", kDesktop},
      {"start_triage", "starts the companion tool's triage run, a child program outside this one"},
      {"setup_pat", kHosting},
      {"begin_azure_sign_in", "opens the browser's sign-in page"},
      {"connect_azure", kHosting},
      {"resume_repository_session", kHosting},
      {"logout_github", kHosting},
      {"pr_select_attribution", "needs a pull request of the hosting service to attribute a file to"},
      {"pr_refresh_now", kHosting},
      {"pr_create", kHosting},
      {"pr_update", kHosting},
      {"pr_close", kHosting},
      {"pr_pull_main", kHosting},
      {"pr_restore_kept_edits", "restores the edits of a pull cut short; there are none here"},
      {"pr_save_resolution", "saves the resolution of a pull's conflict; there is none here"},
      {"pr_check_for_updates", kHosting},
      {"pr_pull_preview", kHosting},
      {"revert_to_main", kHosting},
      {"load_upstream_artifact", kHosting},
      {"load_upstream_file_by_path", kHosting},
      {"load_branch_file_by_path", kHosting},
  };
  return all;
}

// Generated once per size and kept for every row of that size.
const Published& data_for(std::size_t artifacts) {
  static std::vector<std::pair<std::size_t, std::unique_ptr<bench::TempFolder>>> temps;
  static std::vector<std::pair<std::size_t, std::unique_ptr<Published>>> made;
  for (const auto& [n, p] : made) {
    if (n == artifacts) return *p;
  }
  temps.emplace_back(artifacts, std::make_unique<bench::TempFolder>("interactive"));
  made.emplace_back(artifacts, std::make_unique<Published>(published(*temps.back().second, artifacts)));
  return *made.back().second;
}

const Row& row_named(const std::vector<Row>& all, std::string_view name) {
  for (const Row& row : all) {
    if (row.name == name) return row;
  }
  throw std::runtime_error("no row " + std::string(name));
}

// A copy of the data folder at `copy`, as a working clone is: its files older than the
// racy window, so that a reload rereads only what a call changed, and the index
// refreshed after that, so git neither rehashes a copied file nor finds it racily clean.
void copy_folder(const Published& data, const std::filesystem::path& copy) {
  std::filesystem::remove_all(copy);
  std::filesystem::copy(data.folder.root, copy, std::filesystem::copy_options::recursive);
  std::this_thread::sleep_for(std::chrono::nanoseconds(workspace::kRacyWindowNanoseconds) +
                              std::chrono::milliseconds(100));
  bench::git(copy, data.home, {"update-index", "-q", "--refresh"});
  // The refreshed index older than the racy window too, so git answers may be kept.
  std::this_thread::sleep_for(std::chrono::nanoseconds(veltrix_lib::git::kGitRacyWindowNanoseconds) +
                              std::chrono::milliseconds(100));
}

// The figures of every row measured in this run, printed as one markdown table per
// size when the program ends.
struct TableLine {
  std::size_t artifacts;
  std::string name;
  ipc::Mode mode;
  Measured measured;
};

std::string verdict(ipc::Mode mode, const Measured& m) {
  const double goal = mode == ipc::Mode::direct ? 16.0 : 100.0;
  if (std::max(m.first_ms, m.max_ms) <= goal) return "met";
  if (m.median_ms <= goal) return m.first_ms > goal ? "warm met, cold over" : "median met, worst over";
  return "**missed**";
}

struct Table {
  std::vector<TableLine> lines;
  ~Table() {
    if (lines.empty()) return;
    std::vector<std::size_t> sizes;
    for (const TableLine& line : lines) {
      if (std::ranges::find(sizes, line.artifacts) == sizes.end()) sizes.push_back(line.artifacts);
    }
    for (std::size_t size : sizes) {
      std::printf("\n### Commands at %zu artifacts (%d warm calls after the cold one)\n\n", size, kCalls);
      std::printf("| command | thread | cold ms | warm median ms | warm worst ms | cpu ms | goal | answer |\n");
      std::printf("|---|---|---:|---:|---:|---:|---|---|\n");
      for (const TableLine& line : lines) {
        if (line.artifacts != size) continue;
        const Measured& m = line.measured;
        const bool direct = line.mode == ipc::Mode::direct;
        std::string thread = direct ? "window (direct)" : "worker (async)";
        if (m.on_caller != direct) thread += ", answered on the other";
        std::string answer = m.ok ? std::to_string(m.answer_bytes) + " B" : "failed: " + std::string(m.failure);
        for (char& c : answer) {
          if (c == '|' || c == '\n') c = ' ';
        }
        std::printf("| `%s` | %s | %.1f | %.1f | %.1f | %.1f | %s | %s |\n", line.name.c_str(), thread.c_str(),
                    m.first_ms, m.median_ms, m.max_ms, m.cpu_ms, verdict(line.mode, m).c_str(), answer.c_str());
      }
    }
    std::printf("\n### Not measured\n\n| command | thread | why |\n|---|---|---|\n");
    for (const Unmeasured& u : unmeasured()) {
      const ipc::CommandEntry* entry = ipc::command_table().find(u.name);
      std::printf("| `%s` | %s | %s |\n", u.name,
                  entry == nullptr ? "not in the table" : entry->mode == ipc::Mode::direct ? "direct" : "async", u.why);
    }
  }
};

Table& table() {
  static Table made;
  return made;
}

void BM_Command(benchmark::State& state, std::string_view name) {
  try {
    const auto artifacts = static_cast<std::size_t>(state.range(0));
    const Published& data = data_for(artifacts);
    const ipc::CommandEntry* entry = ipc::command_table().find(name);
    if (entry == nullptr) throw std::runtime_error("not in the command table");
    const Row& shaped = row_named(rows(data), name);
    // The shared copy is made once per size; a row of its own gets a fresh one per run.
    static std::vector<std::size_t> shared_made;
    const std::filesystem::path shared = data.folder.root.parent_path() / "run-shared";
    const std::filesystem::path copy =
        shaped.folder == Folder::shared ? shared : data.folder.root.parent_path() / "run";
    Measured last;
    for (auto _ : state) {
      if (shaped.folder == Folder::own) {
        copy_folder(data, copy);
      } else if (std::ranges::find(shared_made, artifacts) == shared_made.end()) {
        copy_folder(data, copy);
        shared_made.push_back(artifacts);
      }
      Published run = data;
      run.folder.root = copy;
      const std::vector<Row> run_rows = rows(run);
      const Row& run_row = row_named(run_rows, name);
      const bench::TempFolder temp("interactive-run");
      last = bench::from_bytes<Measured>(
          bench::in_fresh_process([&] { return bench::bytes_of(measure_row(temp, run, run_row)); }));
      state.SetIterationTime(last.median_ms / 1000.0);
    }
    table().lines.push_back({artifacts, std::string(name), entry->mode, last});
    state.counters["first_ms"] = last.first_ms;
    state.counters["median_ms"] = last.median_ms;
    state.counters["max_ms"] = last.max_ms;
    state.counters["cpu_ms"] = last.cpu_ms;
    state.counters["maxrss_MiB"] = last.maxrss_mib;
    state.counters["answer_KiB"] = static_cast<double>(last.answer_bytes) / 1024.0;
    if (!last.ok) state.SetLabel("failed: " + std::string(last.failure));
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

// The commands of the table that are neither a row nor named above with a reason;
// `without` (when not empty) counts as neither, which shows the check failing.
std::vector<std::string> uncovered(std::string_view without = {}) {
  const Published none;
  const std::vector<Row> all = rows(none);
  std::vector<std::string> missing;
  for (const ipc::CommandEntry& entry : ipc::command_table().entries) {
    const bool row = std::ranges::any_of(all, [&](const Row& r) { return r.name == entry.name; });
    const bool named = std::ranges::any_of(unmeasured(), [&](const Unmeasured& u) { return u.name == entry.name; });
    if ((!row && !named) || entry.name == without) missing.emplace_back(entry.name);
  }
  return missing;
}

std::string listed(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += " " + name;
  return text;
}

// A gap makes the run exit 1: the library reports a benchmark's error and exits 0.
bool gap_found = false;

void BM_EveryCommandCovered(benchmark::State& state) {
  std::vector<std::string> missing;
  for (auto _ : state) missing = uncovered();
  state.counters["commands"] = static_cast<double>(ipc::command_table().entries.size());
  if (!missing.empty()) {
    gap_found = true;
    state.SkipWithError(("not measured and not named:" + listed(missing)).c_str());
  }
}

BENCHMARK(BM_EveryCommandCovered)->Iterations(1);

struct Start {
  double set_up_ms = 0;
  double first_list_ms = 0;
  double read_floor_ms = 0;
  double maxrss_mib = 0;
};

// Every artifact file of the folder read once, as the scan reads it.
double read_floor_ms(const Published& data) {
  const Clock::time_point start = Clock::now();
  std::size_t bytes = 0;
  for (const std::string& file : data.files) {
    if (!workspace::classify_path(file)) continue;
    bytes += file_text(data.folder.root / file).size();
  }
  benchmark::DoNotOptimize(bytes);
  return ms_since(start);
}

void BM_StartToFirstList(benchmark::State& state) {
  try {
    const Published& data = data_for(static_cast<std::size_t>(state.range(0)));
    std::vector<Start> runs;
    for (auto _ : state) {
      const bench::TempFolder temp("interactive-start");
      const Start got = bench::from_bytes<Start>(bench::in_fresh_process([&] {
        Start measured;
        measured.read_floor_ms = read_floor_ms(data);
        lib::App* app = bench::app_with_selection(temp, data.folder);
        Clock::time_point start = Clock::now();
        bench::set_up(*app);
        measured.set_up_ms = ms_since(start);
        start = Clock::now();
        send(*app, "list", "{}");
        measured.first_list_ms = ms_since(start);
        measured.maxrss_mib = maxrss_mib();
        return bench::bytes_of(measured);
      }));
      state.SetIterationTime((got.set_up_ms + got.first_list_ms) / 1000.0);
      runs.push_back(got);
    }
    auto median = [&](auto field) {
      std::vector<double> values;
      for (const Start& run : runs) values.push_back(field(run));
      std::ranges::sort(values);
      return values[values.size() / 2];
    };
    const double start_ms = median([](const Start& s) { return s.set_up_ms + s.first_list_ms; });
    const double floor_ms = median([](const Start& s) { return s.read_floor_ms; });
    state.counters["start_ms"] = start_ms;
    state.counters["set_up_ms"] = median([](const Start& s) { return s.set_up_ms; });
    state.counters["first_list_ms"] = median([](const Start& s) { return s.first_list_ms; });
    state.counters["read_floor_ms"] = floor_ms;
    state.counters["ratio"] = start_ms / floor_ms;
    state.counters["maxrss_MiB"] = median([](const Start& s) { return s.maxrss_mib; });
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

BENCHMARK(BM_StartToFirstList)->Arg(1'000)->Arg(10'000)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// The start as the user meets it, from outside: a cold process of the test bridge (the
// application's set-up without its window, the sync poller running) whose profile has
// the folder selected, from its exec to the answer of a full `list` over HTTP, beside
// the read floor. A warm-up start goes first; each measured start is a new process.
struct BridgeStart {
  double ready_ms = 0;  // the bridge accepts requests: set-up done
  double list_ms = 0;   // from the exec to the first `list` answer
  double read_floor_ms = 0;
  double maxrss_mib = 0;
  std::size_t list_bytes = 0;
};

std::filesystem::path bridge_binary() {
  if (const char* given = std::getenv("VELTRIX_TEST_BRIDGE"); given != nullptr && *given != '\0') return given;
  return std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() / "tests" / "veltrix-test-bridge";
}

// One POST to the bridge on a connection of its own; the status and the body.
std::pair<int, std::string> bridge_post(std::uint16_t port, const std::string& token, const std::string& context,
                                        const std::string& name, const std::string& body) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    throw std::runtime_error("connect to the bridge failed");
  }
  std::string request = "POST /ipc/" + name + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                        "Content-Type: application/json\r\nx-veltrix-bridge-token: " + token + "\r\n";
  if (!context.empty()) request += std::string(ipc::kRepositoryContextHeader) + ": " + context + "\r\n";
  request += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  for (std::size_t done = 0; done < request.size();) {
    const ssize_t n = ::write(fd, request.data() + done, request.size() - done);
    if (n <= 0) {
      ::close(fd);
      throw std::runtime_error("write to the bridge failed");
    }
    done += static_cast<std::size_t>(n);
  }
  // The head first, then the body straight into a string of its announced length: a
  // reader that grows and copies a 3 MB answer would time itself, not the bridge.
  std::string reply;
  std::size_t head_end = std::string::npos;
  char buffer[65536];
  while (head_end == std::string::npos) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    reply.append(buffer, static_cast<std::size_t>(n));
    head_end = reply.find("\r\n\r\n");
  }
  if (!reply.starts_with("HTTP/1.1 ") || head_end == std::string::npos) {
    ::close(fd);
    throw std::runtime_error("no HTTP answer");
  }
  const std::string_view head = std::string_view(reply).substr(0, head_end);
  const std::size_t length_at = head.find("\r\nContent-Length: ");
  if (length_at == std::string_view::npos) {
    ::close(fd);
    throw std::runtime_error("an HTTP answer without Content-Length");
  }
  const std::size_t value_at = length_at + 18;
  const std::size_t length = std::stoul(std::string(head.substr(value_at, head.find("\r\n", value_at) - value_at)));
  const int status = std::stoi(reply.substr(9, 3));
  std::string answer = reply.substr(head_end + 4);
  std::size_t got = answer.size();
  if (got > length) {
    ::close(fd);
    throw std::runtime_error("an HTTP answer longer than its Content-Length");
  }
  answer.resize(length);
  while (got < length) {
    const ssize_t n = ::read(fd, answer.data() + got, length - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (got != length) throw std::runtime_error("the HTTP answer ended before its Content-Length");
  return {status, std::move(answer)};
}

// The value of the JSON field `key` in the bridge's ready file: a number or a string.
std::string ready_field(const std::string& text, const std::string& key) {
  std::size_t at = text.find("\"" + key + "\":");
  if (at == std::string::npos) throw std::runtime_error("ready file without " + key);
  at += key.size() + 3;
  if (text[at] == '"') return text.substr(at + 1, text.find('"', at + 1) - at - 1);
  return text.substr(at, text.find_first_of(",}", at) - at);
}

double peak_rss_mib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

BridgeStart start_bridge(const std::filesystem::path& binary, const std::filesystem::path& profile,
                         const DataFolder& folder) {
  namespace selection = veltrix_lib::data_folder::selection;
  const std::filesystem::path file = profile / "config" / "com.veltrix.app" / selection::kSelectionFile;
  if (!std::filesystem::exists(file)) {
    if (auto selected = selection::save_first_selection(file, folder.root); !selected) {
      throw std::runtime_error("select: " + std::string(selection::display_text(selected.error())));
    }
  }
  const std::filesystem::path ready = profile / "ready.json";
  std::filesystem::remove(ready);
  const std::string home = (profile / "home").string();
  const std::string config = (profile / "config").string();
  const std::string state = (profile / "state").string();
  const std::string ready_text = ready.string();
  const std::string binary_text = binary.string();
  // The bridge's environment: this one with its own profile's folders.
  std::vector<std::string> environment{"HOME=" + home, "XDG_CONFIG_HOME=" + config, "XDG_STATE_HOME=" + state};
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text = *entry;
    if (text.starts_with("HOME=") || text.starts_with("XDG_CONFIG_HOME=") || text.starts_with("XDG_STATE_HOME=")) continue;
    environment.emplace_back(text);
  }
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  const char* argv[] = {binary_text.c_str(), "--port", "0", "--ready-file", ready_text.c_str(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDWR, 0);
  posix_spawn_file_actions_adddup2(&actions, 0, 1);
  // Spawned, not forked: a fork would copy this process's page tables, the corpus's
  // included, and time the benchmark's own size as part of the bridge's start.
  const Clock::time_point start = Clock::now();
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("start the bridge: " + std::string(std::strerror(spawned)));
  BridgeStart measured;
  try {
    std::string text;
    for (;;) {
      if (std::filesystem::exists(ready)) {
        text = file_text(ready);
        break;
      }
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) throw std::runtime_error("the bridge ended before it was ready");
      if (Clock::now() - start > std::chrono::seconds(60)) throw std::runtime_error("the bridge did not start");
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    measured.ready_ms = ms_since(start);
    const auto port = static_cast<std::uint16_t>(std::stoi(ready_field(text, "port")));
    const std::string token = ready_field(text, "token");
    auto [context_status, context] = bridge_post(port, token, "", "repository_context", "{}");
    if (context_status != 200 || context.size() < 2) throw std::runtime_error("repository_context: " + context);
    auto [list_status, listed] = bridge_post(port, token, context.substr(1, context.size() - 2), "list", "{}");
    measured.list_ms = ms_since(start);
    if (list_status != 200) throw std::runtime_error("list: " + listed);
    measured.list_bytes = listed.size();
    measured.maxrss_mib = peak_rss_mib(pid);
  } catch (...) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    throw;
  }
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  return measured;
}

void BM_BridgeStartToFirstList(benchmark::State& state) {
  try {
    const std::filesystem::path binary = bridge_binary();
    if (!std::filesystem::exists(binary)) {
      state.SkipWithError(("no test bridge at " + binary.string() + " (VELTRIX_TEST_BRIDGE)").c_str());
      return;
    }
    const Published& data = data_for(static_cast<std::size_t>(state.range(0)));
    const bench::TempFolder temp("interactive-bridge");
    (void)start_bridge(binary, temp.path() / "profile", data.folder);  // warm-up
    std::vector<BridgeStart> runs;
    for (auto _ : state) {
      const double floor_ms = read_floor_ms(data);
      BridgeStart got = start_bridge(binary, temp.path() / "profile", data.folder);
      got.read_floor_ms = floor_ms;
      state.SetIterationTime(got.list_ms / 1000.0);
      runs.push_back(got);
    }
    auto median = [&](auto field) {
      std::vector<double> values;
      for (const BridgeStart& run : runs) values.push_back(field(run));
      std::ranges::sort(values);
      return values[values.size() / 2];
    };
    const double list_ms = median([](const BridgeStart& s) { return s.list_ms; });
    const double floor_ms = median([](const BridgeStart& s) { return s.read_floor_ms; });
    state.counters["list_ms"] = list_ms;
    state.counters["ready_ms"] = median([](const BridgeStart& s) { return s.ready_ms; });
    state.counters["read_floor_ms"] = floor_ms;
    state.counters["ratio"] = list_ms / floor_ms;
    state.counters["maxrss_MiB"] = median([](const BridgeStart& s) { return s.maxrss_mib; });
    state.counters["list_KiB"] = static_cast<double>(runs.front().list_bytes) / 1024.0;
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

BENCHMARK(BM_BridgeStartToFirstList)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Iterations(7)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The publication's own check of the files it is about to push (conflict markers, bytes
// that are not UTF-8, hard findings): the corpus copy it validates against, then the
// check over the edited files (`Arg` 0) or over every file (1), as a first publication
// of the whole folder would.
struct PushCheck {
  double snapshot_ms = 0;
  double check_ms = 0;
  double maxrss_mib = 0;
  std::uint64_t files = 0;
  std::uint64_t blocked = 0;
};

void BM_PublicationPushCheck(benchmark::State& state) {
  try {
    const Published& data = data_for(static_cast<std::size_t>(state.range(0)));
    const bool every_file = state.range(1) == 1;
    std::vector<PushCheck> runs;
    for (auto _ : state) {
      const bench::TempFolder temp("interactive-push");
      const PushCheck got = bench::from_bytes<PushCheck>(bench::in_fresh_process([&] {
        lib::App* app = bench::app_with_selection(temp, data.folder);
        lib::call_record(*app).fail_with("start_pr_polling", "the check runs no pull-request poller");
        bench::set_up(*app);
        std::vector<veltrix_lib::pr::create::ExpandedOp> operations;
        for (std::size_t i = 0; i < data.files.size(); i += every_file ? 1 : 20) {
          if (auto id = workspace::classify_path(data.files[i])) operations.push_back({*id, data.files[i]});
        }
        PushCheck measured;
        measured.files = operations.size();
        Clock::time_point start = Clock::now();
        auto snapshot = veltrix_lib::pr::support::validation_snapshot(*app);
        if (!snapshot) throw std::runtime_error(snapshot.error());
        measured.snapshot_ms = ms_since(start);
        start = Clock::now();
        auto blocked = veltrix_lib::pr::support::push_blocked_paths(data.folder.root, *snapshot, operations);
        measured.check_ms = ms_since(start);
        if (!blocked) throw std::runtime_error(blocked.error());
        measured.blocked = blocked->size();
        measured.maxrss_mib = maxrss_mib();
        return bench::bytes_of(measured);
      }));
      state.SetIterationTime((got.snapshot_ms + got.check_ms) / 1000.0);
      runs.push_back(got);
    }
    std::ranges::sort(runs, {}, [](const PushCheck& run) { return run.snapshot_ms + run.check_ms; });
    const PushCheck& median = runs[runs.size() / 2];
    state.counters["snapshot_ms"] = median.snapshot_ms;
    state.counters["check_ms"] = median.check_ms;
    state.counters["files"] = static_cast<double>(median.files);
    state.counters["blocked"] = static_cast<double>(median.blocked);
    state.counters["maxrss_MiB"] = median.maxrss_mib;
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

BENCHMARK(BM_PublicationPushCheck)
    ->Args({10'000, 0})
    ->Args({10'000, 1})
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// One benchmark per row, in the table's order.
const bool kRegistered = [] {
  const Published none;
  for (const Row& row : rows(none)) {
    const std::string name = row.name;
    benchmark::RegisterBenchmark(("BM_Command/" + name).c_str(),
                                 [name](benchmark::State& state) { BM_Command(state, name); })
        ->Arg(1'000)
        ->Arg(10'000)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace

// `--check-coverage` runs the coverage check alone, untimed, and exits 1 on a gap;
// `--without NAME` takes NAME out of both lists first. Otherwise the benchmarks run.
int main(int argc, char** argv) {
  std::vector<char*> args;
  bool check_only = false;
  std::string without;
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--check-coverage") {
      check_only = true;
    } else if (arg == "--without" && i + 1 < argc) {
      without = argv[++i];
    } else {
      args.push_back(argv[i]);
    }
  }
  if (check_only) {
    const std::vector<std::string> missing = uncovered(without);
    if (!missing.empty()) {
      std::fprintf(stderr, "not measured and not named:%s\n", listed(missing).c_str());
      return 1;
    }
    std::printf("each of the %zu commands is measured or named with its reason\n",
                veltrix_lib::ipc::command_table().entries.size());
    return 0;
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return gap_found ? 1 : 0;
}
