#pragma once
// Record descriptors: one table per record type drives its compact writer, its value
// encoder, its decoder with the exact messages, its debug text and its typed
// description. Three shapes:
//   record(name, module, [doc(..)], [rename_all(..)], [object_only],
//          [refuse_unknown_members], field(..)...)                       a plain record
//   tagged_union(name, module, &T::value, tag("kind"), [rename_all(..)],
//                variant<Alt>(name, doc, field(..)...)...)                 a sum type held
//                                                                          in a std::variant
//     (record_variant<Alt>(name, doc, &Alt::member) for a variant holding one record)
//   closed_set(name, module, [rename_all(..)], unit(name, value, doc)...)  an enumeration
// Field names are declared snake_case, variant names CamelCase; the rename rule turns
// them into wire names (a record's rule renames its fields, a union's or set's rule
// its variant names; fields inside variants keep their declared names).
//
// Decoding rules (the same for every record): an object's members are visited in
// their byte order; a member that names no field is skipped unexamined; the first
// failure ends decoding; after the members, the first missing required field in
// declaration order is reported. An optional field may be absent or null; a
// `defaulted` field may be absent and then keeps the value its record's default
// constructor gives it, but null is read as its type (and refused unless optional).
// An array is read by position: a short one fails naming the element count and
// "{expecting} with N elements", a long one naming its length and "fewer elements in
// array" (a JSON value) or "N elements in sequence" (buffered content). A record
// declared `object_only` is read from an object alone: an array fails like any other
// value that is not an object ("invalid type: sequence, expected struct Name"). A
// record declared `refuse_unknown_members` fails on the first member that names none
// of its fields ("unknown field `x`, expected `a` or `b`") instead of skipping it.
// Messages name a JSON null "null", or "unit value" inside a type declared with the
// option null_named_unit.
//
// A field marked `collect_others` (a json::Object) gathers every member that names no
// other field, with its value as read, instead of skipping it; the writers put those
// members back beside the record's own (a member of a field's name stays the field's),
// so a record keeps what a later version wrote into it. The positional form leaves it
// empty; it is described with the attribute "flatten".
#include <array>
#include <cstddef>
#include <optional>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/json/value.hpp"
#include "core/json/writer.hpp"
#include "core/record/codec.hpp"
#include "core/record/description.hpp"
#include "core/record/input.hpp"
#include "core/record/messages.hpp"
#include "core/record/rename.hpp"

