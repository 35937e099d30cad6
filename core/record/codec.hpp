#pragma once
// How each kind of field value is written (compact text, JSON value, debug text),
// decoded and described. Records, tagged unions and closed sets take their codec from
// their descriptor, `record_of<T>` (core/record/descriptor.hpp).
#include <algorithm>
#include <concepts>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "core/boxed.hpp"
#include "core/json/float_text.hpp"
#include "core/json/render.hpp"
#include "core/json/value.hpp"
#include "core/json/writer.hpp"
#include "core/parallel.hpp"
#include "core/record/description.hpp"
#include "core/record/input.hpp"
#include "core/record/messages.hpp"

namespace veltrix::record {

// The descriptor of a record type; specialise for every record:
//   template <class Self>
//     requires std::same_as<Self, MyDto>
//   inline const auto record_of<Self> = record(..., field("id", &Self::id, ..));
// A partial specialisation is built only in the translation units that use it; an
// explicit one (template <>) would be compiled, with its dynamic initialisation, into
// every file that includes its header. Writing the fields through `Self` keeps the
// whole initialiser dependent, so an includer does not even instantiate it.
struct NotARecord {};
template <class T>
inline constexpr NotARecord record_of{};

template <class T>
concept Described = !std::is_same_v<std::remove_cvref_t<decltype(record_of<T>)>, NotARecord>;

template <class T>
struct Codec;

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
inline constexpr bool is_optional_v = IsOptional<T>::value;

// Whether T's descriptor names a JSON null "unit value" (the option null_named_unit).
template <class T>
bool names_null_unit() {
  if constexpr (Described<T>) {
    return record_of<T>.header().null_named_unit;
  } else {
    return false;
  }
}

template <class T>
  requires Described<T>
struct Codec<T> {
  static void write(const T& v, std::string& out) { record_of<T>.write(v, out); }
  static json::Value to_value(const T& v) { return record_of<T>.to_value(v); }
  static Decoded<T> decode(const Input& in) {
    return record_of<T>.decode(names_null_unit<T>() ? in.naming_null_unit() : in);
  }
  static TypeDesc describe(TypeCollection& c) { return record_of<T>.describe(c); }
  static void debug(const T& v, std::string& out) { record_of<T>.debug(v, out); }
};

// The codec of a record used in many files, compiled once: its header declares
//   template <> struct Codec<T> : CompiledCodec<T> {};
//   extern template struct CompiledCodec<T>;
// instead of its descriptor, and one .cpp of its family defines `record_of<T>`, includes
// "core/record/compiled_codec.hpp" and instantiates `template struct CompiledCodec<T>;`.
template <class T>
struct CompiledCodec {
  static void write(const T& v, std::string& out);
  static json::Value to_value(const T& v);
  static Decoded<T> decode(const Input& in);
  static TypeDesc describe(TypeCollection& c);
  static void debug(const T& v, std::string& out);
};

template <>
struct Codec<std::string> {
  static void write(const std::string& v, std::string& out) { json::append_string(out, v); }
  static json::Value to_value(const std::string& v) { return json::Value(v); }
  static Decoded<std::string> decode(const Input& in) {
    if (!in.value().is_string()) return std::unexpected(invalid_type(in.describe(), "a string"));
    return in.value().as_string();
  }
  static TypeDesc describe(TypeCollection& c) { return text_type(c); }
  static void debug(const std::string& v, std::string& out) { out += json::quote_debug(v); }
};

// A file-system path, carried as its text; decoding expects "path string".
template <>
struct Codec<std::filesystem::path> {
  static void write(const std::filesystem::path& v, std::string& out) { json::append_string(out, v.string()); }
  static json::Value to_value(const std::filesystem::path& v) { return json::Value(v.string()); }
  static Decoded<std::filesystem::path> decode(const Input& in) {
    if (!in.value().is_string()) return std::unexpected(invalid_type(in.describe(), "path string"));
    return std::filesystem::path(in.value().as_string());
  }
  static TypeDesc describe(TypeCollection& c) { return text_type(c); }
  static void debug(const std::filesystem::path& v, std::string& out) { out += json::quote_debug(v.string()); }
};

template <>
struct Codec<bool> {
  static void write(bool v, std::string& out) { json::append_bool(out, v); }
  static json::Value to_value(bool v) { return json::Value(v); }
  static Decoded<bool> decode(const Input& in) {
    if (!in.value().is_bool()) return std::unexpected(invalid_type(in.describe(), "a boolean"));
    return in.value().as_bool();
  }
  static TypeDesc describe(TypeCollection&) { return primitive(Primitive::boolean); }
  static void debug(bool v, std::string& out) { out += v ? "true" : "false"; }
};

// The fixed-width integers: a JSON integer within the width; one outside it is an
// invalid value, a float or anything else an invalid type, both naming the width.
template <class I>
  requires(std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char>)
struct Codec<I> {
  static constexpr std::string_view name() {
    if constexpr (std::is_signed_v<I>) {
      switch (sizeof(I)) {
        case 1: return "i8";
        case 2: return "i16";
        case 4: return "i32";
        default: return "i64";
      }
    } else {
      switch (sizeof(I)) {
        case 1: return "u8";
        case 2: return "u16";
        case 4: return "u32";
        default: return "u64";
      }
    }
  }
  static constexpr Primitive kind() {
    if constexpr (std::is_signed_v<I>) {
      switch (sizeof(I)) {
        case 1: return Primitive::i8;
        case 2: return Primitive::i16;
        case 4: return Primitive::i32;
        default: return Primitive::i64;
      }
    } else {
      switch (sizeof(I)) {
        case 1: return Primitive::u8;
        case 2: return Primitive::u16;
        case 4: return Primitive::u32;
        default: return Primitive::u64;
      }
    }
  }
  static void write(I v, std::string& out) {
    if constexpr (std::is_signed_v<I>) {
      json::append_i64(out, v);
    } else {
      json::append_u64(out, v);
    }
  }
  static json::Value to_value(I v) {
    if constexpr (std::is_signed_v<I>) {
      return json::Value::from_i64(v);
    } else {
      return json::Value::from_u64(v);
    }
  }
  static Decoded<I> decode(const Input& in) {
    const json::Value& v = in.value();
    if (v.kind() == json::Value::Kind::unsigned_integer) {
      if (v.as_u64() <= static_cast<std::uint64_t>(std::numeric_limits<I>::max())) {
        return static_cast<I>(v.as_u64());
      }
      return std::unexpected(invalid_value(in.describe(), name()));
    }
    if (v.kind() == json::Value::Kind::negative_integer) {
      if constexpr (std::is_signed_v<I>) {
        if (v.as_i64() >= static_cast<std::int64_t>(std::numeric_limits<I>::min())) {
          return static_cast<I>(v.as_i64());
        }
      }
      return std::unexpected(invalid_value(in.describe(), name()));
    }
    return std::unexpected(invalid_type(in.describe(), name()));
  }
  static TypeDesc describe(TypeCollection&) { return primitive(kind()); }
  static void debug(I v, std::string& out) { out += std::to_string(v); }
};

template <>
struct Codec<double> {
  static void write(double v, std::string& out) { json::append_f64(out, v); }
  static json::Value to_value(double v) {
    return std::isfinite(v) ? json::Value::from_f64(v) : json::Value(nullptr);
  }
  static Decoded<double> decode(const Input& in) {
    if (!in.value().is_number()) return std::unexpected(invalid_type(in.describe(), "f64"));
    return in.value().number_as_f64();
  }
  static TypeDesc describe(TypeCollection&) { return primitive(Primitive::f64); }
  static void debug(double v, std::string& out) { out += json::debug_float_text(v); }
};

// Any JSON value, kept as it was read and written back as it is (objects in their
// byte order).
template <>
struct Codec<json::Value> {
  static void write(const json::Value& v, std::string& out) { json::append_compact(out, v); }
  static json::Value to_value(const json::Value& v) { return v; }
  static Decoded<json::Value> decode(const Input& in) { return in.value(); }
  static TypeDesc describe(TypeCollection& c) { return json_value_type(c); }
  static void debug(const json::Value& v, std::string& out) { json::append_compact(out, v); }
};

// A JSON object of any members, kept as read.
template <>
struct Codec<json::Object> {
  static void write(const json::Object& v, std::string& out) {
    json::ObjectWriter object(out);
    for (const json::Member& m : v) json::append_compact(object.key(m.key), m.value);
    object.close();
  }
  static json::Value to_value(const json::Object& v) { return json::Value(v); }
  static Decoded<json::Object> decode(const Input& in) {
    if (!in.is_map()) return std::unexpected(invalid_type(in.describe(), "a map"));
    return in.value().as_object();
  }
  static TypeDesc describe(TypeCollection& c) { return map_of(c, text_type(c), json_value_type(c)); }
  static void debug(const json::Object& v, std::string& out) { json::append_compact(out, json::Value(v)); }
};

// Nothing: the success value of a command that returns none; written as null.
template <>
struct Codec<std::monostate> {
  static void write(std::monostate, std::string& out) { out += "null"; }
  static json::Value to_value(std::monostate) { return json::Value(nullptr); }
  static Decoded<std::monostate> decode(const Input& in) {
    if (!in.value().is_null()) return std::unexpected(invalid_type(in.describe(), "unit"));
    return std::monostate{};
  }
  static TypeDesc describe(TypeCollection&) { return nothing(); }
  static void debug(std::monostate, std::string& out) { out += "()"; }
};

// An optional value: null when absent, in both directions.
template <class T>
struct Codec<std::optional<T>> {
  static void write(const std::optional<T>& v, std::string& out) {
    if (v) {
      Codec<T>::write(*v, out);
    } else {
      out += "null";
    }
  }
  static json::Value to_value(const std::optional<T>& v) {
    return v ? Codec<T>::to_value(*v) : json::Value(nullptr);
  }
  static Decoded<std::optional<T>> decode(const Input& in) {
    if (in.value().is_null()) return std::optional<T>();
    auto inner = Codec<T>::decode(in);
    if (!inner) return std::unexpected(std::move(inner.error()));
    return std::optional<T>(std::move(*inner));
  }
  static TypeDesc describe(TypeCollection& c) { return nullable(Codec<T>::describe(c)); }
  static void debug(const std::optional<T>& v, std::string& out) {
    if (!v) {
      out += "None";
      return;
    }
    out += "Some(";
    Codec<T>::debug(*v, out);
    out += ')';
  }
};

// A boxed value is written, read and described as the value itself.
template <class T>
struct Codec<Box<T>> {
  static void write(const Box<T>& v, std::string& out) { Codec<T>::write(*v, out); }
  static json::Value to_value(const Box<T>& v) { return Codec<T>::to_value(*v); }
  static Decoded<Box<T>> decode(const Input& in) {
    auto inner = Codec<T>::decode(in);
    if (!inner) return std::unexpected(std::move(inner.error()));
    return Box<T>(std::move(*inner));
  }
  static TypeDesc describe(TypeCollection& c) { return Codec<T>::describe(c); }
  static void debug(const Box<T>& v, std::string& out) { Codec<T>::debug(*v, out); }
};

template <class T>
struct Codec<std::vector<T>> {
  static void write(const std::vector<T>& v, std::string& out) {
    if constexpr (Described<T>) {
      if (v.size() >= kSlicedLength) return write_sliced(v, out);
    }
    out += '[';
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i > 0) out += ',';
      Codec<T>::write(v[i], out);
    }
    out += ']';
  }
  static json::Value to_value(const std::vector<T>& v) {
    json::Array items;
    items.reserve(v.size());
    for (const T& item : v) items.push_back(Codec<T>::to_value(item));
    return json::Value(std::move(items));
  }
  static Decoded<std::vector<T>> decode(const Input& in) {
    if (!in.is_seq()) return std::unexpected(invalid_type(in.describe(), "a sequence"));
    std::vector<T> items;
    // Room for at most 1 MiB of elements up front, whatever length the input claims.
    items.reserve(std::min(in.size(), std::max<std::size_t>(1, (1u << 20) / sizeof(T))));
    for (std::size_t i = 0; i < in.size(); ++i) {
      auto item = Codec<T>::decode(in.element(i));
      if (!item) return std::unexpected(std::move(item.error()));
      items.push_back(std::move(*item));
    }
    return items;
  }
  static TypeDesc describe(TypeCollection& c) { return list_of(c, Codec<T>::describe(c)); }
  static void debug(const std::vector<T>& v, std::string& out) {
    out += '[';
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i > 0) out += ", ";
      Codec<T>::debug(v[i], out);
    }
    out += ']';
  }

 private:
  // A list of this many records (the workspace's artifact list) is written in slices
  // on a few threads: a record's text depends on the record alone.
  static constexpr std::size_t kSlicedLength = 4096;
  static constexpr std::size_t kSlices = 16;

  static void write_sliced(const std::vector<T>& v, std::string& out) {
    std::array<std::string, kSlices> parts;
    veltrix::for_each_index(kSlices, 1, [&](std::size_t slice) {
      const std::size_t first = v.size() * slice / kSlices;
      const std::size_t last = v.size() * (slice + 1) / kSlices;
      std::string& part = parts[slice];
      for (std::size_t i = first; i < last; ++i) {
        if (i > first) part += ',';
        Codec<T>::write(v[i], part);
      }
    });
    std::size_t length = 2 + kSlices;
    for (const std::string& part : parts) length += part.size();
    out.reserve(out.size() + length);
    out += '[';
    bool first = true;
    for (const std::string& part : parts) {
      if (part.empty()) continue;
      if (!first) out += ',';
      first = false;
      out += part;
    }
    out += ']';
  }
};

