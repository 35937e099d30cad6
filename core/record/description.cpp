/*
 * Registers named types in a collection and builds the descriptions of the standard ones. The
 * standard builders for text, lists, maps, JSON values and results all go through
 * `TypeCollection::reference`, which describes a path on its first use and afterwards only makes
 * references to it. Arguments belong to each reference, so one registered entry serves every
 * instantiation of a generic type.
 */
#include "core/record/description.hpp"

namespace veltrix::record {
namespace {

// The default argument is evaluated where `here()` is called, so each builder records its own
// position; taken inside the body it would always name this helper.
SourceLocation here(std::source_location loc = std::source_location::current()) {
  return SourceLocation::of(loc);
}

// Leaves `definition` unset and `location` as `reference` filled it.
void standard_named(NamedType& type, std::string_view name, std::vector<std::string_view> params) {
  type.name = std::string(name);
  type.module_path = std::string(kStandardModule);
  for (std::string_view p : params) type.generics.push_back(GenericParam{std::string(p), std::nullopt});
}

FieldDesc plain_field(TypeDesc type) {
  FieldDesc f;
  f.type = Box<TypeDesc>(std::move(type));
  return f;
}

}  // namespace

void insert_bool_attribute(Attributes& map, std::string_view key, bool value) {
  map.insert_or_assign(std::string(key), AttributeValue(value));
}

void insert_text_attribute(Attributes& map, std::string_view key, std::string text) {
  map.insert_or_assign(std::string(key), AttributeValue(std::move(text)));
}

TypeDesc TypeCollection::reference(std::string path, std::vector<GenericArg> args, bool is_inline,
                                   const NamedTypeFn& named_type, const DefinitionFn& definition,
                                   SourceLocation location) {
  if (entries_.find(path) == entries_.end()) {
    // The empty entry must exist before `named_type` runs: a record that refers to itself then
    // finds its path taken and gets a plain reference instead of recursing.
    entries_.emplace(path, std::nullopt);
    NamedType described;
    described.location = std::move(location);
    named_type(*this, described);
    // Stored only once complete, so `find` gives null for this path until then.
    entries_.find(path)->second = std::move(described);
  }
  ReferenceType ref;
  ref.path = std::move(path);
  ref.args = std::move(args);
  ref.is_inline = is_inline;
  // Runs for every inline reference, even to a registered path, because the arguments may differ.
  // The marker above does not guard this call, so an inline definition must not lead back to
  // itself.
  if (is_inline) ref.definition = Box<TypeDesc>(definition(*this));
  return TypeDesc{std::move(ref)};
}

const NamedType* TypeCollection::find(std::string_view path) const {
  auto it = entries_.find(path);
  if (it == entries_.end() || !it->second) return nullptr;
  return &*it->second;
}

TypeDesc primitive(Primitive kind) { return TypeDesc{PrimitiveType{kind}}; }

TypeDesc nothing() { return TypeDesc{TupleType{}}; }

TypeDesc nullable(TypeDesc inner) { return TypeDesc{NullableType{Box<TypeDesc>(std::move(inner))}}; }

TypeDesc text_type(TypeCollection& collection) {
  return collection.reference(
      std::string(kTextPath), {}, true,
      [](TypeCollection&, NamedType& t) { standard_named(t, "String", {}); },
      [](TypeCollection&) { return primitive(Primitive::string); }, here());
}

TypeDesc list_of(TypeCollection& collection, TypeDesc element, std::optional<std::size_t> length) {
  std::vector<GenericArg> args;
  // `element` is not moved here because the definition callback below still reads it. With u8 and
  // length 4, the reference carries T = u8 and an inline list of u8 of length 4.
  args.push_back(GenericArg{"T", Box<TypeDesc>(element)});
  return collection.reference(
      std::string(kListPath), std::move(args), true,
      [](TypeCollection&, NamedType& t) { standard_named(t, "Vec", {"T"}); },
      [&](TypeCollection&) { return TypeDesc{ListType{Box<TypeDesc>(element), length, false}}; },
      here());
}

TypeDesc map_of(TypeCollection& collection, TypeDesc key, TypeDesc value) {
  std::vector<GenericArg> args;
  args.push_back(GenericArg{"K", Box<TypeDesc>(key)});
  args.push_back(GenericArg{"V", Box<TypeDesc>(value)});
  return collection.reference(
      std::string(kMapPath), std::move(args), true,
      [](TypeCollection&, NamedType& t) { standard_named(t, "Map", {"K", "V"}); },
      [&](TypeCollection&) { return TypeDesc{MapType{Box<TypeDesc>(key), Box<TypeDesc>(value)}}; },
      here());
}

TypeDesc json_value_type(TypeCollection& collection) {
  return collection.reference(
      std::string(kJsonValuePath), {}, false, [](TypeCollection&, NamedType& t) { standard_named(t, "JsonValue", {}); },
      [](TypeCollection&) { return nothing(); }, here());
}

TypeDesc result_definition(TypeDesc success, TypeDesc failure) {
  std::vector<NamedField> fields;
  fields.push_back(NamedField{"ok", plain_field(std::move(success))});
  fields.push_back(NamedField{"err", plain_field(std::move(failure))});
  return TypeDesc{StructType{FieldsShape(std::move(fields)), {}}};
}

TypeDesc result_of(TypeCollection& collection, TypeDesc success, TypeDesc failure) {
  std::vector<GenericArg> args;
  args.push_back(GenericArg{"T", Box<TypeDesc>(success)});
  args.push_back(GenericArg{"E", Box<TypeDesc>(failure)});
  return collection.reference(
      std::string(kResultPath), std::move(args), false,
      [](TypeCollection&, NamedType& t) {
        standard_named(t, "Result", {"T", "E"});
        // Uses the parameters T and E, not `success` and `failure`: the entry is described once,
        // and concrete types would fix the first caller's pair for all later ones.
        t.definition = result_definition(TypeDesc{GenericType{"T"}}, TypeDesc{GenericType{"E"}});
      },
      [&](TypeCollection&) { return result_definition(success, failure); }, here());
}

}  // namespace veltrix::record