namespace veltrix::record {

inline constexpr RenameRule snake_case = RenameRule::snake_case;
inline constexpr RenameRule camel_case = RenameRule::camel_case;
inline constexpr RenameRule kebab_case = RenameRule::kebab_case;

struct RenameAll {
  RenameRule rule;
};
constexpr RenameAll rename_all(RenameRule rule) { return {rule}; }

struct DocText {
  std::string_view text;
};
// A documentation text: each line begins with its one blank and lines are joined by
// "\n", with none at the end.
constexpr DocText doc(std::string_view text) { return {text}; }

struct TagKey {
  std::string_view key;
};
constexpr TagKey tag(std::string_view key) { return {key}; }

// Decoding messages name a JSON null met anywhere inside the type "unit value", not
// "null"; a map of the type names its own null so too (Codec of std::map).
struct NullNamedUnit {};
inline constexpr NullNamedUnit null_named_unit{};

// A record read from an object only, never by position.
struct ObjectOnly {};
inline constexpr ObjectOnly object_only{};

// A record whose object form may hold its own fields only.
struct RefuseUnknownMembers {};
inline constexpr RefuseUnknownMembers refuse_unknown_members{};

// The declared name of a described type; remembers where its descriptor stands.
struct TypeName {
  std::string_view text;
  std::source_location location;
  TypeName(const char* name, std::source_location loc = std::source_location::current())
      : text(name), location(loc) {}
};

struct FieldFlags {
  bool defaulted = false;     // may be absent when read
  bool omit_if_none = false;  // left out when written while absent
  bool omit_if_empty = false;  // left out when written while empty
  bool skipped = false;       // never written nor read
  bool collects = false;      // holds the members that name no other field
  TypeDesc (*described_as)(TypeCollection&) = nullptr;  // a type described in place of its own
};
struct DefaultedFlag {};
struct OmitIfNoneFlag {};
struct OmitIfEmptyFlag {};
struct SkippedFlag {};
struct CollectOthersFlag {};
inline constexpr DefaultedFlag defaulted{};
inline constexpr OmitIfNoneFlag omit_if_none{};
inline constexpr OmitIfEmptyFlag omit_if_empty{};
inline constexpr SkippedFlag skipped{};
inline constexpr CollectOthersFlag collect_others{};

// Describes the field as D, with the type-override mark, while it travels as its own
// type: a 64-bit revision described as i32 so that the bindings see a plain number.
template <class D>
struct DescribedAs {};
template <class D>
inline constexpr DescribedAs<D> described_as{};

namespace detail {
template <class F>
struct DescribedType {};
template <class D>
struct DescribedType<DescribedAs<D>> {
  using type = D;
};
template <class F>
concept DescribedAsFlag = requires { typename DescribedType<F>::type; };
}  // namespace detail

template <class Owner, class T>
struct FieldSpec {
  using owner_type = Owner;
  using value_type = T;
  std::string_view name;
  T Owner::*member;
  std::string_view doc;
  FieldFlags flags;
};

template <class Owner, class T, class... Flags>
constexpr FieldSpec<Owner, T> field(std::string_view name, T Owner::*member, std::string_view doc = {},
                                    Flags... flags) {
  FieldSpec<Owner, T> f{name, member, doc, {}};
  [[maybe_unused]] auto apply = [&](auto flag) {
    using F = decltype(flag);
    if constexpr (std::is_same_v<F, DefaultedFlag>) {
      f.flags.defaulted = true;
    } else if constexpr (std::is_same_v<F, OmitIfNoneFlag>) {
      static_assert(is_optional_v<T>, "omit_if_none needs an optional field");
      f.flags.omit_if_none = true;
    } else if constexpr (std::is_same_v<F, OmitIfEmptyFlag>) {
      static_assert(requires(const T& t) { t.empty(); }, "omit_if_empty needs a collection field");
      f.flags.omit_if_empty = true;
    } else if constexpr (std::is_same_v<F, CollectOthersFlag>) {
      static_assert(std::is_same_v<T, json::Object>, "collect_others needs a json::Object field");
      f.flags.collects = true;
    } else if constexpr (detail::DescribedAsFlag<F>) {
      f.flags.described_as = &Codec<typename detail::DescribedType<F>::type>::describe;
    } else {
      static_assert(std::is_same_v<F, SkippedFlag>, "not a field attribute");
      f.flags.skipped = true;
    }
  };
  (apply(flags), ...);
  return f;
}

namespace detail {

template <class A>
struct IsFieldSpec : std::false_type {};
template <class O, class T>
struct IsFieldSpec<FieldSpec<O, T>> : std::true_type {};

struct Options {
  std::string_view doc;
  RenameRule rename = RenameRule::none;
  std::string_view tag;
  bool null_named_unit = false;
  bool object_only = false;
  bool refuse_unknown = false;
};

template <class A>
void apply_option(Options& o, const A& a) {
  if constexpr (std::is_same_v<A, DocText>) {
    o.doc = a.text;
  } else if constexpr (std::is_same_v<A, RenameAll>) {
    o.rename = a.rule;
  } else if constexpr (std::is_same_v<A, TagKey>) {
    o.tag = a.key;
  } else if constexpr (std::is_same_v<A, NullNamedUnit>) {
    o.null_named_unit = true;
  } else if constexpr (std::is_same_v<A, ObjectOnly>) {
    o.object_only = true;
  } else if constexpr (std::is_same_v<A, RefuseUnknownMembers>) {
    o.refuse_unknown = true;
  }
}

template <class A>
auto field_tuple(const A& a) {
  if constexpr (IsFieldSpec<A>::value) {
    return std::tuple<A>(a);
  } else {
    return std::tuple<>();
  }
}

inline void insert_rename_attributes(Attributes& attributes, RenameRule rule) {
  if (rule == RenameRule::none) return;
  insert_text_attribute(attributes, attribute::rename_write, std::string(rule_name(rule)));
  insert_text_attribute(attributes, attribute::rename_read, std::string(rule_name(rule)));
}

}  // namespace detail

// The fields of a record or of a struct variant, with their wire names.
template <class Owner, class... F>
class FieldSet {
 public:
  static constexpr std::size_t N = sizeof...(F);

  FieldSet(std::tuple<F...> fields, std::array<std::string, N> wire)
      : fields_(std::move(fields)), wire_(std::move(wire)) {
    for (std::size_t i = 0; i < N; ++i) quoted_[i] = json::quoted_key(wire_[i]);
  }