// A fixed number of elements, such as a 16-byte file identifier.
template <class T, std::size_t N>
struct Codec<std::array<T, N>> {
  static std::string expecting() { return "an array of length " + std::to_string(N); }
  static void write(const std::array<T, N>& v, std::string& out) {
    out += '[';
    for (std::size_t i = 0; i < N; ++i) {
      if (i > 0) out += ',';
      Codec<T>::write(v[i], out);
    }
    out += ']';
  }
  static json::Value to_value(const std::array<T, N>& v) {
    json::Array items;
    for (const T& item : v) items.push_back(Codec<T>::to_value(item));
    return json::Value(std::move(items));
  }
  static Decoded<std::array<T, N>> decode(const Input& in) {
    if (!in.is_seq()) return std::unexpected(invalid_type(in.describe(), expecting()));
    std::array<T, N> items{};
    for (std::size_t i = 0; i < N; ++i) {
      if (i >= in.size()) return std::unexpected(invalid_length(i, expecting()));
      auto item = Codec<T>::decode(in.element(i));
      if (!item) return std::unexpected(std::move(item.error()));
      items[i] = std::move(*item);
    }
    if (in.size() > N) {
      return std::unexpected(invalid_length(
          in.size(), in.buffered() ? elements_in_sequence(N) : std::string("fewer elements in array")));
    }
    return items;
  }
  static TypeDesc describe(TypeCollection& c) { return list_of(c, Codec<T>::describe(c), N); }
  static void debug(const std::array<T, N>& v, std::string& out) {
    out += '[';
    for (std::size_t i = 0; i < N; ++i) {
      if (i > 0) out += ", ";
      Codec<T>::debug(v[i], out);
    }
    out += ']';
  }
};

