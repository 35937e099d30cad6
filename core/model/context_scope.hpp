#pragma once
// The deployment context that a skill, command, agent or memory belongs to: the
// built-in context "global" or a named one.
#include <compare>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace veltrix::model::context_scope {

// The slug of the built-in context, which is also its folder under contexts/.
inline constexpr std::string_view kGlobalSlug = "global";

struct Context {
  struct Global {
    friend bool operator==(const Global&, const Global&) = default;
    friend auto operator<=>(const Global&, const Global&) = default;
  };
  struct Named {
    std::string slug;
    friend bool operator==(const Named&, const Named&) = default;
    friend auto operator<=>(const Named&, const Named&) = default;
  };

  std::variant<Global, Named> value;

  static Context global() { return Context{Global{}}; }
  static Context named(std::string slug) { return Context{Named{std::move(slug)}}; }

  bool is_global() const { return std::holds_alternative<Global>(value); }
  // The context's folder name: "global" for `Global`, the slug for `Named`. So
  // `Named` "global" names the same folder as `Global` while staying a different value.
  std::string_view folder() const {
    if (const auto* named = std::get_if<Named>(&value)) return named->slug;
    return kGlobalSlug;
  }

  friend bool operator==(const Context&, const Context&) = default;
  friend auto operator<=>(const Context&, const Context&) = default;
};

}  // namespace veltrix::model::context_scope

template <>
struct std::hash<veltrix::model::context_scope::Context> {
  std::size_t operator()(const veltrix::model::context_scope::Context& scope) const noexcept {
    if (const auto* named = std::get_if<veltrix::model::context_scope::Context::Named>(&scope.value)) {
      return std::hash<std::string>{}(named->slug) * 31 + 1;
    }
    return 0;
  }
};