  // Whether the writers leave `f` out of `v`'s object: skipped, an absent optional
  // marked omit_if_none, or an empty value marked omit_if_empty.
  template <class Field>
  static bool left_out(const Owner& v, const Field& f) {
    using T = typename Field::value_type;
    if (f.flags.skipped) return true;
    if constexpr (is_optional_v<T>) {
      if (f.flags.omit_if_none && !(v.*f.member)) return true;
    }
    if constexpr (requires(const T& t) { t.empty(); }) {
      if (f.flags.omit_if_empty && (v.*f.member).empty()) return true;
    }
    return false;
  }

  void write(const Owner& v, json::ObjectWriter& object) const {
    each_indexed([&](const auto& f, auto index) {
      using T = typename std::remove_cvref_t<decltype(f)>::value_type;
      if (f.flags.collects || left_out(v, f)) return;
      Codec<T>::write(v.*f.member, object.quoted_key(quoted_[decltype(index)::value]));
    });
    each_collected(v, [&](const json::Member& m) { json::append_compact(object.key(m.key), m.value); });
  }

  void to_value(const Owner& v, json::Object& object) const {
    each([&](const auto& f, const std::string& wire) {
      using T = typename std::remove_cvref_t<decltype(f)>::value_type;
      if (f.flags.collects || left_out(v, f)) return;
      object.insert_or_assign(wire, Codec<T>::to_value(v.*f.member));
    });
    each_collected(v, [&](const json::Member& m) { object.insert(m.key, m.value); });
  }

  // " { name: value, ... }", or nothing for a set without fields.
  void debug(const Owner& v, std::string& out) const {
    bool first = true;
    each([&](const auto& f, const std::string&) {
      using T = typename std::remove_cvref_t<decltype(f)>::value_type;
      if (f.flags.skipped) return;
      out += first ? " { " : ", ";
      first = false;
      out += f.name;
      out += ": ";
      Codec<T>::debug(v.*f.member, out);
    });
    if (!first) out += " }";
  }

  // The position of the field whose wire name is exactly `key` (counting only fields
  // that are read), or none.
  std::optional<std::size_t> position(std::string_view key) const {
    std::optional<std::size_t> found;
    std::size_t k = 0;
    each([&](const auto& f, const std::string& wire) {
      if (f.flags.skipped || f.flags.collects) return;
      if (!found && wire == key) found = k;
      ++k;
    });
    return found;
  }

  // `in` is a map or a sequence. With `refuse_unknown` a member that names no field
  // fails.
  Decoded<Owner> decode(const Input& in, std::string_view expecting, bool refuse_unknown = false) const {
    return in.is_map() ? decode_map(in, refuse_unknown) : decode_seq(in, expecting);
  }

  // The wire names of the fields that are read, in declaration order.
  std::vector<std::string> read_names() const {
    std::vector<std::string> names;
    each([&](const auto& f, const std::string& wire) {
      if (!f.flags.skipped && !f.flags.collects) names.push_back(wire);
    });
    return names;
  }

  std::vector<NamedField> describe(TypeCollection& c) const {
    std::vector<NamedField> out;
    each([&](const auto& f, const std::string&) {
      using T = typename std::remove_cvref_t<decltype(f)>::value_type;
      FieldDesc d;
      d.doc = std::string(f.doc);
      if (f.flags.defaulted) insert_bool_attribute(d.attributes, attribute::default_value, true);
      if (f.flags.omit_if_none) {
        insert_text_attribute(d.attributes, attribute::skip_if, std::string(attribute::is_none));
      }
      if (f.flags.omit_if_empty) {
        insert_text_attribute(d.attributes, attribute::skip_if, std::string(attribute::is_empty));
      }
      if (f.flags.collects) insert_bool_attribute(d.attributes, attribute::flatten, true);
      if (f.flags.skipped) {
        insert_bool_attribute(d.attributes, attribute::skip_write, true);
        insert_bool_attribute(d.attributes, attribute::skip_read, true);
      } else if (f.flags.described_as) {
        insert_bool_attribute(d.attributes, attribute::type_override, true);
        d.type = Box<TypeDesc>(f.flags.described_as(c));
      } else {
        d.type = Box<TypeDesc>(Codec<T>::describe(c));
      }
      out.push_back(NamedField{std::string(f.name), std::move(d)});
    });
    return out;
  }

 private:
  // Calls `fn` with each collected member of `v` that names no other field.
  template <class Fn>
  void each_collected(const Owner& v, Fn&& fn) const {
    each([&](const auto& f, const std::string&) {
      using T = typename std::remove_cvref_t<decltype(f)>::value_type;
      if constexpr (std::is_same_v<T, json::Object>) {
        if (!f.flags.collects) return;
        for (const json::Member& m : v.*f.member) {
          if (!position(m.key)) fn(m);
        }
      }
    });
  }

