/*
 * Decodes the same JSON into two records that differ only in refuse_unknown_members, to show what
 * that option changes and what it leaves alone. Strict declares the option and Lenient does not;
 * each row of the table holds the expected message for both. A second test checks that the option
 * is visible in Strict's type description and that Lenient has no attributes.
 */
#include <string>

#include <gtest/gtest.h>

#include "core/json/reader.hpp"
#include "core/record/record.hpp"

namespace veltrix::record {
namespace {

struct Strict {
  std::uint32_t version = 0;
  std::string account;
  friend bool operator==(const Strict&, const Strict&) = default;
};

// Must keep the same fields in the same order as Strict, so that a difference in outcome can come
// only from the option.
struct Lenient {
  std::uint32_t version = 0;
  std::string account;
  friend bool operator==(const Lenient&, const Lenient&) = default;
};

}  // namespace

template <>
inline const auto record_of<Strict> = record("Strict", "veltrix::record::tests", refuse_unknown_members,
                                             field("version", &Strict::version), field("account", &Strict::account));
template <>
inline const auto record_of<Lenient> = record("Lenient", "veltrix::record::tests", field("version", &Lenient::version),
                                              field("account", &Lenient::account));

namespace {

template <class T>
std::string failure(std::string_view text) {
  // The parse result is taken with value() and no check, so every text in the table has to be
  // valid JSON.
  auto r = decode<T>(json::parse(text).value());
  return r ? std::string() : r.error();
}

TEST(RefuseUnknownMembers, AMemberOfNoFieldFailsOnlyWhereDeclared) {
  struct Case {
    std::string_view json;
    std::string strict;  // empty: decodes
    std::string lenient;
  };
  // "Account" shows the order of checks: Strict stops at the unknown member while visiting
  // members, and Lenient skips it and later finds `account` missing. The sequence rows give both
  // records the same answer, because elements there have no names to refuse.
  for (const Case& c : std::initializer_list<Case>{
           {R"({"version":1,"account":"x"})", "", ""},
           {R"({"version":1,"account":"x","extra":0})", "unknown field `extra`, expected `version` or `account`", ""},
           {R"({"Account":"x","version":1})", "unknown field `Account`, expected `version` or `account`",
            "missing field `account`"},
           {R"({"version":1})", "missing field `account`", "missing field `account`"},
           {R"([1,"x"])", "", ""},
           {R"([1,"x",0])", "invalid length 3, expected fewer elements in array",
            "invalid length 3, expected fewer elements in array"},
       }) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(failure<Strict>(c.json), c.strict);
    EXPECT_EQ(failure<Lenient>(c.json), c.lenient);
  }
}

TEST(RefuseUnknownMembers, TheDescriptionCarriesThePolicy) {
  TypeCollection types;
  describe<Strict>(types);
  describe<Lenient>(types);
  // Dereferences the lookup directly, so a type must be described into `types` before its path is
  // asked for.
  const auto attributes_of = [&](std::string_view path) {
    return std::get<StructType>(types.find(path)->definition->kind).attributes;
  };
  EXPECT_EQ(attributes_of("veltrix::record::tests::Strict"), (Attributes{{"deny_unknown_fields", true}}));
  EXPECT_TRUE(attributes_of("veltrix::record::tests::Lenient").empty());
}

}  // namespace
}  // namespace veltrix::record
