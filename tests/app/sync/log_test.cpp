/*
 * Exercises the stored sync log on temporary files, without an app or a sink: entries are appended
 * or written by hand, read back, and compared by content or byte for byte. The cases cover the
 * written form, the rows that reading skips, what the trim keeps and which repeated statements are
 * left out. The longest one sends the same events through the batch append, the single append and
 * a plain model of the rules kept here, and all three must agree. Folding is checked on events in
 * memory. One case installs a hook that counts parses and has to take it out again before its
 * counter goes away.
 */
#include "app/sync/log.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "app/ipc/dto/sync_event_kinds.hpp"
#include "app/ipc/dto/sync_events.hpp"
#include "app/lib/util.hpp"
#include "app/saved_state/activity_log.hpp"
#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
#include "support/expected_matchers.hpp"
#include "support/same_text.hpp"
#include "support/temp_dir.hpp"

namespace veltrix_lib::sync::log {
namespace {

using veltrix::testing::Succeeds;

namespace fs = std::filesystem;
using veltrix::testing::read_file;
using veltrix::testing::TempDir;
using veltrix::testing::write_file;
using veltrix::testing::FailsWith;

using ipc::dto::sync_events::SyncEvent;
namespace kinds = ipc::dto::testing;

// The text must be valid JSON. If it is no sync event, the calling test fails with the text shown
// and goes on with a default event.
SyncEvent event(std::string_view json) {
  auto decoded = veltrix::record::decode<SyncEvent>(*veltrix::json::parse(json));
  EXPECT_TRUE(decoded) << json;
  return decoded.value_or(SyncEvent{});
}
// A pause names no artifact, so it neither states nor ends a refusal. That makes it the plain
// filler line for the cases about the cap.
SyncEvent paused(std::string id) { return {ipc::dto::sync_events::TargetPaused{std::move(id)}}; }

TEST(SyncLog, TheFileHasItsExactWrittenForm) {
  TempDir dir;
  const fs::path log = dir / "sync-log.json";
  // The third row of the shared table has to be the push_failed event whose members are spelled
  // out below; another order of that table would break this case.
  ASSERT_TRUE(append_sync_log_entry(
      log, {"2026-03-01T10:00:00Z", "alpha", event(kinds::kind_rows()[2].json)}, 200));
  ASSERT_TRUE(append_sync_log_entry(
      log, {"2026-03-01T10:00:01Z", std::nullopt, event(R"({"kind":"global_pause_changed","paused":false})")}, 200));
  // Members are written in alphabetical order at every level, which is why "kind" comes after
  // "artifact_id" and "error" here. A missing context is written as null and not left out, and no
  // newline follows the last brace.
  EXPECT_EQ(read_file(log),
            "{\n"
            "  \"_veltrix_store_version\": 1,\n"
            "  \"entries\": {\n"
            "    \"entries\": [\n"
            "      {\n"
            "        \"at\": \"2026-03-01T10:00:00Z\",\n"
            "        \"context\": \"alpha\",\n"
            "        \"event\": {\n"
            "          \"artifact_id\": {\n"
            "            \"context\": {\n"
            "              \"kind\": \"named\",\n"
            "              \"slug\": \"ops\"\n"
            "            },\n"
            "            \"kind\": \"skill\",\n"
            "            \"slug\": \"foo\"\n"
            "          },\n"
            "          \"error\": \"offline\",\n"
            "          \"kind\": \"push_failed\",\n"
            "          \"not_deployable\": false,\n"
            "          \"provider\": \"codex\",\n"
            "          \"target_id\": \"t1\",\n"
            "          \"transient\": true\n"
            "        }\n"
            "      },\n"
            "      {\n"
            "        \"at\": \"2026-03-01T10:00:01Z\",\n"
            "        \"context\": null,\n"
            "        \"event\": {\n"
            "          \"kind\": \"global_pause_changed\",\n"
            "          \"paused\": false\n"
            "        }\n"
            "      }\n"
            "    ]\n"
            "  }\n"
            "}");
  const auto entries = read_sync_log_entries(log);
  ASSERT_THAT(entries, Succeeds());
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ((*entries)[0].context, "alpha");
  EXPECT_EQ((*entries)[0].event, event(kinds::kind_rows()[2].json));
  EXPECT_EQ((*entries)[1], (SyncLogEntryDto{"2026-03-01T10:00:01Z", std::nullopt,
                                            event(R"({"kind":"global_pause_changed","paused":false})")}));
}

TEST(SyncLog, EveryKindReadsAndExactlyTheMalformedRowsAreLeftOut) {
  TempDir dir;
  const fs::path log = dir / "sync-log.json";
  const std::string skill = kinds::kSkill;
  std::vector<std::string> good;  // stored entries that read, in file order
  // Every known kind is stored once as an object, with the kind in its `at`, so a kind that fails
  // to read is named by the comparison below.
  for (const auto& row : kinds::kind_rows()) {
    good.push_back(R"({"at":"k-)" + row.kind + R"(","context":"ops","event":)" + row.json + "}");
  }
  // An event may also be an array, with its kind first and its fields in order. Trailing optional
  // fields can be missing, such as the provider of "p1". The last field of "target_deduped" has to
  // be there even when it is null: "p4" reads and "m9" does not.
  good.push_back(R"({"at":"p1","context":null,"event":["pushed","t1",)" + skill + "]}");
  good.push_back(R"({"at":"p2","event":["push_failed","t1",)" + skill + R"(,"e",false,"codex"]})");
  good.push_back(R"({"at":"p3","context":"a","event":["memory_migrated","contexts/a/memories/CLAUDE.md","renamed"]})");
  good.push_back(R"({"at":"p4","context":null,"event":["target_deduped","t1","t2",null]})");
  // The entry itself may be an array of time, context and event. All three are needed: "m11"
  // leaves out the context and is malformed.
  good.push_back(R"(["p5","ops",{"kind":"target_paused","target_id":"t5"}])");
  // When a member stands twice the last one counts, so this reads as a resumed target, and the
  // next row gets the provider "codex" instead of null.
  good.push_back(R"({"at":"d1","event":{"kind":"target_paused","kind":"target_resumed","target_id":"t6"}})");
  good.push_back(R"({"at":"d2","event":{"kind":"pushed","target_id":"t1","artifact_id":)" + skill +
                 R"(,"provider":null,"provider":"codex"}})");
  // Values are taken strictly: kinds and outcomes are case-sensitive, the text "true" is no
  // boolean, and 3.0 is no whole number of cycles. The count 4294967296 is 2^32, one more than an
  // unsigned 32-bit number holds.
  const std::vector<std::string> malformed = {
      R"({"at":"m1","event":{"kind":"Pushed","target_id":"t1","artifact_id":)" + skill + "}}",
      R"({"at":"m2","event":{"kind":1,"target_id":"t1","artifact_id":)" + skill + "}}",
      R"({"at":"m3","event":{"kind":"target_teleported","target_id":"t1"}})",
      R"({"at":"m4","event":{"kind":"push_failed","target_id":"t1","artifact_id":)" + skill +
          R"(,"error":"e","transient":"true"}})",
      R"({"at":"m5","event":{"kind":"context_targets_kept","context":"ops","count":4294967296}})",
      R"({"at":"m6","event":{"kind":"target_auto_paused","target_id":"t1","relative_path":"a","cycles":3.0}})",
      R"({"at":"m7","event":{"kind":"memory_migrated","path":"p","outcome":"Renamed"}})",
      R"({"at":"m8","event":["push_failed","t1",)" + skill + R"(,"e"]})",
      R"({"at":"m9","event":["target_deduped","t1","t2"]})",
      R"({"context":"ops","event":{"kind":"target_paused","target_id":"t1"}})",
      R"(["m11",{"kind":"target_paused","target_id":"t1"}])",
  };
  // The malformed rows stand between the good ones.
  std::vector<std::string> rows;
  // The loop runs to the length of the longer list, so no row is lost: once the shorter list is
  // used up, the rest of the other follows without gaps.
  for (std::size_t i = 0; i < std::max(good.size(), malformed.size()); ++i) {
    if (i < good.size()) rows.push_back(good[i]);
    if (i < malformed.size()) rows.push_back(malformed[i]);
  }
  std::string stored = R"({"_veltrix_store_version": 1, "entries": {"entries": [)";
  for (std::size_t i = 0; i < rows.size(); ++i) stored += (i > 0 ? ",\n" : "") + rows[i];
  stored += "]}}";
  write_file(log, stored);

  const auto entries = read_sync_log_entries(log);
  ASSERT_TRUE(entries) << entries.error();
  std::vector<std::string> read;
  for (const SyncLogEntryDto& entry : *entries) read.push_back(entry.at);
  std::vector<std::string> expected;
  for (const auto& row : kinds::kind_rows()) expected.push_back("k-" + row.kind);
  for (const char* at : {"p1", "p2", "p3", "p4", "p5", "d1", "d2"}) expected.push_back(at);
  EXPECT_EQ(read, expected);
  // Reading skips the malformed rows but does not clean them out of the file.
  EXPECT_EQ(read_file(log), stored);

  const auto& back = *entries;
  // The hand-written rows start right after the kinds, so n is "p1", n + 1 is "p2", n + 4 is "p5",
  // and n + 5 and n + 6 are the two with doubled members.
  const std::size_t n = kinds::kind_rows().size();
  // A null context and a missing one read the same.
  EXPECT_EQ(back[n].context, std::nullopt);
  EXPECT_EQ(back[n + 1].context, std::nullopt);
  EXPECT_EQ(back[n + 4].context, "ops");
  EXPECT_EQ(back[n + 5].event, (SyncEvent{ipc::dto::sync_events::TargetResumed{"t6"}}));
  EXPECT_EQ(std::get<ipc::dto::sync_events::Pushed>(back[n + 6].event.value).provider, "codex");

  // An append carries every stored value over, the malformed ones included.
  ASSERT_TRUE(append_sync_log_entry(log, {"new", "alpha", paused("t9")}, 200));
  const auto values = saved_state::read_activity_values(log);
  ASSERT_THAT(values, Succeeds());
  ASSERT_EQ(values->size(), rows.size() + 1);
  // Plain `auto` copies the array out of the parsed document. The document is a temporary that
  // ends with this statement, so a reference into it would be left dangling.
  auto before = veltrix::json::parse(stored)->as_object().find("entries")->as_object().find("entries")->as_array();
  // The comparison covers the stored values, so the new entry has to come after them and none of
  // them may have been changed or moved.
  EXPECT_TRUE(std::equal(before.begin(), before.end(), values->begin()));
  EXPECT_EQ(read_sync_log_entries(log)->back(), (SyncLogEntryDto{"new", "alpha", paused("t9")}));
}

// The history has no version member and is still read. An empty object, an array with an unknown
// kind and null are skipped as events, while a completed cycle reads back although log_and_emit
// does not store one.
TEST(SyncLog, AnEventMustBeASyncEvent) {
  TempDir dir;
  const fs::path log = dir / "sync-log.json";
  write_file(log, R"({"entries": {"entries": [
      {"at": "a", "event": {"kind": "target_paused", "target_id": "t1"}},
      {"at": "b", "event": {}},
      {"at": "c", "event": ["kind"]},
      {"at": "d", "event": null},
      {"at": "e", "event": {"kind": "cycle_completed"}}
  ]}})");
  const auto entries = read_sync_log_entries(log);
  ASSERT_THAT(entries, Succeeds());
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ((*entries)[0].at, "a");
  EXPECT_EQ((*entries)[1].at, "e");
}