  template <class Fn>
  void each(Fn&& fn) const {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (fn(std::get<I>(fields_), wire_[I]), ...);
    }(std::index_sequence_for<F...>{});
  }

  template <class Fn>
  void each_indexed(Fn&& fn) const {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (fn(std::get<I>(fields_), std::integral_constant<std::size_t, I>{}), ...);
    }(std::index_sequence_for<F...>{});
  }

  template <class Spec>
  static Decoded<void> decode_into(const Spec& f, Owner& out, const Input& value) {
    using T = typename Spec::value_type;
    auto decoded = Codec<T>::decode(value);
    if (!decoded) return std::unexpected(std::move(decoded.error()));
    out.*f.member = std::move(*decoded);
    return {};
  }

  Decoded<Owner> decode_map(const Input& in, bool refuse_unknown) const {
    Owner out{};
    std::array<bool, N> seen{};
    auto visited = in.each_member([&](std::string_view key, const Input& value) -> Decoded<void> {
      Decoded<void> result;
      bool matched = false;
      each_indexed([&](const auto& f, auto index) {
        constexpr std::size_t i = decltype(index)::value;
        if (matched || f.flags.skipped || f.flags.collects || wire_[i] != key) return;
        matched = true;
        if (seen[i]) {
          result = std::unexpected(duplicate_field(wire_[i]));
          return;
        }
        seen[i] = true;
        result = decode_into(f, out, value);
      });
      if (!matched && refuse_unknown) return Decoded<void>(std::unexpected(unknown_field(key, read_names())));
      if (!matched) {
        each([&](const auto& f, const std::string&) {
          using T = typename std::remove_cvref_t<decltype(f)>::value_type;
          if constexpr (std::is_same_v<T, json::Object>) {
            if (f.flags.collects) (out.*f.member).insert_or_assign(std::string(key), value.value());
          }
        });
      }
      return result;
    });
    if (!visited) return std::unexpected(std::move(visited.error()));
    std::optional<std::string> missing;
    each_indexed([&](const auto& f, auto index) {
      constexpr std::size_t i = decltype(index)::value;
      using T = typename std::remove_cvref_t<decltype(f)>::value_type;
      if (missing || f.flags.skipped || f.flags.collects || seen[i] || f.flags.defaulted || is_optional_v<T>) return;
      missing = wire_[i];
    });
    if (missing) return std::unexpected(missing_field(*missing));
    return out;
  }

  Decoded<Owner> decode_seq(const Input& in, std::string_view expecting) const {
    Owner out{};
    std::size_t count = 0;
    each([&](const auto& f, const std::string&) { count += f.flags.skipped || f.flags.collects ? 0 : 1; });
    std::optional<std::string> failure;
    std::size_t position = 0;
    each([&](const auto& f, const std::string&) {
      if (failure || f.flags.skipped || f.flags.collects) return;
      const std::size_t k = position++;
      if (k < in.size()) {
        auto r = decode_into(f, out, in.element(k));
        if (!r) failure = std::move(r.error());
      } else if (!f.flags.defaulted) {
        failure = invalid_length(k, with_elements(expecting, count));
      }
    });
    if (failure) return std::unexpected(std::move(*failure));
    if (in.size() > count) {
      return std::unexpected(invalid_length(
          in.size(), in.buffered() ? elements_in_sequence(count) : std::string("fewer elements in array")));
    }
    return out;
  }

  std::tuple<F...> fields_;
  std::array<std::string, N> wire_;
  std::array<std::string, N> quoted_;  // each wire name as the writer puts it, with ":"
};

template <class Owner, class... F>
FieldSet<Owner, F...> make_field_set(std::tuple<F...> fields, RenameRule rule) {
  std::array<std::string, sizeof...(F)> wire;
  std::size_t i = 0;
  std::apply([&](const auto&... f) { ((wire[i++] = rename_field(rule, f.name)), ...); }, fields);
  return FieldSet<Owner, F...>(std::move(fields), std::move(wire));
}

// Common to the three shapes: the name, module path, doc text and registration.
struct TypeHeader {
  std::string name;
  std::string module_path;
  std::string doc;
  RenameRule rename = RenameRule::none;
  SourceLocation location;
  bool null_named_unit = false;

