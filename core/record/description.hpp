#pragma once
// The typed description model from which the interface's bindings are generated: a
// collection of named record descriptions, each with its definition built from a
// closed set of type kinds, and the attribute maps that repeat the serialization
// rules. A record is registered once, on its first reference, and referred to by
// name afterwards. Building descriptions cannot fail.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/boxed.hpp"

namespace veltrix::record {

// The holder that makes the recursive type kinds possible.
using veltrix::Box;

// Primitive sub-kinds in their fixed order.
enum class Primitive {
  i8, i16, i32, i64, i128, isize, u8, u16, u32, u64, u128, usize,
  f16, f32, f64, f128, boolean, character, string
};

using AttributeValue = std::variant<bool, std::string>;
// Unordered in meaning; setting a key twice keeps the last value.
using Attributes = std::map<std::string, AttributeValue, std::less<>>;

// The attribute keys this system uses.
namespace attribute {
inline constexpr std::string_view rename_write = "rename_write";  // text: the rule's name
inline constexpr std::string_view rename_read = "rename_read";    // text: the rule's name
inline constexpr std::string_view tag = "tag";                    // text: the tag key
inline constexpr std::string_view default_value = "default";      // true
inline constexpr std::string_view skip_if = "skip_if";            // text: the predicate
inline constexpr std::string_view skip_write = "skip_write";      // true
inline constexpr std::string_view skip_read = "skip_read";        // true
inline constexpr std::string_view type_override = "type_override";  // true
inline constexpr std::string_view flatten = "flatten";  // true: its members stand beside the record's own
inline constexpr std::string_view deny_unknown_fields = "deny_unknown_fields";  // true: other members refused
// The predicate of skip_if that holds for an absent value.
inline constexpr std::string_view is_none = "is_none";
// The predicate of skip_if that holds for an empty collection.
inline constexpr std::string_view is_empty = "is_empty";
}  // namespace attribute

void insert_bool_attribute(Attributes& map, std::string_view key, bool value);
void insert_text_attribute(Attributes& map, std::string_view key, std::string text);

struct TypeDesc;

struct FieldDesc {
  std::optional<Box<TypeDesc>> type;  // none for a field never written nor read
  std::string doc;
  bool optional = false;  // false throughout: absence is told by attributes
  Attributes attributes;
  friend bool operator==(const FieldDesc&, const FieldDesc&) = default;
};

struct NamedField {
  std::string name;  // declared, before any renaming
  FieldDesc field;
  friend bool operator==(const NamedField&, const NamedField&) = default;
};

struct UnitShape {
  friend bool operator==(const UnitShape&, const UnitShape&) = default;
};
using FieldsShape = std::variant<UnitShape, std::vector<FieldDesc>, std::vector<NamedField>>;

struct VariantDesc {
  std::string doc;
  bool skip = false;
  FieldsShape fields;
  friend bool operator==(const VariantDesc&, const VariantDesc&) = default;
};

struct NamedVariant {
  std::string name;  // declared CamelCase name
  VariantDesc variant;
  friend bool operator==(const NamedVariant&, const NamedVariant&) = default;
};

struct PrimitiveType {
  Primitive kind;
  friend bool operator==(const PrimitiveType&, const PrimitiveType&) = default;
};
struct ListType {
  Box<TypeDesc> element;
  std::optional<std::size_t> length;  // a fixed length
  bool unique = false;
  friend bool operator==(const ListType&, const ListType&) = default;
};
struct MapType {
  Box<TypeDesc> key;
  Box<TypeDesc> value;
  friend bool operator==(const MapType&, const MapType&) = default;
};
struct StructType {
  FieldsShape fields;
  Attributes attributes;
  friend bool operator==(const StructType&, const StructType&) = default;
};
struct EnumType {
  std::vector<NamedVariant> variants;
  Attributes attributes;
  friend bool operator==(const EnumType&, const EnumType&) = default;
};
struct TupleType {  // the empty tuple is "nothing"
  std::vector<TypeDesc> elements;
  friend bool operator==(const TupleType&, const TupleType&) = default;
};
struct NullableType {
  Box<TypeDesc> inner;
  friend bool operator==(const NullableType&, const NullableType&) = default;
};
struct GenericType {  // a generic parameter inside a generic definition
  std::string name;
  friend bool operator==(const GenericType&, const GenericType&) = default;
};
struct GenericArg {
  std::string name;
  Box<TypeDesc> type;
  friend bool operator==(const GenericArg&, const GenericArg&) = default;
};
struct ReferenceType {
  std::string path;  // the named type's identity
  std::vector<GenericArg> args;
  bool is_inline = false;
  std::optional<Box<TypeDesc>> definition;  // carried by inline references only
  friend bool operator==(const ReferenceType&, const ReferenceType&) = default;
};

struct TypeDesc {
  std::variant<PrimitiveType, ListType, MapType, StructType, EnumType, TupleType, NullableType,
               GenericType, ReferenceType>
      kind;
  friend bool operator==(const TypeDesc&, const TypeDesc&) = default;
};

struct GenericParam {
  std::string name;
  std::optional<Box<TypeDesc>> default_type;
  friend bool operator==(const GenericParam&, const GenericParam&) = default;
};

struct SourceLocation {
  std::string file;
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  static SourceLocation of(const std::source_location& loc) {
    return {loc.file_name(), loc.line(), loc.column()};
  }
  friend bool operator==(const SourceLocation&, const SourceLocation&) = default;
};

// One named type's description.
struct NamedType {
  std::string name;
  std::string module_path;
  std::string doc;
  std::vector<GenericParam> generics;
  std::optional<TypeDesc> definition;  // none for the standard generic types
  SourceLocation location;
  friend bool operator==(const NamedType&, const NamedType&) = default;
};

class TypeCollection {
 public:
  using NamedTypeFn = std::function<void(TypeCollection&, NamedType&)>;
  using DefinitionFn = std::function<TypeDesc(TypeCollection&)>;

