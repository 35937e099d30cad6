#include "app/boot/plugins.hpp"

#include <algorithm>
#include <memory>

#include "app/lib/app.hpp"

namespace veltrix_lib::lib {

void PluginRegistry::add(std::string_view name) {
  if (std::ranges::find(names_, name) == names_.end()) names_.emplace_back(name);
}

void register_plugins(App& app) {
  auto registry = app.manage(std::make_shared<ManagedPlugins>());
  // Every state of a list of names is usable, so a poisoned registry is taken as it is.
  auto held = registry->lock_even_if_poisoned();
  for (std::string_view name : kApplicationPlugins) held->add(name);
}

}  // namespace veltrix_lib::lib
