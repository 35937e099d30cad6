#pragma once
// The declared name of an enumerator, read from the enumeration itself, for the
// records that carry an enumeration of the core as its name (a finding's rule travels
// as "EmbeddingCycle"). Names come from the compiler's text of a template argument,
// so a second list of names never has to be kept in step with the enumeration.
// Covers scoped enumerations whose enumerators are valued 0 to 255; another value,
// or one that names no enumerator, gives the empty text.
#include <array>
#include <cstddef>
#include <string_view>
#include <type_traits>
#include <utility>

namespace veltrix::record {

namespace detail {

inline constexpr std::size_t kEnumNameRange = 256;

template <auto V>
constexpr std::string_view enumerator_signature() {
  return __PRETTY_FUNCTION__;
}

// g++ writes "... [with auto V = ns::E::Name; ...]", clang "... [V = ns::E::Name]";
// a value without an enumerator comes out as a cast, "(ns::E)7".
template <auto V>
constexpr std::string_view enumerator_name() {
  constexpr std::string_view signature = enumerator_signature<V>();
  constexpr std::size_t marker = signature.find("V = ");
  if constexpr (marker == std::string_view::npos) {
    return {};
  } else {
    constexpr std::size_t start = marker + 4;
    constexpr std::size_t end = signature.find_first_of(";]", start);
    constexpr std::string_view spelled = signature.substr(start, end - start);
    if constexpr (spelled.empty() || spelled.front() == '(') {
      return {};
    } else {
      constexpr std::size_t colons = spelled.rfind("::");
      return colons == std::string_view::npos ? spelled : spelled.substr(colons + 2);
    }
  }
}

template <class E, std::size_t... I>
constexpr std::array<std::string_view, sizeof...(I)> enumerator_names(std::index_sequence<I...>) {
  return {enumerator_name<static_cast<E>(I)>()...};
}

template <class E>
inline constexpr auto kEnumeratorNames = enumerator_names<E>(std::make_index_sequence<kEnumNameRange>{});

}  // namespace detail

// The name `value` is declared with ("EmbeddingCycle"), or empty (see above).
template <class E>
  requires std::is_scoped_enum_v<E>
constexpr std::string_view enum_name(E value) {
  const auto index = static_cast<std::underlying_type_t<E>>(value);
  if constexpr (std::is_signed_v<std::underlying_type_t<E>>) {
    if (index < 0) return {};
  }
  if (static_cast<std::size_t>(index) >= detail::kEnumNameRange) return {};
  return detail::kEnumeratorNames<E>[static_cast<std::size_t>(index)];
}

}  // namespace veltrix::record
