#pragma once
// An untagged sum type: a record whose `std::variant` member is written as the held
// alternative alone, with no tag, so that an error can be an object or a bare string.
// Written only (compact text, JSON value, debug text); described as the type D given
// to `untagged`, since the bindings cannot tell the alternatives apart:
//   template <class Self>
//     requires std::same_as<Self, Error>
//   inline const auto record_of<Self> =
//       untagged("Error", "module", &Self::value, described_as<std::string>);
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "core/record/descriptor.hpp"

namespace veltrix::record {

template <class T, class V, class D>
class UntaggedSpec {
 public:
  UntaggedSpec(TypeHeader header, V T::*member) : header_(std::move(header)), member_(member) {}

  const TypeHeader& header() const { return header_; }

  void write(const T& v, std::string& out) const {
    std::visit([&](const auto& alt) { Codec<std::decay_t<decltype(alt)>>::write(alt, out); }, v.*member_);
  }
  json::Value to_value(const T& v) const {
    return std::visit([](const auto& alt) { return Codec<std::decay_t<decltype(alt)>>::to_value(alt); },
                      v.*member_);
  }
  void debug(const T& v, std::string& out) const {
    std::visit([&](const auto& alt) { Codec<std::decay_t<decltype(alt)>>::debug(alt, out); }, v.*member_);
  }
  TypeDesc describe(TypeCollection& c) const { return Codec<D>::describe(c); }

 private:
  TypeHeader header_;
  V T::*member_;
};

template <class T, class V, class D>
auto untagged(TypeName name, std::string_view module_path, V T::*member, DescribedAs<D>) {
  TypeHeader header{std::string(name.text), std::string(module_path), {}, RenameRule::none,
                    SourceLocation::of(name.location), false};
  return UntaggedSpec<T, V, D>(std::move(header), member);
}

}  // namespace veltrix::record
