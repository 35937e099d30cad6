// The untagged form: the held alternative is written alone, an object or a bare
// string, and the whole is described as the type it names, registering nothing.
#include "core/record/untagged.hpp"

#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "core/json/writer.hpp"
#include "core/record/record.hpp"

namespace veltrix::record {
namespace {

struct Refusal {
  std::string reason;
};

struct Failure {
  std::variant<Refusal, std::string> value;
};

}  // namespace

template <>
inline const auto record_of<Refusal> = record("Refusal", "veltrix::record::tests", field("reason", &Refusal::reason));
template <>
inline const auto record_of<Failure> =
    untagged("Failure", "veltrix::record::tests", &Failure::value, described_as<std::string>);

namespace {

TEST(Untagged, WritesTheHeldAlternativeAlone) {
  struct Case {
    Failure failure;
    std::string_view json;
    std::string_view debug;
  };
  for (const Case& c : {Case{{Refusal{"busy"}}, R"({"reason":"busy"})", R"(Refusal { reason: "busy" })"},
                        Case{{std::string("no \"file\"")}, R"("no \"file\"")", R"("no \"file\"")"}}) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(to_json_text(c.failure), c.json);
    EXPECT_EQ(json::write_compact(to_value(c.failure)), c.json);
    EXPECT_EQ(debug_text(c.failure), c.debug);
  }
}

TEST(Untagged, DescribedAsTheNamedTypeOnly) {
  TypeCollection types;
  EXPECT_EQ(describe<Failure>(types), describe<std::string>(types));
  EXPECT_EQ(types.find("veltrix::record::tests::Failure"), nullptr);
  EXPECT_EQ((describe_result<int, Failure>(types)), describe_result<int>(types));
}

}  // namespace
}  // namespace veltrix::record
