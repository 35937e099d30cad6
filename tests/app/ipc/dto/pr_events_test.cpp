// The pull-request event and the records it carries: compact texts, value forms and
// reading back from value trees, the way the activity log reads them.
#include "app/ipc/dto/pr_events.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/lib/events.hpp"
#include "core/json/writer.hpp"
#include "dto_test_support.hpp"
#include "pr_event_fixtures.hpp"

namespace veltrix_lib::ipc::dto {
namespace {

using namespace testing;
using pr_events::PrEvent;
namespace record = veltrix::record;
namespace json = veltrix::json;

std::string value_text(const auto& v) { return json::write_compact(record::to_value(v)); }

// Whether `text` decodes from its value tree; the error text when it does not.
template <class T>
record::Decoded<T> read(std::string_view text) {
  return record::decode<T>(parsed(text));
}

TEST(PrEventRecord, EveryKindWritesBothFormsAndReadsBack) {
  const auto cases = fixture_events();
  ASSERT_EQ(cases.size(), 28u);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& [event, compact] = cases[i];
    SCOPED_TRACE(compact);
    EXPECT_EQ(event.value.index(), i);
    EXPECT_EQ(record::to_json_text(event), compact);
    // The value form holds the same members; its object keys come out in byte order.
    const json::Value value = record::to_value(event);
    EXPECT_EQ(value, parsed(compact));
    EXPECT_EQ(json::write_compact(value), json::write_compact(parsed(compact)));
    EXPECT_EQ(pr_events::kind_name(event), value.as_object().find("kind")->as_string());
    auto back = record::decode<PrEvent>(value);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, event);
  }
}

TEST(PrEventRecord, TheValueFormPutsTheTagAmongTheFields) {
  EXPECT_EQ(value_text(PrEvent{pr_events::PrUpdated{12, 3}}), R"({"commit_count":3,"kind":"pr_updated","pr_number":12})");
  EXPECT_EQ(value_text(PrEvent{pr_events::PrPolledFailed{"", true}}),
            R"({"error":"","kind":"pr_polled_failed","transient":true})");
}

TEST(PrEventRecord, OnlyTheThreeLiveKindsAreNeverLogged) {
  std::vector<std::string> unlogged;
  for (const auto& c : fixture_events()) {
    const std::string kind = lib::events::event_kind(c.event);
    EXPECT_EQ(kind, pr_events::kind_name(c.event));
    if (!lib::events::is_logged(EventChannel::pr, kind)) unlogged.push_back(kind);
  }
  EXPECT_EQ(unlogged, (std::vector<std::string>{"pr_pull_head_advanced", "pr_refreshing", "pr_refresh_complete"}));
}

std::string all_kind_names() {
  std::string names;
  for (const auto& c : fixture_events()) {
    names += names.empty() ? "one of `" : ", `";
    names += pr_events::kind_name(c.event);
    names += '`';
  }
  return names;
}

