#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "core/json/reader.hpp"
#include "core/record/record.hpp"

namespace veltrix::record {
namespace {

struct Request {
  std::string id;
  std::optional<std::string> label;
  friend bool operator==(const Request&, const Request&) = default;
};

// The same fields, readable by position too.
struct Row {
  std::string id;
  std::optional<std::string> label;
  friend bool operator==(const Row&, const Row&) = default;
};

}  // namespace

template <>
inline const auto record_of<Request> = record("Request", "veltrix::record::tests", object_only,
                                              field("id", &Request::id), field("label", &Request::label));
template <>
inline const auto record_of<Row> =
    record("Row", "veltrix::record::tests", field("id", &Row::id), field("label", &Row::label));

namespace {

json::Value parsed(std::string_view text) { return json::parse(text).value(); }

template <class T>
std::string failure(std::string_view text) {
  auto r = decode<T>(parsed(text));
  return r ? std::string() : r.error();
}

TEST(ObjectOnly, EveryValueButAnObjectFailsNamingTheRecord) {
  struct Case {
    std::string_view json;
    std::string request;  // empty: decodes
    std::string row;
  };
  for (const Case& c : std::initializer_list<Case>{
           {R"({"id":"a"})", "", ""},
           {R"(["a",null])", "invalid type: sequence, expected struct Request", ""},
           {R"([])", "invalid type: sequence, expected struct Request",
            "invalid length 0, expected struct Row with 2 elements"},
           {R"("a")", "invalid type: string \"a\", expected struct Request",
            "invalid type: string \"a\", expected struct Row"},
           {R"(null)", "invalid type: null, expected struct Request", "invalid type: null, expected struct Row"},
           {R"(7)", "invalid type: integer `7`, expected struct Request",
            "invalid type: integer `7`, expected struct Row"},
           {R"({})", "missing field `id`", "missing field `id`"},
       }) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(failure<Request>(c.json), c.request);
    EXPECT_EQ(failure<Row>(c.json), c.row);
  }
}

TEST(ObjectOnly, ReachesRecordsInsideListsAndOptionals) {
  EXPECT_EQ(failure<std::vector<Request>>(R"([{"id":"a"},["b"]])"),
            "invalid type: sequence, expected struct Request");
  EXPECT_EQ(failure<std::optional<Request>>(R"(["b"])"), "invalid type: sequence, expected struct Request");
  auto none = decode<std::optional<Request>>(parsed("null"));
  ASSERT_TRUE(none) << none.error();
  EXPECT_EQ(*none, std::nullopt);
}

TEST(ObjectOnly, WritingAndDescriptionAreUnchanged) {
  EXPECT_EQ(to_json_text(Request{"a", std::nullopt}), R"({"id":"a","label":null})");
  TypeCollection with_policy, without;
  describe<Request>(with_policy);
  describe<Row>(without);
  const NamedType* request = with_policy.find("veltrix::record::tests::Request");
  const NamedType* row = without.find("veltrix::record::tests::Row");
  ASSERT_NE(request, nullptr);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(request->definition, row->definition);
}

}  // namespace
}  // namespace veltrix::record