// The stored entries have no context and state nothing, so only the cap protects them. With 201
// entries "0" is the one to go.
TEST(SyncLog, AFullLogDropsItsOldestEntryForTheNewOne) {
  TempDir dir;
  const fs::path log = dir / "sync-log.json";
  std::string stored = R"({"_veltrix_store_version": 1, "entries": {"entries": [)";
  for (int n = 0; n < 200; ++n) {
    if (n > 0) stored += ",";
    stored += R"({"at": ")" + std::to_string(n) + R"(", "context": null, "event": {"kind": "cycle_completed"}})";
  }
  stored += "]}}";
  write_file(log, stored);
  ASSERT_TRUE(append_sync_log_entry(log, {"new", std::nullopt, paused("t")}, 200));
  const auto entries = read_sync_log_entries(log);
  ASSERT_THAT(entries, Succeeds());
  ASSERT_EQ(entries->size(), 200u);
  EXPECT_EQ(entries->front().at, "1");
  EXPECT_EQ(entries->back().at, "new");
}

// What the log keeps of a first sync of many contexts and of the passes after it: each
// context's latest lines beyond the newest 200, its standing refusal and its first sync,
// neither logged again while the log still says it, and a refusal again once it ended.
TEST(SyncLog, EachContextKeepsItsLatestLinesAndAStandingFactIsLoggedOnce) {
  TempDir dir;
  const fs::path log = dir / "sync-log.json";
  const auto agent = [](const std::string& context, int n) {
    return R"({"kind":"agent","context":{"kind":"named","slug":")" + context + R"("},"slug":"a)" +
           std::to_string(n) + "\"}";
  };
  // The number 999 is outside the 0 to 29 pushed below, so none of those copies ends the refusal
  // of this artifact.
  const std::string bad = agent("c0", 999);
  // The `not_deployable` flag is what makes a failed push a standing refusal. The reason is part
  // of the statement, so another reason is a new one.
  const auto refused = [&](const std::string& why) {
    return event(R"({"kind":"push_failed","target_id":"t0","artifact_id":)" + bad + R"(,"error":")" + why +
                 R"(","transient":false,"not_deployable":true})");
  };
  const SyncEvent first_sync = event(R"({"kind":"initial_sync_completed","target_id":"t0"})");
  // The facts the trim and the repeat check need are kept with the texts: after the
  // first append, none decodes the history.
  int parses = 0;
  // The hook refers to the local counter. It is removed before the first read, both so that the
  // reads are not counted and so that it does not outlive the counter.
  saved_state::testing::on_history_parsed([&] { ++parses; });
  const auto append = [&](const std::string& context, const SyncEvent& e) {
    ASSERT_TRUE(append_sync_log_entry(log, {"at", context, e}, saved_state::kActivityLogCap));
  };
  append("c0", refused("bad front matter"));
  append("c0", refused("bad front matter"));  // the cycle the add's run woke
  for (int n = 0; n < 30; ++n) {
    append("c0", event(R"({"kind":"pushed","target_id":"t0","artifact_id":)" + agent("c0", n) + "}"));
  }
  append("c0", first_sync);
  // Twelve contexts with 30 lines each make 360 newer lines, so everything of "c0" is well outside
  // the newest 200 and stays only through the other two rules.
  for (int c = 1; c <= 12; ++c) {
    for (int n = 0; n < 30; ++n) {
      append("c" + std::to_string(c),
             event(R"({"kind":"pushed","target_id":"t)" + std::to_string(c) + R"(","artifact_id":)" +
                   agent("c" + std::to_string(c), n) + "}"));
    }
  }
  // A restart's passes say it all again.
  append("c0", refused("bad front matter"));
  append("c0", first_sync);

  const auto of_c0 = [&] {
    auto entries = read_sync_log(log, std::string("c0"));
    EXPECT_THAT(entries, Succeeds());
    std::vector<std::string> kinds_seen;
    for (const auto& entry : *entries) kinds_seen.emplace_back(ipc::dto::sync_events::kind_name(entry.event));
    return kinds_seen;
  };
  const auto count = [](const std::vector<std::string>& seen, std::string_view kind) {
    return std::ranges::count(seen, kind);
  };
  saved_state::testing::on_history_parsed({});
  // The 395 appends above must lead to a single parse; one parse for each append would make the
  // cost grow with the history every time.
  EXPECT_EQ(parses, 1);
  std::vector<std::string> seen = of_c0();
  EXPECT_EQ(count(seen, "push_failed"), 1);
  EXPECT_EQ(count(seen, "initial_sync_completed"), 1);
  // The repeated first sync was left out, so the original is the newest line of "c0" and takes one
  // of its places, and copies fill the rest. The refusal is older than all of them and is kept for
  // still standing, outside that number.
  EXPECT_EQ(count(seen, "pushed"), static_cast<std::ptrdiff_t>(kEntriesPerContext) - 1);
  // There are 13 contexts, "c0" to "c12". The bound is generous, since many of the lines kept for
  // a context are among the newest ones anyway.
  EXPECT_LE(read_sync_log_entries(log)->size(), saved_state::kActivityLogCap + 13 * kEntriesPerContext);

  // A new reason is a new line; a copy written ends the refusal, so a later one is logged.
  const auto refusals = [&] {
    std::vector<std::string> errors;
    const auto entries = read_sync_log(log, std::string("c0"));
    EXPECT_THAT(entries, Succeeds());
    for (const auto& entry : *entries) {
      if (const auto* failed = std::get_if<ipc::dto::sync_events::PushFailed>(&entry.event.value)) {
        errors.push_back(failed->error);
      }
    }
    return errors;
  };
  append("c0", refused("another reason"));
  append("c0", refused("another reason"));
  // The new reason is logged once and replaces the old statement. "bad front matter" is then no
  // longer the newest word on this copy, nor among the latest lines of "c0", so the trim drops it.
  EXPECT_EQ(refusals(), std::vector<std::string>{"another reason"});
  // This copy has the same target and artifact as the refusal and ends it. The next refusal is
  // therefore logged although its reason is the same, and the earlier line remains as one of the
  // latest of its context.
  append("c0", event(R"({"kind":"pushed","target_id":"t0","artifact_id":)" + bad + "}"));
  append("c0", refused("another reason"));
  EXPECT_EQ(refusals(), (std::vector<std::string>{"another reason", "another reason"}));
}