TEST(PrEventRecord, ReadingFromAValueTree) {
  struct Case {
    std::string_view json;
    std::optional<PrEvent> reads;
    std::string error = {};
  };
  const std::vector<Case> cases = {
      {R"({"pr_number":3,"kind":"pr_merged"})", PrEvent{pr_events::PrMerged{3}}},
      {R"({"kind":"pr_refreshing","extra":[1,{}]})", PrEvent{pr_events::PrRefreshing{}}},
      {R"({"kind":"pr_polled_state_changed","pr_number":5,"new_state":"conflict"})",
       PrEvent{pr_events::PrPolledStateChanged{5, std::nullopt, pr::PrStateDto::Conflict}}},
      {R"({"kind":"pr_closed","pr_number":4294967295})", PrEvent{pr_events::PrClosed{4294967295u}}},
      {R"({"kind":"pr_merged"})", std::nullopt, "missing field `pr_number`"},
      {R"({"kind":"pr_gone"})", std::nullopt, "unknown variant `pr_gone`, expected " + all_kind_names()},
      {R"({"pr_number":3})", std::nullopt, "missing field `kind`"},
      {"5", std::nullopt, "invalid type: integer `5`, expected internally tagged enum PrEvent"},
      {R"({"kind":"pr_merged","pr_number":4294967296})", std::nullopt, "invalid value: integer `4294967296`, expected u32"},
      {R"({"kind":"pr_merged","pr_number":-1})", std::nullopt, "invalid value: integer `-1`, expected u32"},
      {R"({"kind":"pr_merged","pr_number":7.0})", std::nullopt, "invalid type: floating point `7.0`, expected u32"},
      {R"({"kind":"pr_polled_state_changed","pr_number":5,"old_state":"closed","new_state":"open"})", std::nullopt,
       "unknown variant `closed`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    auto event = read<PrEvent>(c.json);
    if (c.reads) {
      ASSERT_TRUE(event) << event.error();
      EXPECT_EQ(*event, *c.reads);
    } else {
      ASSERT_FALSE(event) << record::debug_text(*event);
      EXPECT_NE(event.error().find(c.error), std::string::npos) << event.error();
    }
  }
}

TEST(PrSummaryRecord, WritesEveryKeyFromNumberToHtmlUrl) {
  EXPECT_EQ(record::to_json_text(fixture_summary()), kFixtureSummaryText);
  const std::string stored = value_text(fixture_summary());
  EXPECT_TRUE(stored.starts_with(R"({"body":)")) << stored;
  EXPECT_TRUE(stored.ends_with(R"("workflow_types":[]})")) << stored;
}

TEST(PrSummaryRecord, ReadingFromAValueTree) {
  const json::Value whole = record::to_value(fixture_summary());
  auto without = [&](std::initializer_list<std::string_view> keys) {
    json::Object o = whole.as_object();
    for (auto key : keys) o.erase(std::string(key));
    return json::write_compact(json::Value(std::move(o)));
  };
  auto with = [&](std::string_view key, std::string_view value) {
    json::Object o = whole.as_object();
    o.insert_or_assign(std::string(key), parsed(value));
    return json::write_compact(json::Value(std::move(o)));
  };
  auto old = read<pr::PrSummaryDto>(without({"registry", "memory_meta", "workflow_types", "workflow_denylist", "origins"}));
  ASSERT_TRUE(old) << old.error();
  EXPECT_EQ(*old, fixture_summary());
  auto extra = read<pr::PrSummaryDto>(with("reviewers", R"(["a"])"));
  ASSERT_TRUE(extra) << extra.error();
  EXPECT_EQ(*extra, fixture_summary());

  struct Refusal {
    std::string json;
    std::string error;
  };
  for (const Refusal& r : std::vector<Refusal>{
           {without({"branch"}), "missing field `branch`"},
           {without({"html_url"}), "missing field `html_url`"},
           {with("state", R"("closed")"),
            "unknown variant `closed`, expected one of `open`, `conflict`, `ready_to_merge`, `merged_pending_pull`"},
           {with("workflow_types", "null"), "expected a sequence"},
           {with("origins", "null"), "expected a sequence"},
           {"[]", "invalid length 0, expected struct PrSummaryDto with 13 elements"},
       }) {
    SCOPED_TRACE(r.json);
    auto s = read<pr::PrSummaryDto>(r.json);
    ASSERT_FALSE(s);
    EXPECT_NE(s.error().find(r.error), std::string::npos) << s.error();
  }
}

TEST(GhUserRecord, LeavesAbsentKeysOutAndReadsThemAsNone) {
  const pr::GhUserDto bare{std::nullopt, std::nullopt, "octo", "https://a.test/o.png"};
  EXPECT_EQ(record::to_json_text(bare), R"({"login":"octo","avatar_url":"https://a.test/o.png"})");
  EXPECT_EQ(value_text(fixture_user()),
            R"({"account_id":"1001","avatar_url":"https://a.test/o.png","display_name":"Octo Cat","login":"octo"})");
  struct Case {
    std::string_view json;
    std::optional<pr::GhUserDto> reads;
    std::string error = {};
  };
  for (const Case& c : std::vector<Case>{
           {R"({"login":"octo","avatar_url":"https://a.test/o.png","plan":"pro"})", bare},
           {R"({"account_id":null,"display_name":null,"login":"octo","avatar_url":"https://a.test/o.png"})", bare},
           {R"({"avatar_url":"https://a.test/o.png"})", std::nullopt, "missing field `login`"},
           {R"({"login":"octo"})", std::nullopt, "missing field `avatar_url`"},
       }) {
    SCOPED_TRACE(c.json);
    auto user = read<pr::GhUserDto>(c.json);
    if (c.reads) {
      ASSERT_TRUE(user) << user.error();
      EXPECT_EQ(*user, *c.reads);
    } else {
      ASSERT_FALSE(user);
      EXPECT_EQ(user.error(), c.error);
    }
  }
}

TEST(PrLogEntryRecord, WritesAtEventSummaryAndReadsItsValueForm) {
  const pr_events::PrLogEntryDto row{"2024-05-01T10:20:30Z", PrEvent{pr_events::PrUpdated{12, 3}}, "PR #12"};
  EXPECT_EQ(record::to_json_text(row),
            R"({"at":"2024-05-01T10:20:30Z","event":{"kind":"pr_updated","pr_number":12,"commit_count":3},)"
            R"("context_summary":"PR #12"})");
  auto back = record::decode<pr_events::PrLogEntryDto>(record::to_value(row));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, row);
  auto missing = read<pr_events::PrLogEntryDto>(R"({"at":"a","event":{"kind":"pr_refreshing"}})");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "missing field `context_summary`");
}

}  // namespace
}  // namespace veltrix_lib::ipc::dto