  std::string path() const { return module_path + "::" + name; }
  void fill(NamedType& t) const {
    t.name = name;
    t.module_path = module_path;
    t.doc = doc;
  }
  // A reference to the named type that `spec` defines, registered once per collection.
  template <class Spec>
  TypeDesc describe(TypeCollection& c, const Spec& spec) const {
    return c.reference(
        path(), {}, false,
        [this, &spec](TypeCollection& col, NamedType& t) {
          fill(t);
          t.definition = spec.type_def(col);
        },
        [&spec](TypeCollection& col) { return spec.type_def(col); }, location);
  }
};

template <class T, class... F>
class RecordSpec {
 public:
  RecordSpec(TypeHeader header, FieldSet<T, F...> fields, bool objects_only = false, bool refuse_unknown = false)
      : header_(std::move(header)),
        fields_(std::move(fields)),
        object_only_(objects_only),
        refuse_unknown_(refuse_unknown) {}

  const TypeHeader& header() const { return header_; }
  std::string expecting() const { return "struct " + header_.name; }
  // The field-name matcher: the position a member key fills, or none.
  std::optional<std::size_t> field_position(std::string_view key) const { return fields_.position(key); }

  void write(const T& v, std::string& out) const {
    json::ObjectWriter object(out);
    fields_.write(v, object);
    object.close();
  }
  json::Value to_value(const T& v) const {
    json::Object object;
    fields_.to_value(v, object);
    return json::Value(std::move(object));
  }
  // The members alone, into an object of another record's (a variant holding this one).
  void write_members(const T& v, json::ObjectWriter& object) const { fields_.write(v, object); }
  void members_to_value(const T& v, json::Object& object) const { fields_.to_value(v, object); }
  Decoded<T> decode(const Input& in) const {
    if (!in.is_map() && (object_only_ || !in.is_seq())) {
      return std::unexpected(invalid_type(in.describe(), expecting()));
    }
    return fields_.decode(in, expecting(), refuse_unknown_);
  }
  void debug(const T& v, std::string& out) const {
    out += header_.name;
    fields_.debug(v, out);
  }
  TypeDesc type_def(TypeCollection& c) const {
    StructType s{FieldsShape(fields_.describe(c)), {}};
    detail::insert_rename_attributes(s.attributes, header_.rename);
    if (refuse_unknown_) insert_bool_attribute(s.attributes, attribute::deny_unknown_fields, true);
    return TypeDesc{std::move(s)};
  }
  TypeDesc describe(TypeCollection& c) const { return header_.describe(c, *this); }

 private:
  TypeHeader header_;
  FieldSet<T, F...> fields_;
  bool object_only_ = false;
  bool refuse_unknown_ = false;
};

template <class T = void, class... Args>
auto record(TypeName name, std::string_view module_path, Args... args) {
  detail::Options options;
  (detail::apply_option(options, args), ...);
  auto fields = std::tuple_cat(detail::field_tuple(args)...);
  using Fields = decltype(fields);
  using Owner = decltype([] {
    if constexpr (!std::is_void_v<T>) {
      return std::type_identity<T>{};
    } else {
      static_assert(std::tuple_size_v<Fields> > 0, "a record without fields names its type: record<T>(...)");
      return std::type_identity<typename std::tuple_element_t<0, Fields>::owner_type>{};
    }
  }())::type;
  TypeHeader header{std::string(name.text), std::string(module_path), std::string(options.doc), options.rename,
                    SourceLocation::of(name.location), options.null_named_unit};
  return std::apply(
      [&](auto... f) {
        return RecordSpec<Owner, decltype(f)...>(
            std::move(header), make_field_set<Owner>(std::tuple(f...), options.rename), options.object_only,
            options.refuse_unknown);
      },
      fields);
}

// One variant of a tagged union: unit when it has no fields.
template <class Alt, class... F>
struct VariantSpec {
  using alt_type = Alt;
  std::string name;
  std::string doc;
  FieldSet<Alt, F...> fields;
  static constexpr bool unit = sizeof...(F) == 0;
};

template <class Alt, class... F>
VariantSpec<Alt, F...> variant(std::string_view name, std::string_view doc, F... fields) {
  return VariantSpec<Alt, F...>{std::string(name), std::string(doc),
                                make_field_set<Alt>(std::tuple<F...>(fields...), RenameRule::none)};
}

// The one record `R Alt::*` of a variant made by record_variant, standing in for the
// variant's fields: its members follow the tag in the same object, both forms read as
// that record (its own expecting texts), and it is described as one unnamed field
// referring to the record.
template <class Alt, class R>
class HeldRecord {
 public:
  explicit HeldRecord(R Alt::*member) : member_(member) {}