// The log's rules written out plainly, for one entry at a time: a refusal states that its
// copy is refused for its reason and a first sync that its target synced once, until a
// copy of the same artifact and target is written or removed; an entry stating again what
// stands is left out, and the trim keeps the newest `cap`, each context's newest few and
// every newest statement that stands.
struct RuleFacts {
  std::optional<std::string> context;
  // What the entry speaks about: one copy, by target and artifact, or the first sync of one
  // target. It is empty for an entry that neither states nor ends anything, such as a pause.
  std::optional<std::string> key;
  // The reason of a refusal. It stays empty for a first sync, so any two first syncs of one target
  // say the same.
  std::string value;
  // True for a statement. A key without it marks an entry that ends what stood under that key.
  bool stands = false;
};

// Works on entries written as objects, the form the cases below use, and not on the array form
// that reading also accepts.
RuleFacts rule_facts(const veltrix::json::Value& entry) {
  RuleFacts facts;
  const veltrix::json::Object& object = entry.as_object();
  if (const auto* context = object.find("context"); context != nullptr && context->is_string()) {
    facts.context = context->as_string();
  }
  const veltrix::json::Object& e = object.find("event")->as_object();
  const auto text = [&](std::string_view name) {
    const auto* found = e.find(name);
    return found != nullptr && found->is_string() ? found->as_string() : std::string();
  };
  // The provider is not part of the key, so a copy in any layout ends the refusal. The artifact
  // goes in as compact JSON, which makes the context and the slug count as well.
  const auto copy = [&] { return "copy " + text("target_id") + " " + veltrix::json::write_compact(*e.find("artifact_id")); };
  const std::string kind = text("kind");
  // A failure that may pass gets no key at all. It is a plain line: it states nothing, and it does
  // not end a refusal of the same copy.
  if (kind == "push_failed" && e.find("not_deployable")->as_bool()) {
    // The whole struct is replaced, so the context read above has to be handed over or it would be
    // lost.
    facts = {facts.context, copy(), text("error"), true};
  } else if (kind == "pushed" || kind == "output_removed") {
    facts.key = copy();
  } else if (kind == "initial_sync_completed") {
    facts = {facts.context, "first " + text("target_id"), "", true};
  }
  return facts;
}

