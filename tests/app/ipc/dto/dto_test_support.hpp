#pragma once
// Helpers shared by the record tests of app/ipc/dto: parsing JSON text into the
// values decoders read, and decoding one command argument the way the command
// bridge does.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/reader.hpp"
#include "core/json/value.hpp"
#include "core/record/argument.hpp"
#include "core/record/description.hpp"
#include "core/record/record.hpp"

namespace veltrix_lib::ipc::dto::testing {

inline veltrix::json::Value parsed(std::string_view text) {
  auto v = veltrix::json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : veltrix::json::Value();
}

// The arguments object {key: <json>}.
inline veltrix::record::CommandArgs arguments_with(std::string_view key, std::string_view json) {
  veltrix::json::Object args;
  args.insert_or_assign(std::string(key), parsed(json));
  return veltrix::record::CommandArgs(veltrix::json::Value(std::move(args)));
}

// The command's error reply for the argument, or "" when it decodes.
template <class T>
std::string argument_reply(std::string_view command, std::string_view key, const veltrix::record::CommandArgs& args) {
  auto r = veltrix::record::decode_argument<T>(command, key, args);
  return r ? std::string() : r.error();
}

template <class T>
std::string argument_reply(std::string_view command, std::string_view key, std::string_view json) {
  return argument_reply<T>(command, key, arguments_with(key, json));
}

// One case of a reader table: a stored text and either what it reads (checked by
// `check`) or the error it fails with, exactly or as a part of the message.
template <class T>
struct ReadRow {
  std::string name;
  std::string json;
  std::string error;  // empty: reads
  std::function<void(const T&)> check = nullptr;
  bool exact = false;
};

// Reads every row as buffered content, the way the activity log reads stored events.
template <class T>
void expect_read_rows(const std::vector<ReadRow<T>>& rows) {
  for (const ReadRow<T>& row : rows) {
    SCOPED_TRACE(row.name);
    auto read = veltrix::record::decode_buffered<T>(parsed(row.json));
    if (row.error.empty()) {
      if (!read) {
        ADD_FAILURE() << "failed: " << read.error();
      } else if (row.check) {
        row.check(*read);
      }
    } else if (read) {
      ADD_FAILURE() << "read although it should fail with " << row.error;
    } else if (row.exact) {
      EXPECT_EQ(read.error(), row.error);
    } else {
      EXPECT_NE(read.error().find(row.error), std::string::npos) << read.error();
    }
  }
}

// Whether `value`, read as buffered content, gives `expected`; a failure shows the
// message, or the debug texts of what was read and what was wanted.
template <class T>
::testing::AssertionResult reads_back_as(const veltrix::json::Value& value, const T& expected) {
  auto read = veltrix::record::decode_buffered<T>(value);
  if (!read) return ::testing::AssertionFailure() << "failed: " << read.error();
  if (*read == expected) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "read   " << veltrix::record::debug_text(*read) << "\nwanted "
                                       << veltrix::record::debug_text(expected);
}

inline constexpr std::string_view kKindNames =
    "one of `content`, `prompt`, `flow`, `context`, `skill`, `command`, `agent`, `memory`";

inline std::string unknown_kind(std::string_view name) {
  return "unknown variant `" + std::string(name) + "`, expected " + std::string(kKindNames);
}

// Descriptions: a by-name reference, the inline text type, the standard list form.
inline veltrix::record::TypeDesc by_name(std::string_view path) {
  return veltrix::record::TypeDesc{veltrix::record::ReferenceType{std::string(path), {}, false, std::nullopt}};
}

inline veltrix::record::TypeDesc text_desc() {
  using namespace veltrix::record;
  return TypeDesc{ReferenceType{std::string(kTextPath), {}, true, Box<TypeDesc>(primitive(Primitive::string))}};
}

inline veltrix::record::TypeDesc list_desc(veltrix::record::TypeDesc element) {
  using namespace veltrix::record;
  std::vector<GenericArg> args;
  args.push_back(GenericArg{"T", Box<TypeDesc>(element)});
  return TypeDesc{ReferenceType{std::string(kListPath), std::move(args), true,
                                Box<TypeDesc>(TypeDesc{ListType{Box<TypeDesc>(element), std::nullopt, false}})}};
}

inline veltrix::record::TypeDesc map_desc(veltrix::record::TypeDesc value) {
  using namespace veltrix::record;
  std::vector<GenericArg> args;
  args.push_back(GenericArg{"K", Box<TypeDesc>(text_desc())});
  args.push_back(GenericArg{"V", Box<TypeDesc>(value)});
  return TypeDesc{ReferenceType{std::string(kMapPath), std::move(args), true,
                                Box<TypeDesc>(TypeDesc{MapType{Box<TypeDesc>(text_desc()), Box<TypeDesc>(value)}})}};
}

inline veltrix::record::TypeDesc result_desc(veltrix::record::TypeDesc ok) {
  using namespace veltrix::record;
  std::vector<GenericArg> args;
  args.push_back(GenericArg{"T", Box<TypeDesc>(std::move(ok))});
  args.push_back(GenericArg{"E", Box<TypeDesc>(text_desc())});
  return TypeDesc{ReferenceType{std::string(kResultPath), std::move(args), false, std::nullopt}};
}

// A described field or variant: its name, type, doc text ("*" leaves it unchecked),
// never optional and without attributes.
struct FieldRow {
  std::string_view name;
  veltrix::record::TypeDesc type;
  std::string_view doc = "*";
};

struct VariantRow {
  std::string_view name;
  std::string_view doc = "*";
  std::vector<FieldRow> fields = {};  // none: a unit variant
};

inline void expect_fields(const veltrix::record::FieldsShape& shape, const std::vector<FieldRow>& rows) {
  using namespace veltrix::record;
  if (rows.empty()) {
    EXPECT_EQ(shape, FieldsShape(UnitShape{}));
    return;
  }
  const auto& fields = std::get<std::vector<NamedField>>(shape);
  ASSERT_EQ(fields.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(fields[i].name, rows[i].name);
    if (rows[i].doc != "*") {
      EXPECT_EQ(fields[i].field.doc, rows[i].doc);
    }
    EXPECT_FALSE(fields[i].field.doc.empty());
    EXPECT_EQ(**fields[i].field.type, rows[i].type);
    EXPECT_FALSE(fields[i].field.optional);
    EXPECT_TRUE(fields[i].field.attributes.empty());
  }
}

inline void expect_variants(const veltrix::record::EnumType& e, const std::vector<VariantRow>& rows) {
  ASSERT_EQ(e.variants.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(e.variants[i].name, rows[i].name);
    if (rows[i].doc != "*") {
      EXPECT_EQ(e.variants[i].variant.doc, rows[i].doc);
    }
    EXPECT_FALSE(e.variants[i].variant.doc.empty());
    EXPECT_FALSE(e.variants[i].variant.skip);
    expect_fields(e.variants[i].variant.fields, rows[i].fields);
  }
}

}  // namespace veltrix_lib::ipc::dto::testing