  void write(const Alt& v, json::ObjectWriter& object) const { record_of<R>.write_members(v.*member_, object); }
  void to_value(const Alt& v, json::Object& object) const { record_of<R>.members_to_value(v.*member_, object); }
  void debug(const Alt& v, std::string& out) const {
    out += '(';
    Codec<R>::debug(v.*member_, out);
    out += ')';
  }
  Decoded<Alt> decode(const Input& in, std::string_view) const {
    auto held = Codec<R>::decode(in);
    if (!held) return std::unexpected(std::move(held.error()));
    Alt out{};
    out.*member_ = std::move(*held);
    return out;
  }
  std::vector<FieldDesc> describe(TypeCollection& c) const {
    std::vector<FieldDesc> out(1);
    out[0].type = Box<TypeDesc>(Codec<R>::describe(c));
    return out;
  }

 private:
  R Alt::*member_;
};

template <class Alt, class R>
struct RecordVariantSpec {
  using alt_type = Alt;
  std::string name;
  std::string doc;
  HeldRecord<Alt, R> fields;
  static constexpr bool unit = false;
};

// A variant holding one plain record, `R Alt::*member`: written as the tag followed by
// the record's members ({"status":"added","id":..}), not as a nested object.
template <class Alt, class R>
RecordVariantSpec<Alt, R> record_variant(std::string_view name, std::string_view doc, R Alt::*member) {
  static_assert(requires(const R& r, json::ObjectWriter& o) { record_of<R>.write_members(r, o); },
                "a variant holds a plain record");
  return RecordVariantSpec<Alt, R>{std::string(name), std::string(doc), HeldRecord<Alt, R>(member)};
}

namespace detail {
template <class A>
struct IsVariantSpec : std::false_type {};
template <class Alt, class... F>
struct IsVariantSpec<VariantSpec<Alt, F...>> : std::true_type {};
template <class Alt, class R>
struct IsVariantSpec<RecordVariantSpec<Alt, R>> : std::true_type {};

template <class A>
auto variant_tuple(A& a) {
  if constexpr (IsVariantSpec<A>::value) {
    return std::tuple<A>(std::move(a));
  } else {
    return std::tuple<>();
  }
}

// Reads a tag value: a text naming a variant; in buffered content also an unsigned
// integer, the variant's position.
inline Decoded<std::size_t> variant_index(const Input& tag, std::span<const std::string> names) {
  const json::Value& v = tag.value();
  if (v.is_string()) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == v.as_string()) return i;
    }
    return std::unexpected(unknown_variant(v.as_string(), names));
  }
  if (tag.buffered() && v.kind() == json::Value::Kind::unsigned_integer) {
    if (v.as_u64() < names.size()) return static_cast<std::size_t>(v.as_u64());
    return std::unexpected(
        invalid_value(tag.describe(), "variant index 0 <= i < " + std::to_string(names.size())));
  }
  return std::unexpected(invalid_type(tag.describe(), "variant identifier"));
}
}  // namespace detail

// A sum type held as `std::variant<Alt...> T::*member`, internally tagged: one object
// whose tag member holds the variant's wire name, followed by the variant's fields.
template <class T, class V, class... Vs>
class UnionSpec {
 public:
  static constexpr std::size_t N = sizeof...(Vs);

  UnionSpec(TypeHeader header, std::string tag, V T::*member, std::tuple<Vs...> variants)
      : header_(std::move(header)), tag_(std::move(tag)), member_(member), variants_(std::move(variants)) {
    std::size_t i = 0;
    std::apply([&](const auto&... v) { ((wire_[i++] = rename_variant(header_.rename, v.name)), ...); },
               variants_);
  }

  const TypeHeader& header() const { return header_; }
  std::span<const std::string> wire_names() const { return wire_; }
  std::string expecting() const { return "internally tagged enum " + header_.name; }

  void write(const T& v, std::string& out) const {
    json::ObjectWriter object(out);
    with_alternative(v, [&](const auto& spec, const auto& alt, std::size_t i) {
      json::append_string(object.key(tag_), wire_[i]);
      spec.fields.write(alt, object);
    });
    object.close();
  }

  json::Value to_value(const T& v) const {
    json::Object object;
    with_alternative(v, [&](const auto& spec, const auto& alt, std::size_t i) {
      object.insert_or_assign(tag_, json::Value(wire_[i]));
      spec.fields.to_value(alt, object);
    });
    return json::Value(std::move(object));
  }

  void debug(const T& v, std::string& out) const {
    with_alternative(v, [&](const auto& spec, const auto& alt, std::size_t) {
      out += spec.name;
      spec.fields.debug(alt, out);
    });
  }