// Works in two steps: it looks back for a statement that the new entry would only repeat, and if
// there is none it appends the entry and trims the list.
void append_by_the_rules(veltrix::json::Array& entries, veltrix::json::Value entry, std::size_t cap) {
  const RuleFacts facts = rule_facts(entry);
  if (facts.stands) {
    for (auto older = entries.rbegin(); older != entries.rend(); ++older) {
      const RuleFacts said = rule_facts(*older);
      if (said.key != facts.key) continue;
      // Only the newest entry with the same key decides. After a refusal "bad", a pushed copy and
      // again "bad", the search meets the push first and stops, so the second refusal is logged.
      // Without the push it would meet the first refusal and return.
      if (said.stands && said.value == facts.value) return;
      break;
    }
  }
  entries.push_back(std::move(entry));
  std::vector<bool> keep(entries.size(), false);
  std::map<std::string, std::size_t> per_context;
  std::set<std::string> seen;
  // Runs from the newest entry to the oldest, with `newer` as the number of entries after this
  // one. Both the count per context and the set of seen keys depend on this direction.
  for (std::size_t newer = 0; newer < entries.size(); ++newer) {
    const std::size_t i = entries.size() - 1 - newer;
    const RuleFacts said = rule_facts(entries[i]);
    if (newer < cap) keep[i] = true;
    // Entries that the cap already keeps count here too, so a context is granted its newest few in
    // total and not that many beyond the cap.
    if (said.context && per_context[*said.context]++ < kEntriesPerContext) keep[i] = true;
    // The key is put into the set before `stands` is looked at. A pushed copy thus marks its key
    // as seen, and an older refusal under it is not kept; testing `stands` first would keep
    // refusals that have ended.
    if (said.key && seen.insert(*said.key).second && said.stands) keep[i] = true;
  }
  std::size_t i = 0;
  // The counter follows the elements, as the predicate is called once for each of them from front
  // to back.
  std::erase_if(entries, [&](const veltrix::json::Value&) { return !keep[i++]; });
}

