#pragma once
// The navigation state the interface keeps per data clone: each artifact's divider,
// the artifact last navigated to and the log of opened artifacts. Travels both ways:
// the answer of `get_navigation_preferences` and the argument of
// `save_navigation_preferences`, read from an object or by position. The records carry
// any number as a ratio; the saving code holds ratios to 0..1.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/record/record.hpp"

namespace veltrix_lib::ipc::dto::navigation_preferences {

inline constexpr const char* kNavigationModule = "veltrix_lib::ipc::dto::navigation_preferences";

struct NavigationDividerDto {
  double ratio = 0.0;
  bool collapsed = false;
  friend bool operator==(const NavigationDividerDto&, const NavigationDividerDto&) = default;
};

struct NavigationPreferencesDto {
  std::map<std::string, NavigationDividerDto> divider;  // by artifact key
  std::optional<std::string> last_navigated;
  std::vector<std::string> open_log;
  friend bool operator==(const NavigationPreferencesDto&, const NavigationPreferencesDto&) = default;
};

}  // namespace veltrix_lib::ipc::dto::navigation_preferences

namespace veltrix::record {

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::navigation_preferences::NavigationDividerDto>
inline const auto record_of<Self> = [] {
  using D = Self;
  return record("NavigationDividerDto", veltrix_lib::ipc::dto::navigation_preferences::kNavigationModule,
                field("ratio", &D::ratio), field("collapsed", &D::collapsed));
}();

template <class Self>
  requires std::same_as<Self, veltrix_lib::ipc::dto::navigation_preferences::NavigationPreferencesDto>
inline const auto record_of<Self> = [] {
  using P = Self;
  return record("NavigationPreferencesDto", veltrix_lib::ipc::dto::navigation_preferences::kNavigationModule,
                doc(" Artifact keys are opaque UI references, never filesystem paths. Only these fields\n"
                    " follow a data clone; the interface language and the machine-wide settings stay in\n"
                    " the interface's own preferences file, `ui-prefs.json`."),
                rename_all(camel_case), field("divider", &P::divider), field("last_navigated", &P::last_navigated),
                field("open_log", &P::open_log));
}();

}  // namespace veltrix::record

// The codecs of this family's records are compiled once, in navigation_preferences_codecs.cpp.
namespace veltrix::record {
template <>
struct Codec<veltrix_lib::ipc::dto::navigation_preferences::NavigationDividerDto>
    : CompiledCodec<veltrix_lib::ipc::dto::navigation_preferences::NavigationDividerDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::navigation_preferences::NavigationDividerDto>;
template <>
struct Codec<veltrix_lib::ipc::dto::navigation_preferences::NavigationPreferencesDto>
    : CompiledCodec<veltrix_lib::ipc::dto::navigation_preferences::NavigationPreferencesDto> {};
extern template struct CompiledCodec<veltrix_lib::ipc::dto::navigation_preferences::NavigationPreferencesDto>;
}  // namespace veltrix::record