  // The tag is read first (only a text from a JSON value; also a position from
  // buffered content), every other member set aside as buffered content, and the
  // chosen variant decodes that rest.
  Decoded<T> decode(const Input& in) const {
    if (in.is_map()) {
      const json::Value* tag_value = in.value().as_object().find(tag_);
      if (!tag_value) return std::unexpected(missing_field(tag_));
      auto index = detail::variant_index(in.child(*tag_value, in.source()), wire_);
      if (!index) return std::unexpected(std::move(index.error()));
      return decode_variant(*index, in.rest_of_object(tag_));
    }
    if (in.is_seq()) {
      if (in.size() == 0) return std::unexpected(missing_field(tag_));
      auto index = detail::variant_index(in.element(0), wire_);
      if (!index) return std::unexpected(std::move(index.error()));
      return decode_variant(*index, in.rest_of_array());
    }
    return std::unexpected(invalid_type(in.describe(), expecting()));
  }

  TypeDesc type_def(TypeCollection& c) const {
    EnumType e;
    std::apply(
        [&](const auto&... spec) {
          auto one = [&](const auto& s) {
            VariantDesc d;
            if constexpr (std::remove_cvref_t<decltype(s)>::unit) {
              d.fields = UnitShape{};
            } else {
              d.fields = s.fields.describe(c);
            }
            d.doc = s.doc;
            e.variants.push_back(NamedVariant{s.name, std::move(d)});
          };
          (one(spec), ...);
        },
        variants_);
    detail::insert_rename_attributes(e.attributes, header_.rename);
    insert_text_attribute(e.attributes, attribute::tag, tag_);
    return TypeDesc{std::move(e)};
  }

  TypeDesc describe(TypeCollection& c) const { return header_.describe(c, *this); }

 private:
  template <class Fn>
  void with_alternative(const T& v, Fn&& fn) const {
    const V& held = v.*member_;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      ((held.index() == I ? (void)fn(std::get<I>(variants_), std::get<I>(held), I) : void()), ...);
    }(std::index_sequence_for<Vs...>{});
  }

  template <std::size_t I>
  Decoded<T> decode_alternative(const Input& rest) const {
    const auto& spec = std::get<I>(variants_);
    using Spec = std::remove_cvref_t<decltype(spec)>;
    using Alt = typename Spec::alt_type;
    static_assert(std::is_same_v<Alt, std::variant_alternative_t<I, V>>,
                  "variants are listed in the order of the std::variant");
    T out{};
    if constexpr (Spec::unit) {
      if (rest.is_seq() && rest.size() > 0) {
        return std::unexpected(invalid_length(rest.size(), elements_in_sequence(0)));
      }
      if (!rest.is_map() && !rest.is_seq()) {
        return std::unexpected(invalid_type(rest.describe(), "unit variant " + header_.name + "::" + spec.name));
      }
      out.*member_ = V(std::in_place_index<I>, Alt{});
    } else {
      const std::string expecting = "struct variant " + header_.name + "::" + spec.name;
      if (!rest.is_map() && !rest.is_seq()) return std::unexpected(invalid_type(rest.describe(), expecting));
      auto alt = spec.fields.decode(rest, expecting);
      if (!alt) return std::unexpected(std::move(alt.error()));
      out.*member_ = V(std::in_place_index<I>, std::move(*alt));
    }
    return out;
  }

  Decoded<T> decode_variant(std::size_t index, const Input& rest) const {
    Decoded<T> result = std::unexpected(std::string());
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      ((index == I ? (void)(result = decode_alternative<I>(rest)) : void()), ...);
    }(std::index_sequence_for<Vs...>{});
    return result;
  }

  TypeHeader header_;
  std::string tag_;
  V T::*member_;
  std::tuple<Vs...> variants_;
  std::array<std::string, N> wire_;
};

namespace detail {
template <class T, class V, class... Vs>
UnionSpec<T, V, Vs...> union_spec(TypeHeader header, std::string tag, V T::*member, std::tuple<Vs...> variants) {
  return UnionSpec<T, V, Vs...>(std::move(header), std::move(tag), member, std::move(variants));
}
}  // namespace detail