// A set of texts: written as an array in ascending byte order; read from an array of
// strings, where a repeated text counts once.
template <>
struct Codec<std::set<std::string>> {
  static void write(const std::set<std::string>& v, std::string& out) {
    out += '[';
    bool first = true;
    for (const std::string& item : v) {
      if (!first) out += ',';
      first = false;
      json::append_string(out, item);
    }
    out += ']';
  }
  static json::Value to_value(const std::set<std::string>& v) {
    json::Array items;
    for (const std::string& item : v) items.push_back(json::Value(item));
    return json::Value(std::move(items));
  }
  static Decoded<std::set<std::string>> decode(const Input& in) {
    if (!in.is_seq()) return std::unexpected(invalid_type(in.describe(), "a sequence"));
    std::set<std::string> items;
    for (std::size_t i = 0; i < in.size(); ++i) {
      auto item = Codec<std::string>::decode(in.element(i));
      if (!item) return std::unexpected(std::move(item.error()));
      items.insert(std::move(*item));
    }
    return items;
  }
  static TypeDesc describe(TypeCollection& c) { return list_of(c, Codec<std::string>::describe(c)); }
  static void debug(const std::set<std::string>& v, std::string& out) {
    out += '{';
    bool first = true;
    for (const std::string& item : v) {
      if (!first) out += ", ";
      first = false;
      out += json::quote_debug(item);
    }
    out += '}';
  }
};