// Where two lists of entries first differ (their common length when one is longer), or none.
std::optional<std::size_t> first_difference(const veltrix::json::Array& a, const veltrix::json::Array& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    // Giving the position, and not just whether the lists are equal, lets a failed check name the
    // entry at which they part.
    if (!(a[i] == b[i])) return i;
  }
  if (a.size() != b.size()) return n;
  return std::nullopt;
}

// A batch appended at once leaves the file byte for byte as its entries appended one by
// one would, whether the log was written by another hand or by this process, and keeps
// entry for entry what the rules written out plainly keep: the trim and the repeat check
// see the facts of every entry, though only the kept ones are encoded and the copies that
// state nothing that stands keep no key. A small cap keeps the one-by-one appends few.
TEST(SyncLog, ABatchLeavesTheFileAsItsEntriesAppendedOneByOne) {
  constexpr std::size_t kCap = 30;
  const auto agent = [](const std::string& context, int n) {
    return R"({"kind":"agent","context":{"kind":"named","slug":")" + context + R"("},"slug":"a)" +
           std::to_string(n) + "\"}";
  };
  const auto target = [](int t) { return "t" + std::to_string(t); };
  const auto pushed = [&](int t, const std::string& context, int n) {
    return event(R"({"kind":"pushed","target_id":")" + target(t) + R"(","artifact_id":)" + agent(context, n) + "}");
  };
  const auto removed = [&](int t, const std::string& context, int n) {
    return event(R"({"kind":"output_removed","target_id":")" + target(t) + R"(","artifact_id":)" +
                 agent(context, n) + R"(,"provider":"codex"})");
  };
  const auto refused = [&](int t, const std::string& context, int n, const std::string& why) {
    return event(R"({"kind":"push_failed","target_id":")" + target(t) + R"(","artifact_id":)" + agent(context, n) +
                 R"(,"error":")" + why + R"(","transient":false,"not_deployable":true})");
  };
  // Not a refusal: the flag is false, so this line has no key and falls under the cap and the
  // context rule alone.
  const auto failed = [&](int t, const std::string& context, int n) {
    return event(R"({"kind":"push_failed","target_id":")" + target(t) + R"(","artifact_id":)" + agent(context, n) +
                 R"(,"error":"offline","transient":true,"not_deployable":false})");
  };
  const auto first_sync = [&](int t) {
    return event(R"({"kind":"initial_sync_completed","target_id":")" + target(t) + R"("})");
  };
  using Batch = std::vector<std::pair<std::optional<std::string>, SyncEvent>>;
  // Puts one entry on a line, unlike the indented form the append writes, so a case that starts
  // from it begins with a layout that is not the log's own.
  const auto history = [](const std::vector<std::string>& entries) {
    std::string stored = R"({"_veltrix_store_version": 1, "entries": {"entries": [)";
    for (std::size_t i = 0; i < entries.size(); ++i) stored += (i > 0 ? ",\n" : "") + entries[i];
    return stored + "]}}";
  };
  struct Case {
    std::string name;
    // An empty text means that no file exists at first, which differs from a file with an empty
    // history.
    std::string stored;  // the log another hand wrote, or none
    std::vector<Batch> batches;
  };
  std::vector<Case> cases;

  {  // Refusals that stand through a long batch, end, state a new reason or repeat.
    // The same artifact refused for targets 0 and 1 makes two separate statements. With 61 lines
    // after them and a cap of 30, the four refusals remain for standing, as the copies 10 to 69
    // touch none of them.
    Batch first{{"c0", refused(0, "c0", 1, "bad")}, {"c0", refused(0, "c0", 2, "bad")},
                {"c0", refused(0, "c0", 3, "bad")}, {"c0", refused(1, "c0", 1, "bad")}};
    for (int n = 10; n < 70; ++n) first.emplace_back("c0", pushed(0, "c0", n));
    first.emplace_back("c0", failed(0, "c0", 4));
    // In turn: the copy ends the refusal of artifact 1, artifact 2 repeats and is left out,
    // artifact 3 has a new reason, and the removal ends the one for target 1. Artifact 5 is
    // refused, written and refused again, so both refusals are logged. Artifact 1 is logged anew
    // because its refusal has ended.
    Batch second{{"c0", pushed(0, "c0", 1)},          {"c0", refused(0, "c0", 2, "bad")},
                 {"c0", refused(0, "c0", 3, "worse")}, {"c0", removed(1, "c0", 1)},
                 {"c0", refused(0, "c0", 5, "bad")},   {"c0", pushed(0, "c0", 5)},
                 {"c0", refused(0, "c0", 5, "bad")},   {"c0", refused(0, "c0", 1, "bad")}};
    for (int n = 0; n < 50; ++n) second.emplace_back("c1", pushed(2, "c1", n));
    cases.push_back({"refusals", history({}), {first, second}});
  }
  {  // Each context's latest lines beyond the newest, among lines of no context.
    Batch first;
    // 23 rounds of seven lines make 161 entries. The newest 30 reach back little more than four
    // rounds, so older lines of a context stay through the context rule, while older pauses
    // without a context go.
    for (int n = 0; n < 23; ++n) {
      for (int c = 0; c < 6; ++c) first.emplace_back("c" + std::to_string(c), pushed(c, "c" + std::to_string(c), n));
      first.emplace_back(std::nullopt, paused(target(n)));
    }
    Batch second;
    // Three contexts get newer lines that push out their oldest kept ones, and the other three get
    // none. The 40 lines of "c99" then fill the whole cap, so the rest depend on the context rule.
    for (int c = 0; c < 3; ++c) {
      for (int n = 23; n < 28; ++n) second.emplace_back("c" + std::to_string(c), pushed(c, "c" + std::to_string(c), n));
    }
    for (int n = 0; n < 40; ++n) second.emplace_back("c99", pushed(99, "c99", n));
    cases.push_back({"contexts", "", {first, second}});
  }
  {  // The cap over a history of plain lines.
    std::vector<std::string> stored;
    for (int n = 0; n < 20; ++n) {
      stored.push_back(R"({"at": ")" + std::to_string(n) +
                       R"(", "context": null, "event": {"kind": "target_paused", "target_id": "t"}})");
    }
    Batch first;
    // The batch alone is larger than the cap: the 20 stored lines and the first 30 new ones go,
    // which leaves "t30" to "t59". The next ten lines then push out "t30" to "t39".
    for (int n = 0; n < 60; ++n) first.emplace_back(std::nullopt, paused(target(n)));
    Batch second;
    for (int n = 0; n < 10; ++n) second.emplace_back("c0", paused(target(n)));
    cases.push_back({"cap", history(stored), {first, second}});
  }
  {  // First syncs, one of them stored already, logged once each among many copies.
    const std::vector<std::string> stored = {
        R"({"at": "0", "context": "c1", "event": {"kind": "initial_sync_completed", "target_id": "t1"}})",
        R"({"at": "1", "context": "c0", "event": {"kind": "push_failed", "target_id": "t0", "artifact_id": )" +
            agent("c0", 7) + R"(, "error": "bad", "transient": false, "not_deployable": true}})"};
    // Both lines repeat what the stored history already says and must be left out, so the facts of
    // entries written by another hand have to be known before the first append.
    Batch first{{"c1", first_sync(1)}, {"c0", refused(0, "c0", 7, "bad")}};
    for (int t = 2; t < 14; ++t) {
      first.emplace_back("c" + std::to_string(t), first_sync(t));
      for (int n = 0; n < 3; ++n) first.emplace_back("c" + std::to_string(t), pushed(t, "c" + std::to_string(t), n));
    }
    // Two of the three first syncs repeat earlier ones. The one of "t41" is new and is then
    // followed by 40 copies, more than the cap, so it stays as a standing statement.
    Batch second{{"c2", first_sync(2)}, {"c41", first_sync(41)}, {"c1", first_sync(1)}};
    for (int n = 0; n < 40; ++n) second.emplace_back("c41", pushed(41, "c41", n));
    cases.push_back({"first syncs", history(stored), {first, second}});
  }

  {  // A first sync's many copies beside refusals that stand: copies of the refused artifact
     // end them in any layout, for their own target only, and the refusals then say it again.
    const std::vector<std::string> stored = {
        R"({"at": "0", "context": "c0", "event": {"kind": "push_failed", "target_id": "t0", "artifact_id": )" +
            agent("c0", 7) + R"(, "error": "bad", "transient": false, "not_deployable": true}})",
        R"({"at": "1", "context": "c0", "event": {"kind": "push_failed", "target_id": "t1", "artifact_id": )" +
            agent("c0", 7) + R"(, "error": "bad", "transient": false, "not_deployable": true}})",
        R"({"at": "2", "context": "c0", "event": {"kind": "pushed", "target_id": "t2", "artifact_id": )" +
            agent("c0", 7) + "}}"};
    // The refusal for target 1 is already stored and left out. The newest stored word on target 2
    // is a pushed copy, so its refusal is logged.
    Batch first{{"c0", first_sync(0)}, {"c0", refused(1, "c0", 7, "bad")}, {"c0", refused(2, "c0", 7, "bad")}};
    for (int n = 0; n < 120; ++n) {
      // The context is part of the artifact, so the copy with n = 7 belongs to "c3" and does not
      // end the refusal of number 7 in "c0".
      const std::string context = "c" + std::to_string(n % 4);
      first.emplace_back(context, pushed(0, context, n));
      // Nothing has ended this refusal, so it is still a repeat after 60 copies in the same batch.
      // The removal at n = 90 does end the one for target 1.
      if (n == 60) first.emplace_back("c0", refused(0, "c0", 7, "bad"));
      if (n == 90) first.emplace_back("c0", removed(1, "c0", 7));
    }
    // Number 8 of "c0" was written in the loop, but for target 0, which has no bearing on this
    // refusal for target 3. The first sync after it is a repeat.
    first.emplace_back("c0", refused(3, "c0", 8, "bad"));
    first.emplace_back("c0", first_sync(0));
    // The first of these is logged again because of the removal in the batch before, and the
    // second still stands and is left out.
    Batch second{{"c0", refused(1, "c0", 7, "bad")}, {"c0", refused(0, "c0", 7, "bad")}};
    for (int n = 0; n < 60; ++n) second.emplace_back("c5", pushed(3, "c5", n));
    second.emplace_back("c0", refused(3, "c0", 8, "bad"));
    // Ends the refusal that stood through the 60 copies above, so from here the trim no longer has
    // to hold on to it.
    second.emplace_back("c0", pushed(3, "c0", 8));
    cases.push_back({"a first sync beside refusals", history(stored), {first, second}});
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path batched = dir / "batched.json";
    const fs::path single = dir / "single.json";
    if (!c.stored.empty()) {
      write_file(batched, c.stored);
      write_file(single, c.stored);
    }
    // The model starts from the stored values and is then carried on by its own rules. It is not
    // read again between batches, so a difference in the first batch also shows in the second.
    auto ruled = saved_state::read_activity_values(batched);
    ASSERT_THAT(ruled, Succeeds());
    // A fixed start instead of the clock gives the same times in every run. The step of one and a
    // half seconds below brings in fractions, which the two ways of appending have to write alike.
    auto at = std::chrono::system_clock::time_point{} + std::chrono::hours(24 * 365 * 56);
    for (const Batch& batch : c.batches) {
      std::vector<LoggedEvent> events;
      // The reference matters: the list below keeps the address of the event, which must be that
      // of the element in the batch and not of a copy that ends with the loop step.
      for (const auto& [context, e] : batch) {
        at += std::chrono::milliseconds(1500);
        events.push_back({&e, at, context});
        const SyncLogEntryDto entry{util::rfc3339_text(at), context, e};
        ASSERT_TRUE(append_sync_log_entry(single, entry, kCap));
        // The model gets the same entry and time as the single append, as a JSON value in the form
        // in which it is stored.
        append_by_the_rules(*ruled, veltrix::record::to_value(entry), kCap);
      }
      ASSERT_THAT(append_sync_log_events(batched, events, kCap), Succeeds());
      EXPECT_TRUE(veltrix::testing::same_text(read_file(batched), read_file(single)));
      const auto kept = saved_state::read_activity_values(batched);
      ASSERT_THAT(kept, Succeeds());
      // The two files were compared byte for byte above. This check sets the content against the
      // model, which would catch a mistake that both ways of appending share.
      EXPECT_EQ(first_difference(*kept, *ruled), std::nullopt);
    }
  }
}