template <class T, class V, class... Args>
auto tagged_union(TypeName name, std::string_view module_path, V T::*member, Args... args) {
  detail::Options options;
  (detail::apply_option(options, args), ...);
  // The variants are moved, never copied, on their way into the table: a copy of a
  // tuple of dozens of variants is a large instantiation of its own.
  auto variants = std::tuple_cat(detail::variant_tuple(args)...);
  static_assert(std::tuple_size_v<decltype(variants)> == std::variant_size_v<V>,
                "one variant(...) per alternative of the std::variant");
  TypeHeader header{std::string(name.text), std::string(module_path), std::string(options.doc), options.rename,
                    SourceLocation::of(name.location), options.null_named_unit};
  return detail::union_spec(std::move(header), std::string(options.tag), member, std::move(variants));
}

template <class E>
struct UnitSpec {
  std::string_view name;
  E value;
  std::string_view doc;
};

template <class E>
UnitSpec<E> unit(std::string_view name, E value, std::string_view doc = {}) {
  return {name, value, doc};
}

// An enumeration of unit variants, written as one string: its wire name.
template <class E>
class ClosedSetSpec {
 public:
  ClosedSetSpec(TypeHeader header, std::vector<UnitSpec<E>> units) : header_(std::move(header)) {
    for (const UnitSpec<E>& u : units) {
      values_.push_back(u.value);
      declared_.emplace_back(u.name);
      docs_.emplace_back(u.doc);
      wire_.push_back(rename_variant(header_.rename, u.name));
    }
  }

  const TypeHeader& header() const { return header_; }
  std::span<const std::string> wire_names() const { return wire_; }

  const std::string& wire_name(E value) const { return wire_[position(value)]; }
  void write(E v, std::string& out) const { json::append_string(out, wire_name(v)); }
  json::Value to_value(E v) const { return json::Value(wire_name(v)); }
  void debug(E v, std::string& out) const { out += declared_[position(v)]; }

  // A wire name as a string, or as an object of one member whose value is null (in
  // buffered content also an empty map).
  Decoded<E> decode(const Input& in) const {
    const json::Value& v = in.value();
    if (v.is_string()) return named(v.as_string());
    if (v.is_object()) {
      const json::Object& members = v.as_object();
      if (members.size() != 1) return std::unexpected(invalid_value("map", "map with a single key"));
      const json::Member& only = *members.begin();
      auto value = named(only.key);
      if (!value) return value;
      const bool is_unit =
          only.value.is_null() || (in.buffered() && only.value.is_object() && only.value.as_object().empty());
      if (!is_unit) return std::unexpected(invalid_type(json::describe_unexpected(only.value), "unit"));
      return value;
    }
    return std::unexpected(invalid_type(in.describe(), "string or map"));
  }

  TypeDesc type_def(TypeCollection&) const {
    EnumType e;
    for (std::size_t i = 0; i < declared_.size(); ++i) {
      e.variants.push_back(NamedVariant{declared_[i], VariantDesc{docs_[i], false, UnitShape{}}});
    }
    detail::insert_rename_attributes(e.attributes, header_.rename);
    return TypeDesc{std::move(e)};
  }

  TypeDesc describe(TypeCollection& c) const { return header_.describe(c, *this); }

 private:
  std::size_t position(E value) const {
    for (std::size_t i = 0; i < values_.size(); ++i) {
      if (values_[i] == value) return i;
    }
    return 0;  // every enumerator is listed; an unlisted one is a programming fault
  }

  Decoded<E> named(std::string_view name) const {
    for (std::size_t i = 0; i < wire_.size(); ++i) {
      if (wire_[i] == name) return values_[i];
    }
    return std::unexpected(unknown_variant(name, wire_));
  }

  TypeHeader header_;
  std::vector<E> values_;
  std::vector<std::string> declared_;
  std::vector<std::string> docs_;
  std::vector<std::string> wire_;
};

template <class... Args>
auto closed_set(TypeName name, std::string_view module_path, Args... args) {
  detail::Options options;
  (detail::apply_option(options, args), ...);
  auto units = std::tuple_cat([](const auto& a) {
    using A = std::remove_cvref_t<decltype(a)>;
    if constexpr (std::is_same_v<A, DocText> || std::is_same_v<A, RenameAll> || std::is_same_v<A, NullNamedUnit>) {
      return std::tuple<>();
    } else {
      return std::tuple<A>(a);
    }
  }(args)...);
  using E = decltype(std::get<0>(units).value);
  std::vector<UnitSpec<E>> list;
  std::apply([&](const auto&... u) { (list.push_back(u), ...); }, units);
  TypeHeader header{std::string(name.text), std::string(module_path), std::string(options.doc), options.rename,
                    SourceLocation::of(name.location), options.null_named_unit};
  return ClosedSetSpec<E>(std::move(header), std::move(list));
}

}  // namespace veltrix::record
