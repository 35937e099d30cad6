#pragma once
// Tiny records, one per policy of the record framework.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/record/record.hpp"

namespace veltrix::record::fixtures {

inline constexpr const char* kModule = "veltrix::record::fixtures";

// Plain record: required, optional and defaulted fields of every value kind.
struct Sample {
  std::string name;
  std::optional<std::string> note;
  bool flag = false;
  std::vector<std::string> tags;
  std::uint32_t count = 0;
  std::optional<std::uint32_t> limit;
  friend bool operator==(const Sample&, const Sample&) = default;
};

// camelCase field names; a float; a map.
struct Prefs {
  std::optional<std::string> last_navigated;
  double ratio = 0.0;
  std::map<std::string, std::uint8_t> weights;
  friend bool operator==(const Prefs&, const Prefs&) = default;
};

// A closed set under snake case.
enum class Color { Red, DarkBlue, LightGreen };

// An internally tagged union with a unit variant, struct variants and a closed-set
// field inside a variant. (Variant structs nested in their union carry no default
// member initializers: the std::variant member must see them as default-constructible
// before the enclosing class is complete.)
struct Shape {
  struct Circle {
    double radius;
    friend bool operator==(const Circle&, const Circle&) = default;
  };
  struct Empty {
    friend bool operator==(const Empty&, const Empty&) = default;
  };
  struct Label {
    std::string text;
    Color color;
    std::optional<std::string> font;  // defaulted: older records lack it
    friend bool operator==(const Label&, const Label&) = default;
  };
  std::variant<Circle, Empty, Label> value;
  friend bool operator==(const Shape&, const Shape&) = default;
};

// A record holding the others; a field left out when absent; a field never on the wire.
struct Canvas {
  Shape shape;
  std::vector<Color> palette;
  std::optional<std::string> title;
  std::string cache;
  friend bool operator==(const Canvas&, const Canvas&) = default;
};

// A two-variant union, for the "`a` or `b`" list.
struct Toggle {
  struct On {
    friend bool operator==(const On&, const On&) = default;
  };
  struct Off {
    friend bool operator==(const Off&, const Off&) = default;
  };
  std::variant<On, Off> value;
  friend bool operator==(const Toggle&, const Toggle&) = default;
};

// A union read where messages name a null "unit value".
struct Entry {
  struct Word {
    std::string value;
    friend bool operator==(const Word&, const Word&) = default;
  };
  struct Tick {
    bool value;
    friend bool operator==(const Tick&, const Tick&) = default;
  };
  std::variant<Word, Tick> value;
  friend bool operator==(const Entry&, const Entry&) = default;
};

}  // namespace veltrix::record::fixtures

namespace veltrix::record {

template <>
inline const auto record_of<fixtures::Sample> =
    record("Sample", fixtures::kModule, doc(" A sample.\n Two lines."),
           field("name", &fixtures::Sample::name, " The name."),
           field("note", &fixtures::Sample::note, " A note, or null."),
           field("flag", &fixtures::Sample::flag, " A flag.", defaulted),
           field("tags", &fixtures::Sample::tags, " Tags.", defaulted),
           field("count", &fixtures::Sample::count, " A count."),
           field("limit", &fixtures::Sample::limit, " A limit.", defaulted));

template <>
inline const auto record_of<fixtures::Prefs> =
    record("Prefs", fixtures::kModule, rename_all(camel_case),
           field("last_navigated", &fixtures::Prefs::last_navigated, " Last place."),
           field("ratio", &fixtures::Prefs::ratio, " Divider ratio."),
           field("weights", &fixtures::Prefs::weights, " Weights by key."));

template <>
inline const auto record_of<fixtures::Color> =
    closed_set("Color", fixtures::kModule, rename_all(snake_case), unit("Red", fixtures::Color::Red, " Red."),
               unit("DarkBlue", fixtures::Color::DarkBlue), unit("LightGreen", fixtures::Color::LightGreen));

template <>
inline const auto record_of<fixtures::Shape> = [] {
  using S = fixtures::Shape;
  return tagged_union("Shape", fixtures::kModule, &S::value, rename_all(snake_case), tag("kind"),
                      variant<S::Circle>("Circle", " Round.", field("radius", &S::Circle::radius, " Radius.")),
                      variant<S::Empty>("Empty", " Nothing."),
                      variant<S::Label>("Label", "", field("text", &S::Label::text),
                                        field("color", &S::Label::color),
                                        field("font", &S::Label::font, "", defaulted)));
}();

template <>
inline const auto record_of<fixtures::Canvas> =
    record("Canvas", fixtures::kModule, field("shape", &fixtures::Canvas::shape),
           field("palette", &fixtures::Canvas::palette),
           field("title", &fixtures::Canvas::title, " Title.", omit_if_none, defaulted),
           field("cache", &fixtures::Canvas::cache, "", skipped));

template <>
inline const auto record_of<fixtures::Toggle> = [] {
  using T = fixtures::Toggle;
  return tagged_union("Toggle", fixtures::kModule, &T::value, rename_all(kebab_case), tag("status"),
                      variant<T::On>("On", ""), variant<T::Off>("Off", ""));
}();

template <>
inline const auto record_of<fixtures::Entry> = [] {
  using E = fixtures::Entry;
  return tagged_union("Entry", fixtures::kModule, &E::value, rename_all(snake_case), tag("kind"), null_named_unit,
                      variant<E::Word>("Word", "", field("value", &E::Word::value)),
                      variant<E::Tick>("Tick", "", field("value", &E::Tick::value)));
}();

}  // namespace veltrix::record