  // Registers the named type under `path` on its first reference (marking it first,
  // so that a reference made while it is being described stops there) and returns a
  // reference to it: by name, or inline carrying `definition`'s result.
  TypeDesc reference(std::string path, std::vector<GenericArg> args, bool is_inline,
                     const NamedTypeFn& named_type, const DefinitionFn& definition,
                     SourceLocation location);

  // The finished description under `path`; none when absent or still being built.
  const NamedType* find(std::string_view path) const;
  std::size_t size() const { return entries_.size(); }

 private:
  std::map<std::string, std::optional<NamedType>, std::less<>> entries_;
};

// Standard descriptions.
TypeDesc primitive(Primitive kind);
TypeDesc nothing();  // the empty tuple
TypeDesc nullable(TypeDesc inner);
TypeDesc text_type(TypeCollection& collection);
TypeDesc list_of(TypeCollection& collection, TypeDesc element, std::optional<std::size_t> length = {});
TypeDesc map_of(TypeCollection& collection, TypeDesc key, TypeDesc value);
// Any JSON value, held as read: a by-name reference to the standard `JsonValue`.
TypeDesc json_value_type(TypeCollection& collection);

// The identities of the standard types.
inline constexpr std::string_view kStandardModule = "veltrix::record";
inline constexpr std::string_view kTextPath = "veltrix::record::String";
inline constexpr std::string_view kListPath = "veltrix::record::Vec";
inline constexpr std::string_view kMapPath = "veltrix::record::Map";
inline constexpr std::string_view kResultPath = "veltrix::record::Result";
inline constexpr std::string_view kJsonValuePath = "veltrix::record::JsonValue";

// The result form of a command: a by-name reference to the one generic `Result`
// {ok: T, err: E} with the arguments T = `success`, E = `failure`.
TypeDesc result_of(TypeCollection& collection, TypeDesc success, TypeDesc failure);
// The concrete definition of one pair: the record {ok: success, err: failure}.
TypeDesc result_definition(TypeDesc success, TypeDesc failure);

}  // namespace veltrix::record
