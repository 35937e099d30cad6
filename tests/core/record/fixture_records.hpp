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

template <class Self>
  requires std::same_as<Self, fixtures::Sample>
inline const auto record_of<Self> =
    record("Sample", fixtures::kModule, doc(" A sample.\n Two lines."),
           field("name", &Self::name, " The name."),
           field("note", &Self::note, " A note, or null."),
           field("flag", &Self::flag, " A flag.", defaulted),
           field("tags", &Self::tags, " Tags.", defaulted),
           field("count", &Self::count, " A count."),
           field("limit", &Self::limit, " A limit.", defaulted));

template <class Self>
  requires std::same_as<Self, fixtures::Prefs>
inline const auto record_of<Self> =
    record("Prefs", fixtures::kModule, rename_all(camel_case),
           field("last_navigated", &Self::last_navigated, " Last place."),
           field("ratio", &Self::ratio, " Divider ratio."),
           field("weights", &Self::weights, " Weights by key."));

template <class Self>
  requires std::same_as<Self, fixtures::Color>
inline const auto record_of<Self> =
    closed_set("Color", fixtures::kModule, rename_all(snake_case), unit("Red", Self::Red, " Red."),
               unit("DarkBlue", Self::DarkBlue), unit("LightGreen", Self::LightGreen));

template <class Self>
  requires std::same_as<Self, fixtures::Shape>
inline const auto record_of<Self> = [] {
  using S = Self;
  return tagged_union("Shape", fixtures::kModule, &S::value, rename_all(snake_case), tag("kind"),
                      variant<typename S::Circle>("Circle", " Round.", field("radius", &S::Circle::radius, " Radius.")),
                      variant<typename S::Empty>("Empty", " Nothing."),
                      variant<typename S::Label>("Label", "", field("text", &S::Label::text),
                                        field("color", &S::Label::color),
                                        field("font", &S::Label::font, "", defaulted)));
}();

template <class Self>
  requires std::same_as<Self, fixtures::Canvas>
inline const auto record_of<Self> =
    record("Canvas", fixtures::kModule, field("shape", &Self::shape),
           field("palette", &Self::palette),
           field("title", &Self::title, " Title.", omit_if_none, defaulted),
           field("cache", &Self::cache, "", skipped));

template <class Self>
  requires std::same_as<Self, fixtures::Toggle>
inline const auto record_of<Self> = [] {
  using T = Self;
  return tagged_union("Toggle", fixtures::kModule, &T::value, rename_all(kebab_case), tag("status"),
                      variant<typename T::On>("On", ""), variant<typename T::Off>("Off", ""));
}();

template <class Self>
  requires std::same_as<Self, fixtures::Entry>
inline const auto record_of<Self> = [] {
  using E = Self;
  return tagged_union("Entry", fixtures::kModule, &E::value, rename_all(snake_case), tag("kind"), null_named_unit,
                      variant<typename E::Word>("Word", "", field("value", &E::Word::value)),
                      variant<typename E::Tick>("Tick", "", field("value", &E::Tick::value)));
}();

}  // namespace veltrix::record