// A copy's events fold into its first line per kind, target, layout and artifact, which
// takes the first backup a folded one names; every other event passes in its place.
TEST(SyncLog, ACopysEventsFoldIntoItsFirstLineWithTheFirstBackup) {
  // An empty provider leaves the member out altogether. `more` goes in just before the closing
  // brace, so it has to start with a comma.
  const auto copy = [](std::string_view kind, std::string_view target, std::string_view provider, int n,
                       std::string_view more = "") {
    return event(R"({"kind":")" + std::string(kind) + R"(","target_id":")" + std::string(target) +
                 R"(","artifact_id":{"kind":"skill","context":{"kind":"named","slug":"c"},"slug":"s)" +
                 std::to_string(n) + "\"}" + (provider.empty() ? "" : R"(,"provider":")" + std::string(provider) + "\"") +
                 std::string(more) + "}");
  };
  const std::string kept_file = R"(,"backup":"a.md.veltrix-backup","user_file":true)";
  const std::vector<SyncEvent> events = {
      copy("pushed", "t0", "", 1),
      copy("pushed", "t0", "", 1, kept_file),          // folded: its backup goes to the first line
      copy("pushed", "t0", "", 1, R"(,"backup":"later")"),  // folded, a backup taken already
      copy("pushed", "t0", "codex", 1),                // another layout
      copy("pushed", "t1", "", 1),                     // another target
      copy("pushed", "t0", "", 2),                     // another artifact
      copy("output_removed", "t0", "", 1),             // another kind
      paused("t0"),
      copy("output_removed", "t0", "", 1),             // folded
      copy("pushed", "t0", "codex", 1),                // folded
      paused("t0"),                                    // not a copy: never folded
      copy("pushed", "t0", "", 2, kept_file),          // folded, its backup on the line of s2
  };
  // Of the twelve events, those at 1, 2, 8, 9 and 11 fold into earlier lines. The other seven keep
  // their order, both pauses included.
  std::vector<SyncEvent> expected = {events[0], events[3], events[4], events[5], events[6], events[7], events[10]};
  // The first line named no backup, so it takes the one of the event at 1 along with its
  // `user_file` flag. The event at 2 comes too late, and its "later" is dropped.
  auto& first = std::get<ipc::dto::sync_events::Pushed>(expected[0].value);
  first.backup = "a.md.veltrix-backup";
  first.user_file = true;
  // The fourth expected line is the copy of "s2". The last event folds into it across all the
  // lines between them, so folding is not limited to neighbours.
  auto& second = std::get<ipc::dto::sync_events::Pushed>(expected[3].value);
  second.backup = "a.md.veltrix-backup";
  second.user_file = true;
  EXPECT_EQ(fold_copy_events(events), expected);
}

TEST(SyncLog, ClearingKeepsOtherMembersAndRefusesAnInvalidLog) {
  TempDir dir;
  const fs::path log = dir / "sync-log.json";
  // Clearing a log that does not exist succeeds and writes an empty history, which then reads as
  // no entries.
  ASSERT_TRUE(clear_stored_log(log));
  EXPECT_EQ(read_file(log), "{\n  \"_veltrix_store_version\": 1,\n  \"entries\": {\n    \"entries\": []\n  }\n}");
  EXPECT_EQ(read_sync_log_entries(log)->size(), 0u);

  // A history without its "entries" member is invalid. Clearing refuses it and does not write an
  // empty log over it, so the bytes stay as they were.
  write_file(log, R"({"_veltrix_store_version": 1})");
  EXPECT_THAT(clear_stored_log(log), FailsWith("Activity history is invalid; its original file was preserved"));
  EXPECT_EQ(read_file(log), R"({"_veltrix_store_version": 1})");
}

}  // namespace
}  // namespace veltrix_lib::sync::log