// A map from text: written with its keys in ascending byte order (std::string orders
// its characters as unsigned bytes). A map of values whose messages name null "unit
// value" names its own null so too: the naming is that of the whole value read.
template <class T>
struct Codec<std::map<std::string, T>> {
  static void write(const std::map<std::string, T>& v, std::string& out) {
    json::ObjectWriter object(out);
    for (const auto& [key, value] : v) Codec<T>::write(value, object.key(key));
    object.close();
  }
  static json::Value to_value(const std::map<std::string, T>& v) {
    json::Object object;
    for (const auto& [key, value] : v) object.insert_or_assign(key, Codec<T>::to_value(value));
    return json::Value(std::move(object));
  }
  static Decoded<std::map<std::string, T>> decode(const Input& given) {
    const Input in = names_null_unit<T>() ? given.naming_null_unit() : given;
    if (!in.is_map()) return std::unexpected(invalid_type(in.describe(), "a map"));
    std::map<std::string, T> entries;
    auto done = in.each_member([&](std::string_view key, const Input& value) -> Decoded<void> {
      auto item = Codec<T>::decode(value);
      if (!item) return std::unexpected(std::move(item.error()));
      entries.insert_or_assign(std::string(key), std::move(*item));
      return {};
    });
    if (!done) return std::unexpected(std::move(done.error()));
    return entries;
  }
  static TypeDesc describe(TypeCollection& c) {
    return map_of(c, Codec<std::string>::describe(c), Codec<T>::describe(c));
  }
  static void debug(const std::map<std::string, T>& v, std::string& out) {
    out += '{';
    bool first = true;
    for (const auto& [key, value] : v) {
      if (!first) out += ", ";
      first = false;
      out += json::quote_debug(key);
      out += ": ";
      Codec<T>::debug(value, out);
    }
    out += '}';
  }
};

}  // namespace veltrix::record
